// boardscout -set and -apply: changes the settings of one board (-mac MAC -set KEY=VALUE ...) or
// of every board an -apply file lists, through the fleet engine: the boards are found and read,
// every change is planned before any set request goes out, and each board is read back until it
// reports its new values or the retries are used up. -dry-run discovers and reads only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fleet/fleet_mode.h"
#include "fleet/setting_changes.h"
#include "wire/net_platform.h"

namespace boardscout {

enum class ChangeSource { None, Set, Apply };

struct ChangeOptions {
    ChangeSource source = ChangeSource::None;
    bool dryRun = false;
    bool force = false;              // send a change that adds an error finding, or reaches two
                                     // devices with one MAC address
    WantedSettings wanted;           // -set
    const char* applyPath = nullptr; // -apply: a path, or "-" for standard input
    std::vector<ApplyRow> rows;      // -apply, once loadApplyFile has read them
    std::string applyLabel;          // how messages name the -apply file
};

// Reads the -apply file (from `in` for "-") and checks it whole: false with the problem, naming
// the file and line, when it cannot be read or holds anything that parseApplyFile refuses.
bool loadApplyFile(ChangeOptions* options, FILE* in, std::string& problem);

// Changes the boards (or, with -dry-run, shows what would change) through `sock`, at the rate and
// with the retries of `fleetOptions`; `mac` is the -mac board of -set. Prints each board's result
// lines on `out` as soon as the board is done, and returns the exit status: done; no board with
// that MAC address (-set); kExitUsage when a name or domain that the boards' replies show to change
// is refused, before any set request; kExitFindings when the change would add an error finding
// of the fleet check (without -force), before any set request; kExitIncomplete when a board is
// missing (-apply), could not be read, did not take a value or was refused for its MAC address;
// 128 + the signal when SIGINT or SIGTERM ended the run.
// `changesSent` tells whether any set request went out.
int runChangeMode(const ChangeOptions& options, const FleetOptions& fleetOptions, int sock,
                  const NetAddress& destination, const uint8_t* mac, FILE* out,
                  bool* changesSent);

} // namespace boardscout
