// boardscout -all: every board's whole configuration, read by the fleet engine and written as a
// text table, CSV or JSON.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "fleet/fleet.h"
#include "wire/net_platform.h"

namespace boardscout {

enum class FleetFormat { Text, Csv, Json };

struct FleetOptions {
    bool all = false;   // -all
    bool check = false; // -check
    FleetFormat format = FleetFormat::Text;
    int rate = FleetSettings{}.rate;
    int retries = FleetSettings{}.retries;
};

inline constexpr int kMaxRate = 100000;
inline constexpr int kMaxRetries = 20;

// What went wrong around the boards' answers, one line each: send errors, boards left out.
void printFleetTrouble(FILE* messages, const Fleet& fleet);

// Discovers every board through `sock` (or only the board `onlyMac`, when not null), reads its
// configuration and writes the listing on `out`; messages go to `messages`. Returns the exit
// status: done, no board found, or kExitIncomplete (a board incomplete, or more boards answered
// than settings.maxBoards).
int runFleetMode(const FleetOptions& options, int sock, const NetAddress& destination,
                 const uint8_t* onlyMac, FILE* out, FILE* messages);

// -check: reads the fleet as runFleetMode does and writes the fleet check's findings on `out` in
// the format asked; in the text form a count line follows on `messages`. Returns kExitFindings
// when an error-level finding exists, else runFleetMode's status.
int runCheckMode(const FleetOptions& options, int sock, const NetAddress& destination,
                 const uint8_t* onlyMac, FILE* out, FILE* messages);

} // namespace boardscout
