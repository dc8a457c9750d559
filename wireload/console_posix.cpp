// Key reads from the controlling terminal (/dev/tty), switched to non-canonical, no-echo mode for
// exactly one key and put back as it was right after it, also when a signal ends the program
// during the wait or Ctrl-Z stops it. The command interpreter is /bin/sh.

#include "console.h"

#include "interpreter_quoting.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The terminal's settings before the key read and in single-key mode, for the signal handlers.
volatile sig_atomic_t gTerminalFd = -1;
struct termios gSavedTerminal;
struct termios gSingleKeyTerminal;
volatile sig_atomic_t gResumed = 0;

constexpr int kRestoringSignals[] = {SIGINT, SIGTERM, SIGQUIT, SIGHUP, SIGTSTP};
constexpr int kRestoringSignalCount = sizeof(kRestoringSignals) / sizeof(kRestoringSignals[0]);

// Bytes of an arrow or function key come together; a lone Esc is followed by nothing this soon.
constexpr int kSequenceGapMs = 50;
// The longest key sequence a terminal sends is far shorter; the bound keeps a stream of noise
// from holding the read.
constexpr int kLongestSequence = 32;

constexpr unsigned char kEsc = 27;
constexpr unsigned char kCtrlD = 4;

extern "C" void restoreTerminalAndReraise(int signalNumber) {
    if (gTerminalFd >= 0)
        tcsetattr(gTerminalFd, TCSANOW, &gSavedTerminal);
    // The signal stays blocked until this handler returns, then ends the program as it would have.
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

extern "C" void restoreTerminalAndStop(int signalNumber);

void installStopHandler() {
    struct sigaction stopping = {};
    stopping.sa_handler = restoreTerminalAndStop;
    sigemptyset(&stopping.sa_mask);
    sigaction(SIGTSTP, &stopping, nullptr);
}

// Ctrl-Z: the shell gets the terminal back as it was; on continue, single-key mode again.
extern "C" void restoreTerminalAndStop(int signalNumber) {
    int savedErrno = errno;
    if (gTerminalFd >= 0)
        tcsetattr(gTerminalFd, TCSANOW, &gSavedTerminal);
    signal(signalNumber, SIG_DFL);
    sigset_t stopSignal;
    sigemptyset(&stopSignal);
    sigaddset(&stopSignal, signalNumber);
    sigprocmask(SIG_UNBLOCK, &stopSignal, nullptr);
    raise(signalNumber); // the program stops here until it is continued
    sigprocmask(SIG_BLOCK, &stopSignal, nullptr);
    installStopHandler();
    if (gTerminalFd >= 0)
        tcsetattr(gTerminalFd, TCSANOW, &gSingleKeyTerminal);
    gResumed = 1;
    errno = savedErrno;
}

void installRestoringHandlers(struct sigaction previous[]) {
    struct sigaction restoring = {};
    restoring.sa_handler = restoreTerminalAndReraise;
    sigemptyset(&restoring.sa_mask);
    for (int i = 0; i < kRestoringSignalCount; ++i) {
        sigaction(kRestoringSignals[i], nullptr, &previous[i]);
        // A signal the program was started to ignore stays ignored.
        if (previous[i].sa_handler == SIG_IGN)
            continue;
        if (kRestoringSignals[i] == SIGTSTP)
            installStopHandler();
        else
            sigaction(kRestoringSignals[i], &restoring, nullptr);
    }
}

void reinstallHandlers(const struct sigaction previous[]) {
    for (int i = 0; i < kRestoringSignalCount; ++i)
        sigaction(kRestoringSignals[i], &previous[i], nullptr);
}

// Non-canonical, no echo, one byte at a time; carriage return is not turned into a newline so
// that Enter arrives as '\r' as on a console. Signal keys (Ctrl-C, Ctrl-Z) still work.
struct termios singleKeyMode(const struct termios& normal) {
    struct termios raw = normal;
    raw.c_lflag &= ~(ICANON | ECHO | ECHONL);
    raw.c_iflag &= ~(ICRNL | INLCR | IGNCR);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    return raw;
}

enum class ByteRead { Byte, Interrupted, Closed };

// Waits until the terminal has a byte, or a stop and continue came; false when the wait failed.
// Ctrl-Z stays blocked outside the wait and pselect lets it in atomically, so a stop that lands
// just before the wait still ends it once the program is continued.
bool waitForByteOrResume(int fd, const sigset_t& waitMask) {
    for (;;) {
        if (gResumed)
            return true;
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(fd, &readable);
        if (pselect(fd + 1, &readable, nullptr, nullptr, nullptr, &waitMask) >= 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

// One byte from the terminal, waiting as long as it takes; Interrupted after a stop and continue.
ByteRead readOneByte(int fd, unsigned char* byte) {
    sigset_t stopSignal, waitMask;
    sigemptyset(&stopSignal);
    sigaddset(&stopSignal, SIGTSTP);
    sigprocmask(SIG_BLOCK, &stopSignal, &waitMask);
    ByteRead result = ByteRead::Closed;
    for (;;) {
        if (fd >= FD_SETSIZE || !waitForByteOrResume(fd, waitMask))
            break;
        if (gResumed) {
            result = ByteRead::Interrupted;
            break;
        }
        ssize_t got = read(fd, byte, 1);
        if (got == 1) {
            result = ByteRead::Byte;
            break;
        }
        if (got < 0 && errno == EINTR)
            continue;
        break;
    }
    sigprocmask(SIG_SETMASK, &waitMask, nullptr);
    return result;
}

// One byte only if it arrives within the gap that separates the bytes of one key sequence.
bool readFollowingByte(int fd, unsigned char* byte) {
    pollfd watch = {fd, POLLIN, 0};
    if (poll(&watch, 1, kSequenceGapMs) != 1 || (watch.revents & POLLIN) == 0)
        return false;
    return read(fd, byte, 1) == 1;
}

// The rest of a sequence after its Esc: "[" parameters and one final byte (CSI), "O" and one
// byte (SS3), or a single byte (Alt with a key). The Linux console's F1-F5 are "[[" and a letter.
void skipRestOfSequence(int fd, unsigned char introducer) {
    unsigned char byte = 0;
    if (introducer == 'O') {
        readFollowingByte(fd, &byte);
        return;
    }
    if (introducer != '[')
        return;
    for (int count = 0; count < kLongestSequence; ++count) {
        if (!readFollowingByte(fd, &byte))
            return;
        bool linuxConsoleFunctionKey = count == 0 && byte == '[';
        if (byte >= 0x40 && byte <= 0x7e && !linuxConsoleFunctionKey)
            return;
    }
}

KeyRead readKey(int fd, const struct termios& normal, int* key) {
    unsigned char byte = 0;
    ByteRead got = readOneByte(fd, &byte);
    if (got == ByteRead::Interrupted)
        return KeyRead::Resumed;
    if (got == ByteRead::Closed)
        return KeyRead::NoTerminal;
    if (byte == kEsc) {
        unsigned char introducer = 0;
        if (!readFollowingByte(fd, &introducer))
            return KeyRead::EndOfInput;
        skipRestOfSequence(fd, introducer);
        return KeyRead::Ignored;
    }
    bool endOfFileKey = normal.c_cc[VEOF] != _POSIX_VDISABLE && byte == normal.c_cc[VEOF];
    if (byte == kCtrlD || endOfFileKey)
        return KeyRead::EndOfInput;
    *key = byte;
    return KeyRead::Key;
}

} // namespace

KeyRead consoleReadKey(int* key) {
    int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return KeyRead::NoTerminal;
    struct termios normal;
    if (tcgetattr(fd, &normal) != 0) {
        close(fd);
        return KeyRead::NoTerminal;
    }
    gSavedTerminal = normal;
    gSingleKeyTerminal = singleKeyMode(normal);
    gResumed = 0;
    gTerminalFd = fd;
    struct sigaction previous[kRestoringSignalCount];
    installRestoringHandlers(previous);

    KeyRead result = KeyRead::NoTerminal;
    if (tcsetattr(fd, TCSANOW, &gSingleKeyTerminal) == 0)
        result = readKey(fd, normal, key);

    tcsetattr(fd, TCSANOW, &normal);
    reinstallHandlers(previous);
    gTerminalFd = -1;
    close(fd);
    return result;
}

bool quoteForCommandInterpreter(const std::string& argument, std::string* quoted,
                                std::string* /*problem*/) {
    // sh passes every byte an argument can hold.
    *quoted = quoteForPosixShell(argument);
    return true;
}

std::string commandInterpreterText(const std::string& commandLine) {
    // sh -c takes a line that begins with '-' for more options of its own; a blank in front keeps
    // it a command line and changes nothing else.
    if (!commandLine.empty() && commandLine[0] == '-')
        return " " + commandLine;
    return commandLine;
}

bool isTerminal(FILE* stream) {
    return isatty(fileno(stream)) == 1;
}

bool progressTerminal(FILE* stream) {
    // A terminal that says it is dumb cannot move the cursor.
    const char* type = getenv("TERM");
    return isTerminal(stream) && type != nullptr && std::strcmp(type, "dumb") != 0;
}
