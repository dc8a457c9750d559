/*
 * Write failures are read from errno: taken as its value, cleared to zero beforehand, and worded
 * by strerror.
 */
#include "common/write_error.h"

#include <cerrno>
#include <cstring>

namespace kit {

// Reads errno as it stands, so clearWriteError must run before the write whose failure this
// reports.
WriteError lastWriteError() {
    return WriteError{errno, 0};
}

void clearWriteError() {
    errno = 0;
}

std::string describeWriteError(const WriteError& failure) {
    // A zero error has no strerror text, so a general phrase stands in for it.
    return failure.error != 0 ? std::strerror(failure.error) : "a write failed";
}

} // namespace kit
