#include "fleet/watch_mode.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <unordered_set>

#include "common/interrupt.h"
#include "common/replace_file.h"
#include "exit_status.h"
#include "fleet/fleet_mode.h"
#include "fleet/metrics.h"
#include "fleet/watch_output.h"

namespace boardscout {

namespace {

using WatchClock = std::chrono::steady_clock;

double secondsBetween(WatchClock::time_point from, WatchClock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

double secondsSinceEpoch(std::chrono::system_clock::time_point when) {
    return std::chrono::duration<double>(when.time_since_epoch()).count();
}

bool answeredAnything(const BoardRecord& board) {
    return board.addressesRead || board.nameRead || board.domainRead;
}

// One round: discovery finds the boards that answer it; they and the boards known from earlier
// rounds that it missed are read. With `onlyMac` that board is read and nothing discovered.
// Returns the boards that answered anything, sorted by MAC address.
std::vector<BoardRecord> readWatchRound(Fleet* fleet, const WatchState& state,
                                        const uint8_t* onlyMac) {
    fleet->boards.clear();
    const int receiveBuffer = fleet->counts.receiveBufferBytes;
    fleet->counts = FleetCounts{};
    fleet->counts.receiveBufferBytes = receiveBuffer;
    std::unordered_set<uint64_t> discovered;
    if (onlyMac != nullptr) {
        BoardRecord only;
        std::memcpy(only.mac, onlyMac, kMacBytes);
        fleet->boards.push_back(only);
    } else {
        discoverFleet(fleet);
        for (const BoardRecord& b : fleet->boards)
            discovered.insert(macKey(b.mac));
        for (const WatchedBoard& known : state.boards) {
            if (discovered.count(macKey(known.board.mac)) != 0)
                continue;
            BoardRecord missed;
            std::memcpy(missed.mac, known.board.mac, kMacBytes);
            fleet->boards.push_back(missed);
        }
        std::sort(fleet->boards.begin(), fleet->boards.end(),
                  [](const BoardRecord& a, const BoardRecord& b) {
                      return std::memcmp(a.mac, b.mac, kMacBytes) < 0;
                  });
    }
    if (!fleet->boards.empty())
        readFleetConfiguration(fleet);
    std::vector<BoardRecord> answered;
    answered.reserve(fleet->boards.size());
    for (const BoardRecord& b : fleet->boards)
        if (discovered.count(macKey(b.mac)) != 0 || answeredAnything(b))
            answered.push_back(b);
    return answered;
}

bool writeAll(FILE* out, const std::string& bytes) {
    if (bytes.empty())
        return true;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    return std::fflush(out) == 0 && written;
}

// Writes the metrics file; tells `messages` when it fails, and when it works again.
bool replaceMetricsFile(const std::string& path, const std::string& text, bool failedBefore,
                        FILE* messages) {
    std::string problem;
    if (kit::replaceFile(path, text, "boardscout", messages, problem)) {
        if (failedBefore)
            std::fprintf(messages, "boardscout: %s written again\n", path.c_str());
        return true;
    }
    std::fprintf(messages, "boardscout: -prom: %s\n", problem.c_str());
    std::fflush(messages);
    return false;
}

} // namespace

int runWatchMode(const FleetOptions& options, int sock, const NetAddress& destination,
                 const uint8_t* onlyMac, FILE* out, FILE* messages) {
    kit::installInterruptHandlers();
    const bool json = options.format == FleetFormat::Json;
    if (json)
        setBinaryOutput(out);
    FleetSettings settings;
    settings.rate = options.rate;
    settings.retries = options.retries;
    settings.interruptGraceMs = 0; // a round an interrupt cuts into is not reported
    Fleet fleet;
    openFleet(&fleet, sock, destination, settings);
    WatchState state;
    state.missedLimit = options.missedLimit;
    const auto interval = std::chrono::duration_cast<WatchClock::duration>(
        std::chrono::duration<double>(options.intervalSeconds));
    bool metricsFailed = false, anyMetricsLost = false;

    while (kit::interruptSignal() == 0) {
        const WatchClock::time_point start = WatchClock::now();
        const std::vector<BoardRecord> answered = readWatchRound(&fleet, state, onlyMac);
        const WatchClock::time_point end = WatchClock::now();
        // A round that an interrupt cut into is not reported: the output and the file stay as
        // the last whole round left them.
        if (kit::interruptSignal() != 0)
            break;
        printFleetTrouble(messages, fleet);
        const std::vector<WatchEvent> events = takeWatchRound(&state, answered);
        const auto now = std::chrono::system_clock::now();
        const std::string time = utcTimeText(now);
        std::string text;
        for (const WatchEvent& event : events) {
            if (json)
                appendWatchEventJson(text, event, time);
            else
                appendWatchEventText(text, event);
        }
        const WatchRoundSummary summary{state.rounds, state.boards.size(), missingBoards(state),
                                        lastRoundComplete(state), secondsBetween(start, end)};
        if (json)
            appendWatchRoundJson(text, summary, time);
        // The file first: whoever reads the round's lines finds it up to date.
        if (options.promPath != nullptr) {
            std::string metrics;
            const ScanFacts scan{summary.seconds, secondsSinceEpoch(now), summary.complete,
                                 state.rounds};
            appendFleetMetrics(metrics, state.boards, state.findings, scan);
            metricsFailed =
                !replaceMetricsFile(options.promPath, metrics, metricsFailed, messages);
            anyMetricsLost = anyMetricsLost || metricsFailed;
        }
        // The program's end says why (its check of standard output); nobody reads any more.
        if (!writeAll(out, text))
            return kExitOutputLost;
        // The next round starts one interval after this one started, at once when it is late.
        const double wait = secondsBetween(WatchClock::now(), start + interval);
        if (wait > 0 && !kit::sleepUnlessInterrupted(wait))
            break;
    }
    return anyMetricsLost ? kExitOutputLost : kExitSuccess;
}

bool writeFleetMetricsFile(const std::string& path, const std::vector<BoardRecord>& boards,
                           const std::vector<Finding>& findings, double durationSeconds,
                           FILE* messages) {
    std::vector<WatchedBoard> read;
    read.reserve(boards.size());
    bool complete = true;
    for (const BoardRecord& b : boards) {
        read.push_back({b, 0, b.complete()});
        complete = complete && b.complete();
    }
    const ScanFacts scan{durationSeconds, secondsSinceEpoch(std::chrono::system_clock::now()),
                         complete, 0};
    std::string text;
    appendFleetMetrics(text, read, findings, scan);
    return replaceMetricsFile(path, text, false, messages);
}

} // namespace boardscout
