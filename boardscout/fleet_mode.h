// boardscout -all: every board's whole configuration, read by the fleet engine and written as a
// text table, CSV or JSON.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "fleet.h"
#include "net_platform.h"

namespace boardscout {

// At least one board did not answer every query after the retries; it is listed all the same.
inline constexpr int kExitIncomplete = 4;
// The fleet check found an error-level finding, or a change would add one (nothing was sent).
inline constexpr int kExitFindings = 5;

enum class FleetFormat { Text, Csv, Json };

struct FleetOptions {
    bool all = false; // -all
    FleetFormat format = FleetFormat::Text;
    int rate = FleetSettings{}.rate;
    int retries = FleetSettings{}.retries;
};

inline constexpr int kMaxRate = 100000;
inline constexpr int kMaxRetries = 20;

// -all, -csv, -json, -rate, -retries: an option, not the value of -mac or -if.
bool isFleetOption(const char* text);
// -csv or -json anywhere: standard output is for the document only, messages go elsewhere.
bool wantsFleetDocument(int argc, char** argv);
// Reads the fleet options. A -rate or -retries without a number in range, -csv with -json, -csv
// or -json without -all, or -rate or -retries without -all, -set or -apply is a usage error: false, with the problem (no program name, no line end)
// in `problem`.
bool readFleetOptions(int argc, char** argv, FleetOptions* options, char* problem,
                      size_t problemSize);

// What went wrong around the boards' answers, one line each: send errors, boards left out.
void printFleetTrouble(FILE* messages, const Fleet& fleet);

// Discovers every board through `sock` (or only the board `onlyMac`, when not null), reads its
// configuration and writes the listing on `out`; messages go to `messages`. Returns the exit
// status: done, no board found, or kExitIncomplete.
int runFleetMode(const FleetOptions& options, int sock, const NetAddress& destination,
                 const uint8_t* onlyMac, FILE* out, FILE* messages);

} // namespace boardscout
