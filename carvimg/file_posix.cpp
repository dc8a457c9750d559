// File system services on POSIX systems.

#include "carvimg/file_platform.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// As many links as the system itself follows before it gives up on a loop.
constexpr int kMaxLinkHops = 40;

std::string folderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// /dev/stdout and /dev/fd/N lead into /proc: they name a stream already open, not a file.
bool isUnderProc(const std::string& folder) {
    char* real = realpath(folder.c_str(), nullptr);
    if (real == nullptr) {
        return false;
    }
    std::string resolved = real;
    free(real);
    return resolved == "/proc" || resolved.rfind("/proc/", 0) == 0 || resolved == "/dev/fd";
}

// Follows the symbolic links of `path` to the file they lead to, existing or not, so that the
// cut replaces that file and the links stay. False when the links cannot be followed or lead to
// an open stream.
bool followLinks(const char* path, std::string& resolved) {
    resolved = path;
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        struct stat st {};
        if (lstat(resolved.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            return true;
        }
        std::string folder = folderOf(resolved);
        if (isUnderProc(folder)) {
            return false;
        }
        char text[PATH_MAX];
        ssize_t length = readlink(resolved.c_str(), text, sizeof text);
        if (length <= 0 || static_cast<size_t>(length) >= sizeof text) {
            return false;
        }
        std::string target(text, static_cast<size_t>(length));
        resolved = target[0] == '/' ? target : folder + "/" + target;
    }
    return false;
}

bool canOpenForWriting(const std::string& path) {
    int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    close(fd);
    return true;
}

// The permission bits fopen gives a new file.
mode_t newFileMode() {
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

bool givePermissions(int fd, const OutputTarget& target) {
    if (!target.exists) {
        return fchmod(fd, newFileMode()) == 0;
    }
    struct stat old {};
    if (stat(target.path.c_str(), &old) != 0) {
        return false;
    }
    // Only a privileged user can hand the file back to its old owner; for anyone else it stays
    // their own, as a new file would be.
    if (old.st_uid != geteuid() || old.st_gid != getegid()) {
        static_cast<void>(fchown(fd, old.st_uid, old.st_gid) == 0);
    }
    return fchmod(fd, old.st_mode & 07777) == 0;
}

// Written before the signal handler may read it; the handler only reads it.
std::string gTempPathStorage;
const char* volatile gTempPath = nullptr;

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ};

extern "C" void removeTempAndReraise(int signalNumber) {
    const char* path = gTempPath;
    if (path != nullptr) {
        unlink(path);
    }
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

} // namespace

OutputTarget findOutputTarget(const char* path) {
    OutputTarget target;
    std::string resolved;
    if (!followLinks(path, resolved)) {
        return target;
    }
    struct stat st {};
    if (stat(resolved.c_str(), &st) != 0) {
        if (errno == ENOENT) {
            target.kind = OutputKind::Replaceable;
            target.path = resolved;
        }
        return target;
    }
    // A file this user may not write fails to open as before and is not replaced behind its back.
    if (S_ISREG(st.st_mode) && canOpenForWriting(resolved)) {
        target.kind = OutputKind::Replaceable;
        target.path = resolved;
        target.exists = true;
    }
    return target;
}

FILE* createTempBeside(const OutputTarget& target, std::string& tempPath) {
    std::string pattern = folderOf(target.path) + "/.carvimg-XXXXXX";
    int fd = mkstemp(pattern.data());
    if (fd < 0) {
        return nullptr;
    }
    FILE* file = givePermissions(fd, target) ? fdopen(fd, "wb") : nullptr;
    if (file == nullptr) {
        close(fd);
        unlink(pattern.c_str());
        return nullptr;
    }
    tempPath = pattern;
    return file;
}

bool replaceFile(const std::string& from, const std::string& to) {
    return rename(from.c_str(), to.c_str()) == 0;
}

void removeOnSignal(const char* path) {
    if (path == nullptr) {
        gTempPath = nullptr;
        return;
    }
    gTempPath = nullptr;
    gTempPathStorage = path;
    gTempPath = gTempPathStorage.c_str();
    for (int signalNumber : kEndingSignals) {
        struct sigaction action {};
        struct sigaction previous {};
        sigaction(signalNumber, nullptr, &previous);
        // A signal the caller chose to ignore stays ignored (a write beyond a size limit then
        // fails with an error instead).
        if (previous.sa_handler == SIG_IGN) {
            continue;
        }
        action.sa_handler = removeTempAndReraise;
        sigemptyset(&action.sa_mask);
        sigaction(signalNumber, &action, nullptr);
    }
}

bool isSameFile(FILE* input, const char* path) {
    struct stat in {};
    struct stat out {};
    // Only a regular file can be lost this way; /dev/null as both input and output is harmless.
    return fstat(fileno(input), &in) == 0 && S_ISREG(in.st_mode) && stat(path, &out) == 0 &&
           in.st_dev == out.st_dev && in.st_ino == out.st_ino;
}
