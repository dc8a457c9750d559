// Preloaded into wireload to stand for a system where the command interpreter cannot be started:
// the command-execution call fails as it does when no process can be created.
#include <cerrno>

extern "C" int system(const char* /*command*/) {
    errno = EAGAIN;
    return -1;
}
