// boardscout -watch: reads the whole fleet every few seconds and prints what changed since the
// round before, as text lines or JSON Lines; with -prom it also keeps a metrics file up to date.
// It ends on SIGINT or SIGTERM (Ctrl-C, Ctrl-Break on Windows) between rounds.
//
// -prom FILE with -all or -check: the fleet of that one reading as metrics.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "fleet/fleet_check.h"
#include "fleet/fleet_mode.h"
#include "wire/net_platform.h"

namespace boardscout {

// Rounds until an interrupt: each reads the fleet (only the board `onlyMac`, when not null),
// prints the events on `out`, as text or JSON Lines, and with -prom replaces the metrics file.
// Returns 0 when ended by an interrupt, kExitOutputLost when a line or the metrics file could not
// be written (the watch ends at once when `out` fails and goes on when the file does).
int runWatchMode(const FleetOptions& options, int sock, const NetAddress& destination,
                 const uint8_t* onlyMac, FILE* out, FILE* messages);

// The metrics file of one reading (-all, -check): `boards` as read, `findings` over them. False,
// with the reason on `messages`, when it could not be written.
bool writeFleetMetricsFile(const std::string& path, const std::vector<BoardRecord>& boards,
                           const std::vector<Finding>& findings, double durationSeconds,
                           FILE* messages);

} // namespace boardscout
