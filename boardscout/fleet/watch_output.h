// The watch's events as text lines or JSON Lines, and the round line that closes each round in
// JSON. Each is built whole as bytes, so that it is written in one go.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fleet/watch.h"

namespace boardscout {

struct WatchRoundSummary {
    uint64_t round = 0;
    size_t boards = 0;  // known, missing ones included
    size_t missing = 0; // known but without answer this round
    bool complete = false;
    double seconds = 0; // the round's reading time
};

// One line:
//   + MAC IP NAME
//   ~ MAC FIELD OLD -> NEW
//   - MAC (no answer for K rounds)
//   ! LEVEL KIND VALUE MACS
//   = KIND VALUE resolved
// with IP, NAME and the values as the -all table shows them.
void appendWatchEventText(std::string& out, const WatchEvent& event);

// One JSON object and a line end: "version": 1, "time", "event" and the event's members.
void appendWatchEventJson(std::string& out, const WatchEvent& event, const std::string& time);
void appendWatchRoundJson(std::string& out, const WatchRoundSummary& summary,
                          const std::string& time);

// UTC in RFC 3339 with milliseconds: 2026-05-04T09:30:00.250Z.
std::string utcTimeText(std::chrono::system_clock::time_point when);

} // namespace boardscout
