// The fleet as metrics in the Prometheus text exposition format (0.0.4), for the node exporter's
// textfile collector: every family with its HELP and TYPE lines, no timestamps, and label values
// that any board text leaves well-formed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fleet/fleet_check.h"
#include "fleet/watch.h"

namespace boardscout {

struct ScanFacts {
    double durationSeconds = 0;  // reading the fleet took
    double timestampSeconds = 0; // when it ended, seconds since 1970-01-01 UTC
    bool complete = false;       // every board answered every query
    uint64_t rounds = 0;         // rounds so far when watching; 0 for a single reading
};

// Boards in MAC order. A board with missedRounds > 0 is known but did not answer the last round
// (zorvel_board_up 0); its settings are the last it reported.
void appendFleetMetrics(std::string& out, const std::vector<WatchedBoard>& boards,
                        const std::vector<Finding>& findings, const ScanFacts& scan);

// A label value between its double quotes: board text as the -all table shows it (control
// characters and bytes that are not UTF-8 as \xHH, so always valid UTF-8), then backslash,
// double quote and line feed escaped as the format asks.
void appendLabelValue(std::string& out, std::string_view bytes);

} // namespace boardscout
