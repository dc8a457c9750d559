// boardscout -all: every board's whole configuration, read by the fleet engine and written as a
// text table, CSV or JSON; with -prom also as metrics. The options of the fleet modes (-all,
// -watch, -set, -apply) in one record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "fleet/fleet.h"
#include "fleet/watch.h"
#include "wire/net_platform.h"

namespace boardscout {

enum class FleetFormat { Text, Csv, Json };

inline constexpr double kDefaultWatchInterval = 10;

struct FleetOptions {
    bool all = false;   // -all
    bool check = false; // -check
    bool watch = false; // -watch
    FleetFormat format = FleetFormat::Text; // -watch: Text or Json (JSON Lines)
    int rate = FleetSettings{}.rate;
    int retries = FleetSettings{}.retries;
    double intervalSeconds = kDefaultWatchInterval; // -interval
    int missedLimit = kDefaultMissedRounds;         // -missed
    const char* promPath = nullptr;                 // -prom: the metrics file, or none
    bool quiet = false; // -q: no progress count on the terminal
};

inline constexpr int kMaxRate = 100000;
inline constexpr int kMaxRetries = 20;
inline constexpr double kShortestWatchInterval = 0.1;
inline constexpr double kLongestWatchInterval = 86400;

// What went wrong around the boards' answers, one line each: send errors, boards left out.
void printFleetTrouble(FILE* messages, const Fleet& fleet);

// Shows the fleet's progress count on standard error from now on, when it is a terminal and -q
// was not given; `changing` adds the count of boards changed. kit::clearProgress on
// fleet->progress.line takes it away before any other line is printed, and at the end.
void startFleetProgress(Fleet* fleet, const FleetOptions& options, bool changing);

// Discovers every board through `sock` (or only the board `onlyMac`, when not null), reads its
// configuration and writes the listing on `out` (and, with -prom, the metrics file); messages go
// to `messages`. Returns the exit status: done, no board found, kExitIncomplete (a board
// incomplete, or more boards answered than settings.maxBoards), kExitOutputLost when the
// metrics file could not be written, or 128 + the signal when SIGINT or SIGTERM came before
// the fleet was read whole (then nothing is written).
int runFleetMode(const FleetOptions& options, int sock, const NetAddress& destination,
                 const uint8_t* onlyMac, FILE* out, FILE* messages);

// -check: reads the fleet as runFleetMode does and writes the fleet check's findings on `out` in
// the format asked; in the text form a count line follows on `messages`. Returns kExitFindings
// when an error-level finding exists, else runFleetMode's status (an interrupt as there).
int runCheckMode(const FleetOptions& options, int sock, const NetAddress& destination,
                 const uint8_t* onlyMac, FILE* out, FILE* messages);

} // namespace boardscout
