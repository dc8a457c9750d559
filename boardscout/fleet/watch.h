// The watch: what changed in the fleet from one round of reading it to the next. A pure record
// and function over the boards each round read, apart from any socket, so that the rules against
// false alarms are tested on their own:
// - a setting whose reply was lost in a round keeps its last value and is no change;
// - a board that gives no answer at all is missing, and gone only after `missedLimit` rounds in
//   a row; it appears again when it answers;
// - findings are worked out over every board still known, with its last values, so a board
//   that misses a round does not make a finding come and go.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fleet/board_fields.h"
#include "fleet/fleet_check.h"
#include "settings/board_record.h"

namespace boardscout {

inline constexpr int kDefaultMissedRounds = 3;
inline constexpr int kMaxMissedRounds = 1000;

// A board the watch knows: its settings as last read, field by field.
struct WatchedBoard {
    BoardRecord board;
    int missedRounds = 0;           // rounds in a row without any answer
    bool answeredEveryQuery = false; // in the last round
};

struct WatchState {
    int missedLimit = kDefaultMissedRounds;
    uint64_t rounds = 0;
    std::vector<WatchedBoard> boards; // sorted by MAC address; gone boards are dropped
    std::vector<Finding> findings;    // over `boards` after the last round
};

enum class WatchEventKind : uint8_t { Appeared, Changed, Disappeared, NewFinding, Resolved };

struct WatchEvent {
    WatchEventKind kind = WatchEventKind::Appeared;
    BoardRecord board;    // Appeared: as read; Changed: before; Disappeared: as last known
    BoardRecord after;    // Changed: the record that holds the new value
    BoardField field = BoardField::Ip; // Changed
    int missedRounds = 0; // Disappeared
    Finding finding;      // NewFinding, Resolved
};

// Takes one round: `answered` holds every board that gave any answer in it, sorted by MAC
// address, with what it answered. Returns the events since the round before: the boards' in MAC
// order (appeared; changed, setting by setting; disappeared), then the findings resolved, then
// the new ones (a finding whose boards changed counts as new). The first round reports every
// board as appeared.
std::vector<WatchEvent> takeWatchRound(WatchState* state, const std::vector<BoardRecord>& answered);

// Boards known but without answer in the last round.
size_t missingBoards(const WatchState& state);
// Every known board answered every query in the last round.
bool lastRoundComplete(const WatchState& state);

} // namespace boardscout
