/*
 * Folds each round's answers into the boards the watch knows and turns the differences into
 * events. takeWatchRound walks the known boards and `answered` together in one pass by MAC order,
 * so both lists must be sorted that way. A MAC that only answered appears, one in both has its
 * fields compared and merged by takeAnswer, and one only known counts a missed round until
 * missedLimit drops it. Findings are then worked out over the last-known records of every board
 * kept and compared with the previous round's.
 */
#include "fleet/watch.h"

#include <cstring>

namespace boardscout {

namespace {

// Byte-wise order of the MAC addresses; its sign steers the merge in takeWatchRound.
int compareMacs(const BoardRecord& a, const BoardRecord& b) {
    return std::memcmp(a.mac, b.mac, kMacBytes);
}

WatchEvent appeared(const BoardRecord& board) {
    WatchEvent event;
    event.kind = WatchEventKind::Appeared;
    event.board = board;
    return event;
}

// Settings read this round replace the known ones; a change is reported only where both the old
// and the new value were read. A setting read for the first time is no change.
void takeAnswer(WatchedBoard* known, const BoardRecord& now, std::vector<WatchEvent>* events) {
    BoardRecord& was = known->board;
    // One Changed event per differing field, each carrying the whole old record and the whole new
    // one.
    for (BoardField field : kBoardFields) {
        if (boardFieldRead(now, field) && boardFieldRead(was, field) &&
            !sameBoardField(was, now, field)) {
            WatchEvent event;
            event.kind = WatchEventKind::Changed;
            event.board = was;
            event.after = now;
            event.field = field;
            events->push_back(std::move(event));
        }
    }
    // Only the groups read this round replace known values; the address group also carries DHCP
    // and security under addressesRead.
    BoardRecord merged = was;
    if (now.addressesRead) {
        std::memcpy(merged.ip, now.ip, 4);
        std::memcpy(merged.netmask, now.netmask, 4);
        std::memcpy(merged.gateway, now.gateway, 4);
        std::memcpy(merged.dns, now.dns, 4);
        merged.dhcp = now.dhcp;
        merged.security = now.security;
        merged.addressesRead = true;
    }
    if (now.nameRead) {
        merged.name = now.name;
        merged.nameRead = true;
    }
    if (now.domainRead) {
        merged.domain = now.domain;
        merged.domainRead = true;
    }
    // The conflict flag is taken from this round whatever else was read.
    merged.conflict = now.conflict;
    was = std::move(merged);
    known->missedRounds = 0;
    // Reflects this round alone, not the merged record.
    known->answeredEveryQuery = now.complete();
}

// A finding is identified by kind and value only, so the same finding over other boards still
// matches here.
bool sameFinding(const Finding& a, const Finding& b) {
    return a.kind == b.kind && a.value == b.value;
}

const Finding* findFinding(const std::vector<Finding>& findings, const Finding& wanted) {
    for (const Finding& f : findings)
        if (sameFinding(f, wanted))
            return &f;
    return nullptr;
}

void compareFindings(const std::vector<Finding>& before, const std::vector<Finding>& after,
                     std::vector<WatchEvent>* events) {
    for (const Finding& f : before) {
        if (findFinding(after, f) == nullptr) {
            WatchEvent event;
            event.kind = WatchEventKind::Resolved;
            event.finding = f;
            events->push_back(std::move(event));
        }
    }
    for (const Finding& f : after) {
        const Finding* was = findFinding(before, f);
        // Same kind and value but other boards counts as new, without a Resolved event for the old
        // set.
        if (was == nullptr || was->macs != f.macs) {
            WatchEvent event;
            event.kind = WatchEventKind::NewFinding;
            event.finding = f;
            events->push_back(std::move(event));
        }
    }
}

} // namespace

std::vector<WatchEvent> takeWatchRound(WatchState* state, const std::vector<BoardRecord>& answered) {
    std::vector<WatchEvent> events;
    std::vector<WatchedBoard> next;
    next.reserve(state->boards.size() + answered.size());
    size_t k = 0, a = 0;
    while (k < state->boards.size() || a < answered.size()) {
        // An exhausted list settles the order: only answered boards remain (1, appeared) or only
        // known ones (-1, missed). With known [A, C] and answered [B, C]: A before B misses A, B
        // before C appears, then C merges.
        const int order = k == state->boards.size() ? 1
                          : a == answered.size()   ? -1
                                                   : compareMacs(state->boards[k].board, answered[a]);
        if (order > 0) {
            events.push_back(appeared(answered[a]));
            // A new board starts with no missed rounds and its own completeness.
            next.push_back({answered[a], 0, answered[a].complete()});
            ++a;
        } else if (order == 0) {
            WatchedBoard known = std::move(state->boards[k++]);
            takeAnswer(&known, answered[a++], &events);
            next.push_back(std::move(known));
        } else {
            WatchedBoard known = std::move(state->boards[k++]);
            known.answeredEveryQuery = false;
            // With missedLimit 3, misses one and two keep the board; the third drops it with
            // missedRounds 3. A limit of 1 or less drops it on its first miss.
            if (++known.missedRounds < state->missedLimit) {
                next.push_back(std::move(known));
                continue;
            }
            WatchEvent event;
            event.kind = WatchEventKind::Disappeared;
            event.board = known.board;
            event.missedRounds = known.missedRounds;
            events.push_back(std::move(event));
        }
    }
    // `next` was filled in MAC order, keeping the sorted invariant for the next round.
    state->boards = std::move(next);
    ++state->rounds;

    std::vector<BoardRecord> lastKnown;
    lastKnown.reserve(state->boards.size());
    for (const WatchedBoard& b : state->boards)
        lastKnown.push_back(b.board);
    // Missing but kept boards take part with their last values.
    std::vector<Finding> findings = checkFleet(lastKnown);
    compareFindings(state->findings, findings, &events);
    state->findings = std::move(findings);
    return events;
}

size_t missingBoards(const WatchState& state) {
    size_t count = 0;
    for (const WatchedBoard& b : state.boards)
        count += b.missedRounds > 0 ? 1 : 0;
    return count;
}

// True for an empty fleet.
bool lastRoundComplete(const WatchState& state) {
    for (const WatchedBoard& b : state.boards)
        if (!b.answeredEveryQuery)
            return false;
    return true;
}

} // namespace boardscout
