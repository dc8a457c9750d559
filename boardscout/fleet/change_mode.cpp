#include "fleet/change_mode.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "common/interrupt.h"
#include "exit_status.h"
#include "fleet/fleet.h"
#include "fleet/fleet_check.h"

namespace boardscout {

namespace {

// Datagrams dropped at most before a verifying read: far more than any fleet sends back.
constexpr int kDiscardLimit = 1 << 20;

// The three read requests as bits of a mask: IP_INFO_GET_PKT bit 0, NAME_GET_PKT bit 1,
// DOMAIN_GET_PKT bit 2.
constexpr int kReadTypes = 3;

uint8_t readBit(SettingKey key) {
    return static_cast<uint8_t>(1u << (readRequestFor(key) - IP_INFO_GET_PKT));
}

// One board to change: the -mac board of -set, or a row of the -apply file.
struct BoardChange {
    uint8_t mac[kMacBytes] = {};
    const WantedSettings* wanted = nullptr;
    const ApplyRow* row = nullptr; // -apply
    bool found = false;
    bool refused = false; // two devices answer for its MAC address, and no -force
    PlanResult planned = PlanResult::Unread;
    BoardPlan plan;
    BoardRecord reported; // what the board reported last: before the change, then read back
    std::vector<bool> sent; // per step of `plan`: its set request went out
    bool done = false;      // its result lines are printed
};

std::vector<BoardChange> boardChanges(const ChangeOptions& options, const uint8_t* mac) {
    std::vector<BoardChange> changes;
    if (options.source == ChangeSource::Set) {
        BoardChange change;
        std::memcpy(change.mac, mac, kMacBytes);
        change.wanted = &options.wanted;
        changes.push_back(change);
    }
    for (const ApplyRow& row : options.rows) {
        BoardChange change;
        std::memcpy(change.mac, row.mac, kMacBytes);
        change.wanted = &row.wanted;
        change.row = &row;
        changes.push_back(change);
    }
    for (BoardChange& change : changes)
        std::memcpy(change.reported.mac, change.mac, kMacBytes);
    return changes;
}

// Discovery until every board to change has answered, or as -all's when one is missing.
void findBoards(Fleet* fleet, std::vector<BoardChange>& changes) {
    std::vector<uint64_t> keys;
    keys.reserve(changes.size());
    for (const BoardChange& change : changes)
        keys.push_back(macKey(change.mac));
    discoverListedBoards(fleet, keys);
    // Found, and whether discovery heard it from two addresses.
    std::unordered_map<uint64_t, bool> found;
    for (const BoardRecord& board : fleet->boards)
        found.emplace(macKey(board.mac), board.conflict);
    for (BoardChange& change : changes) {
        const auto at = found.find(macKey(change.mac));
        change.found = at != found.end();
        change.reported.conflict = change.found && at->second;
    }
}

// Sends the read requests of `masks` (one mask per board change), all boards together, and puts
// each reply into the board's `reported` record; a part whose reply does not come is unread.
void readBoards(Fleet* fleet, std::vector<BoardChange>& changes,
                const std::vector<uint8_t>& masks) {
    std::vector<Exchange> exchanges;
    std::vector<size_t> owners;
    for (size_t i = 0; i < changes.size(); ++i) {
        for (int t = 0; t < kReadTypes; ++t) {
            if ((masks[i] & 1u << t) == 0)
                continue;
            Exchange e;
            std::memcpy(e.mac, changes[i].mac, kMacBytes);
            e.requestType = static_cast<int8_t>(IP_INFO_GET_PKT + t);
            e.replyType = e.requestType;
            exchanges.push_back(e);
            owners.push_back(i);
        }
    }
    if (exchanges.empty())
        return;
    runExchanges(fleet, &exchanges);
    for (size_t k = 0; k < exchanges.size(); ++k) {
        BoardRecord& record = changes[owners[k]].reported;
        switch (exchanges[k].replyType) {
        case IP_INFO_GET_PKT:
            record.addressesRead = false;
            break;
        case NAME_GET_PKT:
            record.nameRead = false;
            break;
        default:
            record.domainRead = false;
            break;
        }
        takeReadReply(exchanges[k], &record);
    }
}

// Reads what each board found reports of the settings it is to take.
void readWantedSettings(Fleet* fleet, std::vector<BoardChange>& changes) {
    std::vector<uint8_t> masks(changes.size(), 0);
    for (size_t i = 0; i < changes.size(); ++i) {
        if (!changes[i].found)
            continue;
        for (size_t k = 0; k < kSettingKeys; ++k)
            if (changes[i].wanted->value[k])
                masks[i] |= readBit(static_cast<SettingKey>(k));
    }
    readBoards(fleet, changes, masks);
}

// Whether the planned change can give a board an address another board holds: it sets an IP
// address, or turns DHCP off so that the board takes up the address it stores.
bool touchesAddresses(const std::vector<BoardChange>& changes) {
    for (const BoardChange& change : changes) {
        if (!change.found || change.planned != PlanResult::Ready)
            continue;
        for (const SettingStep& step : change.plan.steps)
            if (step.send && (step.key == SettingKey::Ip || step.key == SettingKey::Dhcp))
                return true;
    }
    return false;
}

// Discovery in full rounds and the address settings of every board found that is not to be
// changed (those were read already), so that the guard sees every address in use.
void readWholeFleet(Fleet* fleet, const std::vector<BoardChange>& changes) {
    std::unordered_set<uint64_t> read;
    for (const BoardChange& change : changes)
        if (change.reported.addressesRead)
            read.insert(macKey(change.mac));
    fleet->boards.clear();
    discoverFleet(fleet);
    std::vector<Exchange> reads;
    for (const BoardRecord& board : fleet->boards) {
        if (read.count(macKey(board.mac)) != 0)
            continue;
        Exchange e;
        std::memcpy(e.mac, board.mac, kMacBytes);
        e.requestType = IP_INFO_GET_PKT;
        e.replyType = IP_INFO_GET_PKT;
        reads.push_back(e);
    }
    runExchanges(fleet, &reads);
    takeReadReplies(reads, &fleet->boards);
}

// The error findings the planned changes would add to the fleet: every board the run read (the
// whole fleet when the change touches addresses), before and after.
std::vector<Finding> findingsAdded(const Fleet& fleet, const std::vector<BoardChange>& changes,
                                   bool wholeFleet) {
    std::vector<BoardRecord> before;
    std::unordered_map<uint64_t, size_t> indexOf;
    if (wholeFleet)
        for (const BoardRecord& board : fleet.boards) {
            indexOf.emplace(macKey(board.mac), before.size());
            before.push_back(board);
        }
    for (const BoardChange& change : changes) {
        if (!change.found)
            continue;
        const auto [at, added] = indexOf.emplace(macKey(change.mac), before.size());
        if (added)
            before.push_back(change.reported);
        else
            before[at->second] = change.reported;
    }
    std::vector<BoardRecord> after = before;
    for (const BoardChange& change : changes)
        if (change.found && change.planned == PlanResult::Ready)
            applyPlannedValues(change.plan, after[indexOf.at(macKey(change.mac))]);
    return addedErrors(checkFleet(before), checkFleet(after));
}

// The fleet's records learn the conflicts that the reads of the boards to change found, so that
// the run's messages name them.
void markConflicts(Fleet* fleet, const std::vector<BoardChange>& changes) {
    std::unordered_set<uint64_t> conflicts;
    for (const BoardChange& change : changes)
        if (change.reported.conflict)
            conflicts.insert(macKey(change.mac));
    for (BoardRecord& board : fleet->boards)
        board.conflict = board.conflict || conflicts.count(macKey(board.mac)) != 0;
}

// "boardscout: the change adds error duplicate_ip 10.0.0.7 0090c2010b0c 0090c23a5e07"
void printAddedFindings(FILE* out, const std::vector<Finding>& added, bool dryRun) {
    for (const Finding& finding : added) {
        std::string line = dryRun ? "boardscout: the change would add " : "boardscout: the change adds ";
        appendFindingLine(line, finding);
        fwrite(line.data(), 1, line.size(), out);
    }
    fflush(out);
}

// Plans every board found. False with the refusal when a name or domain to change is refused.
bool planChanges(const ChangeOptions& options, std::vector<BoardChange>& changes,
                 std::string& refusal) {
    for (BoardChange& change : changes) {
        if (!change.found)
            continue;
        change.planned = change.row != nullptr
                             ? planApplyRow(*change.row, options.applyLabel, change.reported,
                                            change.plan, refusal)
                             : planBoard(*change.wanted, change.reported, change.plan, refusal);
        if (change.planned == PlanResult::Refused)
            return false;
    }
    return true;
}

// The result lines of one board, printed and flushed at once so that a log shows the run as it
// goes; `interrupted`: the run ends before the board is done. A board that took its change counts
// in the progress.
void printBoardDone(Fleet* fleet, FILE* out, const ChangeOptions& options, BoardChange& change,
                    ChangeTally& tally, bool interrupted) {
    kit::clearProgress(&fleet->progress.line);
    const bool apply = options.source == ChangeSource::Apply;
    BoardOutcome outcome = BoardOutcome::Failed;
    if (!change.found) {
        printBoardNotFound(out, change.mac);
        outcome = BoardOutcome::NotFound;
    } else if (change.planned != PlanResult::Ready) {
        printBoardUnread(out, change.mac);
    } else if (change.refused) {
        printBoardRefused(out, change.mac);
    } else {
        outcome = printBoardResult(out, apply ? change.mac : nullptr, change.plan,
                                   &change.reported, options.dryRun,
                                   apply ? ResultLines::ChangesOnly : ResultLines::All,
                                   interrupted ? &change.sent : nullptr);
    }
    tallyBoard(tally, outcome);
    change.done = true;
    fflush(out);
    if (outcome == BoardOutcome::Changed)
        ++fleet->progress.changed;
}

// Sends the set requests, reads the boards back after a wait (0.25 s, doubling each round) and
// sends again what a board does not report yet, up to settings.retries times. A setting whose
// read-back got no answer is not sent again: the board has stopped answering. A board's lines are
// printed as soon as nothing of it is pending. On an interrupt nothing more is sent; false then.
bool changeAndVerify(Fleet* fleet, const ChangeOptions& options, std::vector<BoardChange>& changes,
                     ChangeTally& tally, FILE* out) {
    std::vector<std::vector<size_t>> pending(changes.size()); // step indexes
    for (size_t i = 0; i < changes.size(); ++i) {
        BoardChange& change = changes[i];
        if (change.done)
            continue;
        change.sent.assign(change.plan.steps.size(), false);
        for (size_t s = 0; s < change.plan.steps.size(); ++s)
            if (change.plan.steps[s].send)
                pending[i].push_back(s);
        if (pending[i].empty())
            printBoardDone(fleet, out, options, change, tally, false);
    }
    for (int round = 1; round <= 1 + fleet->settings.retries; ++round) {
        std::vector<Exchange> sets;
        std::vector<std::pair<size_t, size_t>> owners; // change, step
        std::vector<uint8_t> masks(changes.size(), 0);
        for (size_t i = 0; i < changes.size(); ++i) {
            for (const size_t s : pending[i]) {
                const SettingStep& step = changes[i].plan.steps[s];
                Exchange e;
                std::memcpy(e.mac, changes[i].mac, kMacBytes);
                e.requestType = step.request.type;
                std::memcpy(e.data, step.request.payload.data(), sizeof e.data);
                sets.push_back(e);
                owners.emplace_back(i, s);
                masks[i] |= readBit(step.key);
            }
        }
        if (sets.empty())
            return true;
        runExchanges(fleet, &sets);
        for (size_t k = 0; k < sets.size(); ++k)
            if (sets[k].sends > 0)
                changes[owners[k].first].sent[owners[k].second] = true;
        if (kit::interruptSignal() != 0)
            return false;
        // Time for the boards to act on the requests; what arrived meanwhile answers nothing
        // that is asked next.
        if (!kit::sleepUnlessInterrupted(replyWaitMs(fleet->settings, round) / 1000.0))
            return false;
        netDiscardWaiting(fleet->sock, kDiscardLimit);
        readBoards(fleet, changes, masks);
        for (size_t i = 0; i < changes.size(); ++i) {
            if (pending[i].empty())
                continue;
            std::erase_if(pending[i], [&](size_t s) {
                return checkSetting(changes[i].plan.steps[s], changes[i].reported) !=
                       SettingCheck::Differs;
            });
            if (pending[i].empty() || round == 1 + fleet->settings.retries)
                printBoardDone(fleet, out, options, changes[i], tally, false);
        }
        if (kit::interruptSignal() != 0)
            return false;
    }
    return true;
}

// 130 after SIGINT, 143 after SIGTERM: the shell's status for a process ended by the signal.
int interruptedStatus() {
    return kExitInterruptedBase + kit::interruptSignal();
}

// runChangeMode's steps, in a fleet whose progress count is shown: each print takes the count away
// first.
int changeBoards(Fleet* fleetRecord, const ChangeOptions& options, const uint8_t* mac, FILE* out,
                 bool* changesSent) {
    Fleet& fleet = *fleetRecord;
    std::vector<BoardChange> changes = boardChanges(options, mac);
    findBoards(&fleet, changes);
    readWantedSettings(&fleet, changes);
    if (kit::interruptSignal() != 0)
        return interruptedStatus();
    std::string refusal;
    if (!planChanges(options, changes, refusal)) {
        kit::clearProgress(&fleet.progress.line);
        fprintf(out, "boardscout: %s\n", refusal.c_str());
        fflush(out);
        return kExitUsage;
    }
    const bool wholeFleet = touchesAddresses(changes);
    if (wholeFleet)
        readWholeFleet(&fleet, changes);
    if (kit::interruptSignal() != 0)
        return interruptedStatus();
    const std::vector<Finding> added = findingsAdded(fleet, changes, wholeFleet);
    kit::clearProgress(&fleet.progress.line);
    printAddedFindings(out, added, options.dryRun);
    if (!added.empty() && !options.force) {
        if (!options.dryRun) {
            fprintf(out, "boardscout: nothing was sent; -force sends it anyway\n");
            fflush(out);
            return kExitFindings;
        }
    }
    for (BoardChange& change : changes)
        change.refused = change.reported.conflict && !options.force;
    markConflicts(&fleet, changes);

    ChangeTally tally;
    // Boards that get no set request are done before the first one goes out.
    for (BoardChange& change : changes)
        if (!change.found || change.planned != PlanResult::Ready || change.refused ||
            options.dryRun)
            printBoardDone(&fleet, out, options, change, tally, false);
    const bool finished = options.dryRun || changeAndVerify(&fleet, options, changes, tally, out);
    for (const BoardChange& change : changes)
        if (std::find(change.sent.begin(), change.sent.end(), true) != change.sent.end())
            *changesSent = true;
    kit::clearProgress(&fleet.progress.line);
    if (!finished)
        for (BoardChange& change : changes)
            if (!change.done)
                printBoardDone(&fleet, out, options, change, tally, true);
    const bool apply = options.source == ChangeSource::Apply;
    if (apply)
        printChangeSummary(out, tally, options.dryRun, !finished);
    printFleetTrouble(out, fleet);
    fflush(out);
    if (!finished)
        return interruptedStatus();
    if (!added.empty() && !options.force)
        return kExitFindings; // a dry run of a change that would be refused
    if (!apply && tally.notFound > 0)
        return kExitNoAddress;
    return tally.failed + tally.notFound > 0 ? kExitIncomplete : kExitSuccess;
}

} // namespace

bool loadApplyFile(ChangeOptions* options, FILE* in, std::string& problem) {
    if (std::strcmp(options->applyPath, "-") == 0)
        setBinaryInput(in);
    std::string bytes;
    return readApplyFile(options->applyPath, in, bytes, problem) &&
           parseApplyFile(bytes, options->applyLabel, options->rows, problem);
}

int runChangeMode(const ChangeOptions& options, const FleetOptions& fleetOptions, int sock,
                  const NetAddress& destination, const uint8_t* mac, FILE* out,
                  bool* changesSent) {
    *changesSent = false;
    // An interrupt ends the run between requests, so that it can name what it sent (and take
    // the progress count away).
    kit::installInterruptHandlers();
    FleetSettings settings;
    settings.rate = fleetOptions.rate;
    settings.retries = fleetOptions.retries;
    Fleet fleet;
    openFleet(&fleet, sock, destination, settings);
    startFleetProgress(&fleet, fleetOptions, !options.dryRun);
    const int status = changeBoards(&fleet, options, mac, out, changesSent);
    kit::clearProgress(&fleet.progress.line);
    return status;
}

} // namespace boardscout
