// POSIX side of the interrupt layer: SIGINT and SIGTERM set a flag and write a byte to a pipe, so
// a sleep that polls the pipe wakes at once, even when the signal came just before it began.

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "common/interrupt.h"

namespace {

volatile std::sig_atomic_t arrivedSignal = 0;
int wakeRead = -1;
int wakeWrite = -1;

extern "C" void noteInterrupt(int signal) {
    const int savedErrno = errno;
    if (arrivedSignal == 0) {
        arrivedSignal = signal;
    }
    if (wakeWrite >= 0) {
        const char byte = 1;
        // A full pipe already holds a wake-up; nothing is lost by dropping this one.
        [[maybe_unused]] ssize_t written = write(wakeWrite, &byte, 1);
    }
    errno = savedErrno;
}

bool openWakePipe() {
    int ends[2];
    if (pipe(ends) != 0) {
        return false;
    }
    for (int end : ends) {
        fcntl(end, F_SETFL, fcntl(end, F_GETFL) | O_NONBLOCK);
        fcntl(end, F_SETFD, FD_CLOEXEC);
    }
    wakeRead = ends[0];
    wakeWrite = ends[1];
    return true;
}

void drainWakePipe() {
    char bytes[64];
    while (wakeRead >= 0 && read(wakeRead, bytes, sizeof bytes) > 0) {
    }
}

} // namespace

namespace kit {

void installInterruptHandlers() {
    if (wakeRead < 0) {
        // Without the pipe the sleep still ends early, only less promptly (see below).
        openWakePipe();
    }
    struct sigaction action {};
    action.sa_handler = noteInterrupt;
    sigemptyset(&action.sa_mask);
    // Reads and writes in progress go on; waits that poll return early and look at the flag.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int interruptSignal() {
    return arrivedSignal;
}

void clearInterrupt() {
    arrivedSignal = 0;
    drainWakePipe();
}

bool sleepUnlessInterrupted(double seconds) {
    using Clock = std::chrono::steady_clock;
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(
                           std::chrono::duration<double>(seconds > 0 ? seconds : 0));
    while (arrivedSignal == 0) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return true;
        }
        // Without a pipe, wake every 100 ms to look at the flag.
        const long long cap = wakeRead >= 0 ? INT_MAX : 100;
        pollfd wake{wakeRead, POLLIN, 0};
        poll(&wake, 1, static_cast<int>(left.count() < cap ? left.count() : cap));
    }
    return false;
}

} // namespace kit
