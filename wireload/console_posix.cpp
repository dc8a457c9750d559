// Key reads from the controlling terminal (/dev/tty), switched to non-canonical, no-echo mode for
// exactly one read and put back as it was right after it, also when a signal ends the program
// during the wait.
#ifndef _WIN32

#include "console.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The terminal's settings before the key read, for the signal handler to put back.
volatile sig_atomic_t gTerminalFd = -1;
struct termios gSavedTerminal;

constexpr int kRestoringSignals[] = {SIGINT, SIGTERM, SIGQUIT, SIGHUP};
constexpr int kRestoringSignalCount = sizeof(kRestoringSignals) / sizeof(kRestoringSignals[0]);

extern "C" void restoreTerminalAndReraise(int signalNumber) {
    if (gTerminalFd >= 0)
        tcsetattr(gTerminalFd, TCSANOW, &gSavedTerminal);
    // The signal stays blocked until this handler returns, then ends the program as it would have.
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

void installRestoringHandlers(struct sigaction previous[]) {
    struct sigaction restoring = {};
    restoring.sa_handler = restoreTerminalAndReraise;
    sigemptyset(&restoring.sa_mask);
    for (int i = 0; i < kRestoringSignalCount; ++i) {
        sigaction(kRestoringSignals[i], nullptr, &previous[i]);
        // A signal the program was started to ignore stays ignored.
        if (previous[i].sa_handler != SIG_IGN)
            sigaction(kRestoringSignals[i], &restoring, nullptr);
    }
}

void reinstallHandlers(const struct sigaction previous[]) {
    for (int i = 0; i < kRestoringSignalCount; ++i)
        sigaction(kRestoringSignals[i], &previous[i], nullptr);
}

// Non-canonical, no echo, one byte at a time; carriage return is not turned into a newline so
// that Enter arrives as '\r' as on a console. Signal keys (Ctrl-C) still work.
struct termios singleKeyMode(const struct termios& normal) {
    struct termios raw = normal;
    raw.c_lflag &= ~(ICANON | ECHO | ECHONL);
    raw.c_iflag &= ~(ICRNL | INLCR | IGNCR);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    return raw;
}

// One byte from the terminal; false at hang-up or on an error.
bool readOneByte(int fd, int* key) {
    for (;;) {
        unsigned char byte = 0;
        ssize_t got = read(fd, &byte, 1);
        if (got == 1) {
            *key = byte;
            return true;
        }
        if (got < 0 && errno == EINTR)
            continue;
        return false;
    }
}

} // namespace

bool consoleReadKey(int* key) {
    int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct termios normal;
    if (tcgetattr(fd, &normal) != 0) {
        close(fd);
        return false;
    }
    gSavedTerminal = normal;
    gTerminalFd = fd;
    struct sigaction previous[kRestoringSignalCount];
    installRestoringHandlers(previous);

    struct termios raw = singleKeyMode(normal);
    bool ok = tcsetattr(fd, TCSANOW, &raw) == 0 && readOneByte(fd, key);

    tcsetattr(fd, TCSANOW, &normal);
    reinstallHandlers(previous);
    gTerminalFd = -1;
    close(fd);
    return ok;
}

int runCommandInterpreter(const char* commandLine) {
    // /bin/sh -c commandLine, waited for.
    return std::system(commandLine);
}

#endif
