#include "common/output_platform.h"

#include "common/output_check.h"

#include <cerrno>
#include <cstring>

#include <windows.h>

namespace kit {

// Sockets are handles, never C library descriptors, and the C library keeps descriptors 0 to 2 for
// the standard streams even when they are closed.
void guardStandardStreams() {}

WriteError lastWriteError() {
    return WriteError{errno, GetLastError()};
}

void clearWriteError() {
    errno = 0;
    SetLastError(0);
}

std::string describeWriteError(const WriteError& failure) {
    // The C library turns a pipe whose reader has gone into EINVAL; the system's own error
    // tells it apart (Windows reports ERROR_NO_DATA, Wine ERROR_PIPE_NOT_CONNECTED).
    const bool readerGone = failure.systemError == ERROR_NO_DATA ||
                            failure.systemError == ERROR_BROKEN_PIPE ||
                            failure.systemError == ERROR_PIPE_NOT_CONNECTED;
    if (failure.error == EINVAL && readerGone) {
        return std::strerror(EPIPE);
    }
    return failure.error != 0 ? std::strerror(failure.error) : "a write failed";
}

} // namespace kit
