/*
 * Keeps two anonymous memory files for the whole process and refills one per call, returning a
 * /proc/self/fd path that ordinary file opening can read.
 */
#include "memory_file.h"

#include <cstdio>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

namespace {

int makeMemoryFd() {
    int made = memfd_create("fuzz-input", 0);
    if (made < 0) {
        std::perror("memfd_create");
        std::abort();
    }
    return made;
}

int memoryFd(int slot) {
    // Both files are made together on the first call, whichever slot it asks for.
    static const int fds[2] = {makeMemoryFd(), makeMemoryFd()};
    if (slot < 0 || slot > 1) {
        std::abort();
    }
    return fds[slot];
}

} // namespace

std::string storeInMemoryFile(const uint8_t* bytes, size_t size, int slot) {
    int fd = memoryFd(slot);
    // Emptying first drops any longer earlier contents.
    if (ftruncate(fd, 0) != 0) {
        std::abort();
    }
    size_t written = 0;
    while (written < size) {
        ssize_t now = pwrite(fd, bytes + written, size - written, static_cast<off_t>(written));
        if (now <= 0) {
            std::abort();
        }
        written += static_cast<size_t>(now);
    }
    return "/proc/self/fd/" + std::to_string(fd);
}
