// POSIX side of the file replacement: write, flush to disk, rename (atomic within one folder).

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "common/replace_file.h"

namespace kit {

namespace {

bool writeWhole(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

} // namespace

bool replaceFile(const std::string& path, std::string_view bytes, const char*, FILE*,
                 std::string& problem) {
    const std::string temporary = temporaryPathBeside(path, static_cast<unsigned long>(getpid()));
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                        0644);
    if (fd < 0) {
        problem = "cannot create " + temporary + ": " + std::strerror(errno);
        return false;
    }
    // On disk before the rename, so that a crash leaves the old file or the new, whole.
    bool written = writeWhole(fd, bytes) && fsync(fd) == 0;
    int error = errno;
    if (close(fd) != 0 && written) {
        written = false;
        error = errno;
    }
    if (written && rename(temporary.c_str(), path.c_str()) == 0)
        return true;
    if (written)
        error = errno;
    problem = (written ? "cannot rename " + temporary + " to " + path : "cannot write " + temporary) +
              ": " + std::strerror(error);
    unlink(temporary.c_str());
    return false;
}

} // namespace kit
