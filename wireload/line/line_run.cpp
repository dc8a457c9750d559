#include "line/line_run.h"

#include "line/line_report.h"
#include "console.h"
#include "updater.h"

#include "common/interrupt.h"

#include <cerrno>
#include <cstring>

namespace wireload {

namespace {

// A line longer than this is passed on in pieces of this size, each marked with its port.
constexpr size_t kLongestLine = 64 * 1024;
// How long one wait for output lasts before the loaders' ends are looked at.
constexpr int kWaitStepMs = 50;
// How long a loader and its group have, after an interrupt, to end on their own.
constexpr auto kStopGrace = std::chrono::seconds(2);
// How long the rest of a loader's output is read once the loader has ended.
constexpr auto kDrainLimit = std::chrono::seconds(2);

double secondsSince(LineClock::time_point start, LineClock::time_point now) {
    return std::chrono::duration<double>(now - start).count();
}

// One line of the loader's output, without its line end: to its log, or marked with its port.
void passLine(LineRun* run, PortRun* port, const char* text, size_t length) {
    // A console line end is "\r\n": the line is written again with the platform's own.
    if (length > 0 && text[length - 1] == '\r')
        --length;
    if (port->log != nullptr) {
        std::fwrite(text, 1, length, port->log);
        std::fputc('\n', port->log);
        return;
    }
    std::string line = port->prefix;
    line.append(text, length);
    line += '\n';
    if (run->output.linesShareTheTerminal)
        clearProgress(&run->output);
    // One write for the whole line, so that nothing can come between its parts.
    std::fwrite(line.data(), 1, line.size(), run->output.lines);
    std::fflush(run->output.lines);
}

void passOutput(LineRun* run, PortRun* port, const char* bytes, size_t count) {
    std::string& pending = port->partialLine;
    pending.append(bytes, count);
    size_t start = 0;
    for (;;) {
        size_t end = pending.find('\n', start);
        if (end == std::string::npos)
            break;
        passLine(run, port, pending.data() + start, end - start);
        start = end + 1;
    }
    pending.erase(0, start);
    while (pending.size() >= kLongestLine) {
        passLine(run, port, pending.data(), kLongestLine);
        pending.erase(0, kLongestLine);
    }
}

// Reads what the loader has written; false once its output has ended.
bool readAvailable(LineRun* run, PortRun* port) {
    char buffer[16 * 1024];
    for (;;) {
        size_t got = 0;
        switch (readLoaderOutput(&port->process, buffer, sizeof buffer, &got)) {
        case OutputRead::Bytes:
            passOutput(run, port, buffer, got);
            break;
        case OutputRead::Nothing:
            return true;
        case OutputRead::Ended:
            return false;
        }
    }
}

// After the loader's end: the rest of its output, its last line even without a line end, and its
// group ended and collected.
void closeAttempt(LineRun* run, PortRun* port) {
    stopLoaderGroup(&port->process, Stop::Force);
    LoaderProcess* process = &port->process;
    LineClock::time_point deadline = LineClock::now() + kDrainLimit;
    while (readAvailable(run, port) && LineClock::now() < deadline)
        waitForLoaderOutput(&process, 1, kWaitStepMs);
    if (!port->partialLine.empty()) {
        passLine(run, port, port->partialLine.data(), port->partialLine.size());
        port->partialLine.clear();
    }
    releaseLoader(&port->process);
    port->seconds = secondsSince(port->firstStart, LineClock::now());
}

void noteAttemptMark(LineRun* run, PortRun* port) {
    if (port->attempts < 2)
        return;
    std::string mark = "--- attempt " + std::to_string(port->attempts) + " of " +
                       std::to_string(run->retries + 1) + " ---";
    passLine(run, port, mark.data(), mark.size());
}

void endAttempt(LineRun* run, PortRun* port, int status) {
    port->status = status;
    if (status == 0)
        port->state = PortState::Ok;
    else if (port->attempts <= run->retries)
        port->state = PortState::Waiting;
    else
        port->state = PortState::Failed;
}

void reportInterpreterNotStarted(LineRun* run, PortRun* port) {
    std::string line = "wireload: the command interpreter could not be started";
    passLine(run, port, line.data(), line.size());
    endAttempt(run, port, kExitInterpreterNotStarted);
}

void startAttempt(LineRun* run, PortRun* port) {
    LineClock::time_point now = LineClock::now();
    if (port->attempts == 0)
        port->firstStart = now;
    port->attemptStart = now;
    ++port->attempts;
    noteAttemptMark(run, port);
    if (!startLoaderProcess(port->commandText, &port->process)) {
        port->seconds = secondsSince(port->firstStart, LineClock::now());
        reportInterpreterNotStarted(run, port);
        return;
    }
    port->state = PortState::Running;
}

size_t countIn(const LineRun& run, PortState state) {
    size_t count = 0;
    for (const PortRun& port : run.ports)
        count += port.state == state ? 1 : 0;
    return count;
}

void startWaitingPorts(LineRun* run) {
    size_t running = countIn(*run, PortState::Running);
    for (PortRun& port : run->ports) {
        if (running >= static_cast<size_t>(run->jobs))
            return;
        if (port.state == PortState::Waiting) {
            startAttempt(run, &port);
            running += port.state == PortState::Running ? 1 : 0;
        }
    }
}

void collectEndedLoaders(LineRun* run) {
    for (PortRun& port : run->ports) {
        if (port.state != PortState::Running)
            continue;
        readAvailable(run, &port);
        int status = 0;
        bool interpreterStarted = true;
        if (loaderEnded(&port.process, &status, &interpreterStarted)) {
            closeAttempt(run, &port);
            if (interpreterStarted)
                endAttempt(run, &port, status);
            else
                reportInterpreterNotStarted(run, &port);
        }
    }
}

void waitForAnyOutput(LineRun* run) {
    std::vector<LoaderProcess*> running;
    for (PortRun& port : run->ports) {
        if (port.state == PortState::Running)
            running.push_back(&port.process);
    }
    waitForLoaderOutput(running.data(), running.size(), kWaitStepMs);
}

// Every running loader is asked to stop with its group, then made to; the rest never start.
void stopEveryPort(LineRun* run) {
    for (PortRun& port : run->ports) {
        if (port.state == PortState::Running)
            stopLoaderGroup(&port.process, Stop::Ask);
    }
    LineClock::time_point deadline = LineClock::now() + kStopGrace;
    while (LineClock::now() < deadline) {
        bool anyRunning = false;
        for (PortRun& port : run->ports) {
            int status = 0;
            bool started = true;
            if (port.state == PortState::Running && !loaderEnded(&port.process, &status, &started))
                anyRunning = true;
            if (port.state == PortState::Running)
                readAvailable(run, &port);
        }
        if (!anyRunning)
            break;
        waitForAnyOutput(run);
    }
    for (PortRun& port : run->ports) {
        if (port.state == PortState::Running) {
            closeAttempt(run, &port);
            port.state = PortState::Interrupted;
        } else if (port.state == PortState::Waiting) {
            // A port that waits for its next attempt was cut short too.
            port.state = port.attempts > 0 ? PortState::Interrupted : PortState::NotStarted;
        }
    }
}

} // namespace

void prepareLineRun(const LineRequest& request, const std::string& quotedFile, LineRun* run) {
    for (const PortSetting& setting : request.ports) {
        PortRun port;
        port.setting = setting;
        UpdaterSettings answers;
        answers.comPort = setting.port;
        answers.baudRate = setting.baud;
        answers.converter = request.converter;
        answers.verification = request.verification;
        port.commandText = commandInterpreterText(
            buildLoaderCommandLine(request.loader, quotedFile.c_str(), answers));
        port.prefix = "[port " + std::to_string(setting.port) + "] ";
        if (!request.logDir.empty())
            port.logPath = request.logDir + "/port-" + std::to_string(setting.port) + ".log";
        run->ports.push_back(std::move(port));
    }
    int most = request.jobs > 0 ? request.jobs : kDefaultMostJobs;
    run->jobs = std::min(most, static_cast<int>(run->ports.size()));
    run->retries = request.retries;
}

bool openLogs(LineRun* run, std::string* problem) {
    for (PortRun& port : run->ports) {
        if (port.logPath.empty())
            continue;
        // Text mode: the platform's own line ends.
        port.log = std::fopen(port.logPath.c_str(), "w");
        if (port.log == nullptr) {
            *problem = "cannot write the log " + port.logPath + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

void runLine(LineRun* run) {
    for (;;) {
        if (int signal = kit::interruptSignal(); signal != 0) {
            run->interruptedBy = signal;
            stopEveryPort(run);
            break;
        }
        startWaitingPorts(run);
        if (countIn(*run, PortState::Running) == 0 && countIn(*run, PortState::Waiting) == 0)
            break;
        showProgress(run, false);
        waitForAnyOutput(run);
        collectEndedLoaders(run);
    }
    showProgress(run, true);
}

bool closeLogs(LineRun* run) {
    bool whole = true;
    for (PortRun& port : run->ports) {
        if (port.log == nullptr)
            continue;
        whole = std::ferror(port.log) == 0 && whole;
        whole = std::fclose(port.log) == 0 && whole;
        port.log = nullptr;
    }
    return whole;
}

size_t portsOk(const LineRun& run) {
    return countIn(run, PortState::Ok);
}

} // namespace wireload
