// Preloaded into wireload to stand for a system where the command interpreter cannot be started:
// executing /bin/sh fails as it does when the file is missing; every other program still runs.
#include <cerrno>
#include <cstring>
#include <dlfcn.h>

extern "C" int execve(const char* path, char* const argv[], char* const envp[]) {
    if (std::strcmp(path, "/bin/sh") == 0) {
        errno = ENOENT;
        return -1;
    }
    using Execve = int (*)(const char*, char* const[], char* const[]);
    auto real = reinterpret_cast<Execve>(dlsym(RTLD_NEXT, "execve"));
    return real(path, argv, envp);
}
