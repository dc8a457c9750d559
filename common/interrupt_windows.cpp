// Windows side of the interrupt layer: a console control handler sets the flag and an event that
// the sleep waits on. The handler runs on a thread of its own that the system starts.

#include <windows.h>

#include <atomic>
#include <chrono>
#include <csignal>

#include "common/interrupt.h"

namespace {

std::atomic<int> arrivedSignal{0};
HANDLE wakeEvent = nullptr;

// After a close, logoff or shutdown event the system ends the process as soon as the handler
// returns; waiting here gives the program the time to finish its line and its files.
constexpr DWORD kClosingGraceMs = 4000;

BOOL WINAPI noteConsoleEvent(DWORD event) {
    const int signal = event == CTRL_C_EVENT ? SIGINT : SIGTERM;
    int none = 0;
    arrivedSignal.compare_exchange_strong(none, signal);
    if (wakeEvent != nullptr) {
        SetEvent(wakeEvent);
    }
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        Sleep(kClosingGraceMs);
    }
    return TRUE;
}

} // namespace

namespace kit {

void installInterruptHandlers() {
    if (wakeEvent == nullptr) {
        wakeEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    static bool installed = false;
    if (!installed) {
        installed = SetConsoleCtrlHandler(noteConsoleEvent, TRUE) != 0;
    }
}

int interruptSignal() {
    return arrivedSignal.load();
}

void clearInterrupt() {
    arrivedSignal.store(0);
    if (wakeEvent != nullptr) {
        ResetEvent(wakeEvent);
    }
}

bool sleepUnlessInterrupted(double seconds) {
    using Clock = std::chrono::steady_clock;
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(
                           std::chrono::duration<double>(seconds > 0 ? seconds : 0));
    while (arrivedSignal.load() == 0) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return true;
        }
        // Without the event, wake every 100 ms to look at the flag.
        if (wakeEvent == nullptr) {
            Sleep(static_cast<DWORD>(left.count() < 100 ? left.count() : 100));
        } else {
            const long long step = left.count() < 0x7fffffff ? left.count() : 0x7fffffff;
            WaitForSingleObject(wakeEvent, static_cast<DWORD>(step));
        }
    }
    return false;
}

} // namespace kit
