#include "fleet/change_mode.h"

#include <cstring>
#include <unordered_set>

#include "exit_status.h"
#include "fleet/fleet.h"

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
    PlanResult planned = PlanResult::Unread;
    BoardPlan plan;
    BoardRecord reported; // what the board reported last: before the change, then read back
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
    std::unordered_set<uint64_t> found;
    for (const BoardRecord& board : fleet->boards)
        found.insert(macKey(board.mac));
    for (BoardChange& change : changes)
        change.found = found.count(macKey(change.mac)) != 0;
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

// Sends the set requests, reads the boards back after a wait (0.25 s, doubling each round) and
// sends again what a board does not report yet, up to settings.retries times. A setting whose
// read-back got no answer is not sent again: the board has stopped answering.
void changeAndVerify(Fleet* fleet, std::vector<BoardChange>& changes) {
    std::vector<std::vector<const SettingStep*>> pending(changes.size());
    for (size_t i = 0; i < changes.size(); ++i) {
        if (!changes[i].found || changes[i].planned != PlanResult::Ready)
            continue;
        for (const SettingStep& step : changes[i].plan.steps)
            if (step.send)
                pending[i].push_back(&step);
    }
    for (int round = 1; round <= 1 + fleet->settings.retries; ++round) {
        std::vector<Exchange> sets;
        std::vector<uint8_t> masks(changes.size(), 0);
        for (size_t i = 0; i < changes.size(); ++i) {
            for (const SettingStep* step : pending[i]) {
                Exchange e;
                std::memcpy(e.mac, changes[i].mac, kMacBytes);
                e.requestType = step->request.type;
                std::memcpy(e.data, step->request.payload.data(), sizeof e.data);
                sets.push_back(e);
                masks[i] |= readBit(step->key);
            }
        }
        if (sets.empty())
            return;
        runExchanges(fleet, &sets);
        // Time for the boards to act on the requests; what arrived meanwhile answers nothing
        // that is asked next.
        sleepMilliseconds(static_cast<unsigned>(replyWaitMs(fleet->settings, round)));
        netDiscardWaiting(fleet->sock, kDiscardLimit);
        readBoards(fleet, changes, masks);
        for (size_t i = 0; i < changes.size(); ++i)
            std::erase_if(pending[i], [&](const SettingStep* step) {
                return checkSetting(*step, changes[i].reported) != SettingCheck::Differs;
            });
    }
}

// The result lines, the -apply summary, and the exit status.
int printResults(FILE* out, const ChangeOptions& options, const std::vector<BoardChange>& changes) {
    const bool apply = options.source == ChangeSource::Apply;
    ChangeTally tally;
    for (const BoardChange& change : changes) {
        BoardOutcome outcome = BoardOutcome::Failed;
        if (!change.found) {
            printBoardNotFound(out, change.mac);
            outcome = BoardOutcome::NotFound;
        } else if (change.planned != PlanResult::Ready) {
            printBoardUnread(out, change.mac);
        } else {
            outcome = printBoardResult(out, apply ? change.mac : nullptr, change.plan,
                                       &change.reported, options.dryRun,
                                       apply ? ResultLines::ChangesOnly : ResultLines::All);
        }
        tallyBoard(tally, outcome);
    }
    if (apply)
        printChangeSummary(out, tally, options.dryRun);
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
                  const NetAddress& destination, const uint8_t* mac, FILE* out) {
    FleetSettings settings;
    settings.rate = fleetOptions.rate;
    settings.retries = fleetOptions.retries;
    Fleet fleet;
    openFleet(&fleet, sock, destination, settings);
    std::vector<BoardChange> changes = boardChanges(options, mac);
    findBoards(&fleet, changes);
    readWantedSettings(&fleet, changes);
    std::string refusal;
    if (!planChanges(options, changes, refusal)) {
        fprintf(out, "boardscout: %s\n", refusal.c_str());
        fflush(out);
        return kExitUsage;
    }
    if (!options.dryRun)
        changeAndVerify(&fleet, changes);
    const int status = printResults(out, options, changes);
    printFleetTrouble(out, fleet);
    fflush(out);
    return status;
}

} // namespace boardscout
