// A production line: one loader per port, at most `jobs` at once, each failed loader run again up
// to `retries` times, every loader's lines kept whole and marked with its port, and one result
// per port at the end.
#pragma once

#include "line/port_list.h"
#include "process.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace wireload {

using LineClock = std::chrono::steady_clock;

// The default runs every port at once, but never more loaders than this.
inline constexpr int kDefaultMostJobs = 64;
inline constexpr int kMostRetries = 100;

// What the command line asks of the line; the answers are the loader's -usb± and -vp±.
struct LineRequest {
    const char* loader = nullptr;
    const char* file = nullptr;
    std::vector<PortSetting> ports;
    char converter = 'X';
    char verification = 'X';
    int jobs = 0; // 0: every port at once, up to kDefaultMostJobs
    int retries = 0;
    std::string logDir; // empty: the loaders' lines go to the output, marked with their port
    bool json = false;
    bool force = false; // upload a file that fails the image check
    bool dryRun = false;
};

enum class PortState { Waiting, Running, Ok, Failed, Interrupted, NotStarted };

struct PortRun {
    PortSetting setting;
    std::string commandText; // as the command interpreter gets it
    std::string prefix;      // "[port P] "
    std::string logPath;
    FILE* log = nullptr;
    PortState state = PortState::Waiting;
    int status = 0; // the last finished loader's status
    int attempts = 0;
    LineClock::time_point firstStart;
    LineClock::time_point attemptStart;
    double seconds = 0;
    LoaderProcess process;
    std::string partialLine; // loader output after its last line end
};

// Where lines go and how the progress lines stand.
struct LineOutput {
    FILE* lines = nullptr;   // the loaders' lines when there is no log
    FILE* results = nullptr; // result lines or JSON
    FILE* progress = nullptr; // a terminal for the progress lines, else null
    bool linesShareTheTerminal = false; // lines and progress go to the same screen
    size_t progressShown = 0;           // progress lines on the screen now
    LineClock::time_point progressDrawn;
};

struct LineRun {
    std::vector<PortRun> ports;
    int jobs = 1;
    int retries = 0;
    LineOutput output;
    int interruptedBy = 0; // the signal that stopped the line, or 0
};

// Builds the run record: each port's command line, log path and prefix.
void prepareLineRun(const LineRequest& request, const std::string& quotedFile, LineRun* run);

// Opens every port's log file. False with `problem` at the first that cannot be written.
bool openLogs(LineRun* run, std::string* problem);

// Runs every port to its end, or until an interrupt stops them all.
void runLine(LineRun* run);

// Closes the logs. False when a log line could not be written.
bool closeLogs(LineRun* run);

// Number of ports whose result is ok.
size_t portsOk(const LineRun& run);

} // namespace wireload
