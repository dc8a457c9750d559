#include "common/output_platform.h"

#include "common/output_check.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace kit {

void guardStandardStreams() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            // The lowest free number: this one, as the ones below it are open by now.
            static_cast<void>(open("/dev/null", O_RDONLY));
        }
    }
}

WriteError lastWriteError() {
    return WriteError{errno, 0};
}

void clearWriteError() {
    errno = 0;
}

std::string describeWriteError(const WriteError& failure) {
    return failure.error != 0 ? std::strerror(failure.error) : "a write failed";
}

} // namespace kit
