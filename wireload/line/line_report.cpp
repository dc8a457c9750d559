/*
 * Reports a production line's ports in three forms: a live progress block on a terminal stream,
 * redrawn in place with ANSI escape sequences; plain result lines with a summary; and one JSON
 * object per port. showProgress and clearProgress share LineOutput's progressShown, the count of
 * lines now on screen, and progressDrawn, the time of the last draw. A redraw moves up by that
 * count and overwrites those lines, while a clear moves up and erases to the end of the screen.
 */
#include "line/line_report.h"

#include "common/json_text.h"

namespace wireload {

namespace {

// A screen shows this many port lines; a longer line shows one summary line instead.
constexpr size_t kMostProgressLines = 32;
// Redraws closer together than this are skipped unless the caller forces one with `now`.
constexpr auto kProgressInterval = std::chrono::milliseconds(250);

// One decimal place, e.g. 12.06 gives "12.1".
std::string seconds(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

std::string attemptsText(int attempts) {
    return std::to_string(attempts) + (attempts == 1 ? " attempt" : " attempts");
}

// A running port shows whole seconds since its current attempt began, truncated (3.9 s shows as
// 3), and its attempt number only from the second attempt on.
std::string progressLine(const PortRun& port, LineClock::time_point now) {
    std::string line = "port " + std::to_string(port.setting.port) + ": ";
    switch (port.state) {
    case PortState::Running:
        line += "running for " +
                std::to_string(static_cast<long>(
                    std::chrono::duration<double>(now - port.attemptStart).count())) +
                " s";
        if (port.attempts > 1)
            line += " (attempt " + std::to_string(port.attempts) + ")";
        return line;
    case PortState::Failed:
        return line + "failed with status " + std::to_string(port.status);
    default:
        return line + resultName(port.state);
    }
}

std::string countsLine(const LineRun& run) {
    // Indexed by each state's integer value; Interrupted and NotStarted are counted but left out
    // of the line, e.g. "40 ports: 3 running 30 waiting 6 ok 1 failed".
    size_t counts[6] = {};
    for (const PortRun& port : run.ports)
        ++counts[static_cast<int>(port.state)];
    std::string line = std::to_string(run.ports.size()) + " ports:";
    const PortState shown[] = {PortState::Running, PortState::Waiting, PortState::Ok,
                               PortState::Failed};
    for (PortState state : shown) {
        line += ' ';
        line += std::to_string(counts[static_cast<int>(state)]);
        line += ' ';
        line += resultName(state);
    }
    return line;
}

} // namespace

const char* resultName(PortState state) {
    switch (state) {
    case PortState::Waiting:
        return "waiting";
    case PortState::Running:
        return "running";
    case PortState::Ok:
        return "ok";
    case PortState::Failed:
        return "failed";
    case PortState::Interrupted:
        return "interrupted";
    case PortState::NotStarted:
        return "not started";
    }
    // Reached only for a value outside the named states.
    return "";
}

void clearProgress(LineOutput* output) {
    if (output->progress == nullptr || output->progressShown == 0)
        return;
    // Up to the first progress line, then everything below it cleared.
    std::fprintf(output->progress, "\x1b[%zuA\r\x1b[J", output->progressShown);
    std::fflush(output->progress);
    // Zero tells the next showProgress to draw from here without moving up first.
    output->progressShown = 0;
}

void showProgress(LineRun* run, bool now) {
    LineOutput* output = &run->output;
    if (output->progress == nullptr)
        return;
    LineClock::time_point at = LineClock::now();
    // The first draw is never throttled, since nothing is on screen yet.
    if (!now && output->progressShown > 0 && at - output->progressDrawn < kProgressInterval)
        return;
    std::string screen;
    // Moves up over the lines drawn last time so that this draw overwrites them; each line is
    // cleared before it is written, so shorter text leaves no tail of the old one.
    if (output->progressShown > 0)
        screen += "\x1b[" + std::to_string(output->progressShown) + "A";
    size_t lines = 0;
    auto addLine = [&](const std::string& line) {
        screen += "\r\x1b[2K" + line + "\n";
        ++lines;
    };
    // Above 32 ports a single counts line replaces the per-port lines, so the block stays within
    // one screen.
    if (run->ports.size() > kMostProgressLines) {
        addLine(countsLine(*run));
    } else {
        for (const PortRun& port : run->ports)
            addLine(progressLine(port, at));
    }
    std::fwrite(screen.data(), 1, screen.size(), output->progress);
    std::fflush(output->progress);
    // Recorded after the write, so the next redraw or clearProgress knows how far to move up.
    output->progressShown = lines;
    output->progressDrawn = at;
}

void printResultLines(const LineRun& run, FILE* out) {
    size_t counts[6] = {};
    for (const PortRun& port : run.ports) {
        ++counts[static_cast<int>(port.state)];
        std::string line = "port " + std::to_string(port.setting.port) + ": " +
                           resultName(port.state);
        // Only finished ports have a loader status; the others show just their result, e.g. "port
        // 5: interrupted, 1 attempt, 4.2 s".
        if (port.state == PortState::Ok || port.state == PortState::Failed)
            line += " (status " + std::to_string(port.status) + ")";
        line += ", " + attemptsText(port.attempts) + ", " + seconds(port.seconds) + " s\n";
        std::fputs(line.c_str(), out);
    }
    std::string summary = std::to_string(run.ports.size()) + " ports: " +
                          std::to_string(counts[static_cast<int>(PortState::Ok)]) + " ok, " +
                          std::to_string(counts[static_cast<int>(PortState::Failed)]) + " failed";
    // Cut-short states appear in the summary only when some port ended in them, e.g. "8 ports: 6
    // ok, 1 failed, 1 interrupted".
    for (PortState cutShort : {PortState::Interrupted, PortState::NotStarted}) {
        if (size_t count = counts[static_cast<int>(cutShort)]; count > 0)
            summary += ", " + std::to_string(count) + " " + resultName(cutShort);
    }
    std::fputs((summary + "\n").c_str(), out);
}

// One JSON object per port with a fixed key order. Status is null unless the port finished, and
// log is null when no log path is set; otherwise the path is written as a JSON string.
std::string portResultJson(const PortRun& port) {
    bool finished = port.state == PortState::Ok || port.state == PortState::Failed;
    char secondsText[32];
    // Three decimals, e.g. 4.2 gives 4.200.
    std::snprintf(secondsText, sizeof secondsText, "%.3f", port.seconds);
    std::string json = "{\"version\": 1, \"port\": " + std::to_string(port.setting.port) +
                       ", \"baud\": " + std::to_string(port.setting.baud) +
                       ", \"ok\": " + (port.state == PortState::Ok ? "true" : "false") +
                       ", \"result\": \"" + resultName(port.state) + "\", \"status\": " +
                       (finished ? std::to_string(port.status) : "null") +
                       ", \"attempts\": " + std::to_string(port.attempts) +
                       ", \"seconds\": " + secondsText + ", \"log\": ";
    if (port.logPath.empty())
        json += "null";
    else
        kit::appendJsonString(json, port.logPath);
    json += "}";
    return json;
}

} // namespace wireload
