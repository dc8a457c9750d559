#include "common/output_check.h"

#include <cerrno>

#include "common/output_platform.h"

namespace kit {

bool closeOutput(FILE* out, std::string* reason) {
    // Taken before the flush can change it: the reason of a write that already failed.
    const WriteError earlier = lastWriteError();
    const bool earlierWriteFailed = std::ferror(out) != 0;
    clearWriteError();
    if (std::fflush(out) != 0) {
        *reason = describeWriteError(lastWriteError());
        std::fclose(out);
        return false;
    }
    if (earlierWriteFailed) {
        *reason = describeWriteError(earlier);
        std::fclose(out);
        return false;
    }
    clearWriteError();
    // A standard output closed from the start fails to close too, but with nothing left to
    // write, nothing was lost.
    if (std::fclose(out) != 0 && errno != EBADF) {
        *reason = describeWriteError(lastWriteError());
        return false;
    }
    return true;
}

int finishOutput(FILE* out, const char* program, int status, int lostStatus,
                 const char* consequence) {
    std::string reason;
    if (closeOutput(out, &reason)) {
        return status;
    }
    std::fprintf(stderr, "%s: cannot write the output: %s%s%s\n", program, reason.c_str(),
                 consequence != nullptr ? "; " : "", consequence != nullptr ? consequence : "");
    return lostStatus;
}

} // namespace kit
