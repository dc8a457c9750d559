#include "fleet/fleet.h"

#include "common/interrupt.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <deque>
#include <optional>
#include <queue>
#include <unordered_map>
#include <unordered_set>

namespace boardscout {

namespace {

// Datagrams taken in one go before the loop looks at the clock again, so that a flood cannot
// hold back the paced sends.
constexpr int kBatch = 64;
// Room for any UDP datagram a host sends on an ordinary network, so that Linux and Windows see
// the same first 96 bytes of a long one.
constexpr size_t kReceiveBytes = 2048;
// Discovery goes on until fewer boards than this are likely to be still unseen.
constexpr double kUnseenBoardsAccepted = 0.01;
// The longest wait for datagrams before the engine looks for an interrupt again: a signal that
// comes just before a wait, or a Windows console event (which does not end a wait), is seen soon.
constexpr int kInterruptCheckMs = 200;

uint64_t replyKey(const uint8_t* mac, int type) {
    return macKey(mac) << 8 | static_cast<uint8_t>(type);
}

int millisecondsUntil(FleetClock::time_point when, FleetClock::time_point now) {
    if (when <= now)
        return 0;
    // Rounded up, so that a wait never ends just before its moment and spins.
    const auto micro = std::chrono::duration_cast<std::chrono::microseconds>(when - now).count();
    return static_cast<int>(std::min<long long>((micro + 999) / 1000, 60000));
}

void sendPacket(Fleet* fleet, const ConfigPacket& packet) {
    ++fleet->counts.sent;
    if (netSendTo(fleet->sock, &packet, sizeof packet, fleet->destination) < 0) {
        if (fleet->counts.sendErrors++ == 0)
            fleet->counts.firstSendError = netLastErrorText();
    }
}

// Waits until `deadline` at the latest for datagrams and takes up to kBatch of them; returns how
// many. Datagrams from another port than 9999 are counted and left out.
int receiveBatch(Fleet* fleet, FleetClock::time_point deadline, Received* batch) {
    int count = 0;
    int timeoutMs = std::min(millisecondsUntil(deadline, FleetClock::now()), kInterruptCheckMs);
    for (int attempt = 0; attempt < kBatch; ++attempt) {
        const int ready = netWaitReadable(fleet->sock, timeoutMs);
        if (ready <= 0) {
            if (ready < 0)
                ++fleet->counts.receiveErrors;
            break;
        }
        timeoutMs = 0;
        uint8_t bytes[kReceiveBytes];
        NetAddress from{};
        NetReceiveFailure failure{};
        const int length = netReceiveFrom(fleet->sock, bytes, sizeof bytes, &from, &failure);
        if (length < 0) {
            ++fleet->counts.receiveErrors;
            continue;
        }
        if (from.port != CONFIG_PORT) {
            ++fleet->counts.misdirected;
            continue;
        }
        Received& r = batch[count++];
        std::memset(&r.packet, 0, sizeof r.packet);
        std::memcpy(&r.packet, bytes, std::min<size_t>(size_t(length), sizeof r.packet));
        r.length = size_t(length);
        r.from = from;
    }
    return count;
}

// Sends one request as soon as the pace allows, taking whatever arrives meanwhile as strays.
// False, with nothing sent, when an interrupt comes first.
bool sendPaced(Fleet* fleet, const ConfigPacket& packet) {
    Received batch[kBatch];
    for (;;) {
        if (kit::interruptSignal() != 0)
            return false;
        const FleetClock::time_point now = FleetClock::now();
        if (takeToken(&fleet->pacer, now))
            break;
        fleet->counts.strays +=
            static_cast<uint64_t>(receiveBatch(fleet, nextTokenAt(fleet->pacer, now), batch));
    }
    sendPacket(fleet, packet);
    return true;
}

bool progressKept(const Fleet& fleet) {
    return fleet.progress.line.to != nullptr;
}

// The discovery's bookkeeping: each board known, and the round it last answered.
struct Discovery {
    std::unordered_map<uint64_t, size_t> boardByMac;
    std::vector<int> lastRound;
    std::vector<std::array<uint8_t, 4>> sender; // where each board's first answer came from
    uint64_t knownAsked = 0;  // over rounds 2 on: boards known before a round began
    uint64_t knownMissed = 0; // of them, those that did not answer that round
};

// Takes one MAC reply in round `round`; true when it is a new board. A board whose answers come
// from two addresses is marked a conflict.
bool takeMacReply(Fleet* fleet, Discovery* d, const Received& received, int round) {
    const ConfigPacket& reply = received.packet;
    const auto found = d->boardByMac.find(macKey(reply.mac_addr));
    if (found != d->boardByMac.end()) {
        if (d->lastRound[found->second] == round)
            ++fleet->counts.duplicates;
        d->lastRound[found->second] = round;
        BoardRecord& board = fleet->boards[found->second];
        if (!board.conflict && std::memcmp(d->sender[found->second].data(), received.from.ip, 4) != 0) {
            board.conflict = true;
            ++fleet->counts.conflicts;
        }
        return false;
    }
    if (fleet->boards.size() >= fleet->settings.maxBoards) {
        fleet->counts.boardsLeftOut = true;
        return false;
    }
    d->boardByMac.emplace(macKey(reply.mac_addr), fleet->boards.size());
    d->lastRound.push_back(round);
    d->sender.push_back({received.from.ip[0], received.from.ip[1], received.from.ip[2],
                         received.from.ip[3]});
    BoardRecord board;
    std::memcpy(board.mac, reply.mac_addr, kMacBytes);
    fleet->boards.push_back(board);
    if (progressKept(*fleet))
        fleet->progress.found.insert(macKey(reply.mac_addr));
    return true;
}

// How many boards probably have not answered any of `rounds` rounds, from the share of known
// boards that missed a round.
double unseenBoards(const Discovery& d, size_t known, int rounds) {
    if (d.knownAsked == 0)
        return 0;
    const double missShare = double(d.knownMissed) / double(d.knownAsked);
    const double allMissed = std::pow(missShare, rounds);
    if (allMissed >= 1)
        return double(known) + 1;
    return double(known) * allMissed / (1 - allMissed);
}

int discoveryWaitMs(const FleetSettings& settings, int round) {
    long long wait = settings.discoveryFirstWaitMs;
    for (int r = 1; r < round && wait < settings.discoveryLongestWaitMs; ++r)
        wait *= 2;
    return static_cast<int>(std::min<long long>(wait, settings.discoveryLongestWaitMs));
}

bool macLess(const BoardRecord& a, const BoardRecord& b) {
    return std::memcmp(a.mac, b.mac, kMacBytes) < 0;
}

} // namespace

double pacerBurst(int rate) {
    return std::max(4.0, rate / 50.0);
}

Pacer startPacer(int rate, FleetClock::time_point now) {
    Pacer pacer;
    pacer.rate = std::max(1, rate);
    pacer.burst = pacerBurst(rate);
    pacer.tokens = pacer.burst;
    pacer.refilled = now;
    return pacer;
}

static void refill(Pacer* pacer, FleetClock::time_point now) {
    if (now <= pacer->refilled)
        return;
    const double seconds = std::chrono::duration<double>(now - pacer->refilled).count();
    pacer->tokens = std::min(pacer->burst, pacer->tokens + seconds * pacer->rate);
    pacer->refilled = now;
}

bool takeToken(Pacer* pacer, FleetClock::time_point now) {
    refill(pacer, now);
    if (pacer->tokens < 1)
        return false;
    pacer->tokens -= 1;
    return true;
}

FleetClock::time_point nextTokenAt(const Pacer& pacer, FleetClock::time_point now) {
    Pacer p = pacer;
    refill(&p, now);
    if (p.tokens >= 1)
        return now;
    const double seconds = (1 - p.tokens) / p.rate;
    return now +
           std::chrono::duration_cast<FleetClock::duration>(std::chrono::duration<double>(seconds));
}

void openFleet(Fleet* fleet, int sock, const NetAddress& destination,
               const FleetSettings& settings) {
    fleet->sock = sock;
    fleet->destination = destination;
    fleet->settings = settings;
    fleet->pacer = startPacer(settings.rate, FleetClock::now());
    fleet->boards.clear();
    fleet->counts = FleetCounts{};
    fleet->counts.receiveBufferBytes = netSetReceiveBuffer(sock, settings.receiveBufferBytes);
}

ConfigPacket discoveryPacket() {
    ConfigPacket packet{};
    putSignature(&packet);
    packet.type = DISCOVMAC_PKT;
    return packet;
}

ConfigPacket requestPacket(const Exchange& exchange) {
    ConfigPacket packet{};
    signRequest(&packet, exchange.mac, exchange.requestType, exchange.data, sizeof exchange.data);
    return packet;
}

int replyWaitMs(const FleetSettings& settings, int sends) {
    long long wait = settings.firstReplyWaitMs;
    for (int s = 1; s < sends && wait < settings.longestReplyWaitMs; ++s)
        wait *= 2;
    return static_cast<int>(std::min<long long>(wait, settings.longestReplyWaitMs));
}

// Discovery in rounds; with `listed`, it ends as soon as each of those boards has answered.
static void discover(Fleet* fleet, const std::unordered_set<uint64_t>* listed) {
    const FleetSettings& settings = fleet->settings;
    Discovery d;
    Received batch[kBatch];
    size_t listedUnseen = listed != nullptr ? listed->size() : 0;
    for (int round = 1; round <= settings.discoveryMaxRounds; ++round) {
        const size_t knownBefore = fleet->boards.size();
        if (!sendPaced(fleet, discoveryPacket()))
            return;
        fleet->counts.discoveryRounds = round;
        size_t found = 0;
        const FleetClock::time_point end =
            FleetClock::now() + std::chrono::milliseconds(discoveryWaitMs(settings, round));
        while (FleetClock::now() < end) {
            if (kit::interruptSignal() != 0)
                return;
            showFleetProgress(fleet);
            const int count = receiveBatch(fleet, end, batch);
            for (int i = 0; i < count; ++i) {
                if (batch[i].packet.type != MAC_PKT) {
                    ++fleet->counts.strays;
                    continue;
                }
                ++fleet->counts.accepted;
                if (!takeMacReply(fleet, &d, batch[i], round))
                    continue;
                ++found;
                if (listed != nullptr && listed->count(macKey(batch[i].packet.mac_addr)) != 0 &&
                    --listedUnseen == 0)
                    return;
            }
        }
        if (round > 1) {
            d.knownAsked += knownBefore;
            for (size_t b = 0; b < knownBefore; ++b)
                d.knownMissed += d.lastRound[b] == round ? 0 : 1;
        }
        if (round >= settings.discoveryMinRounds && found == 0 &&
            unseenBoards(d, fleet->boards.size(), round) < kUnseenBoardsAccepted)
            break;
    }
}

size_t discoverFleet(Fleet* fleet) {
    discover(fleet, nullptr);
    std::sort(fleet->boards.begin(), fleet->boards.end(), macLess);
    return fleet->boards.size();
}

size_t discoverListedBoards(Fleet* fleet, const std::vector<uint64_t>& macKeys) {
    const std::unordered_set<uint64_t> listed(macKeys.begin(), macKeys.end());
    if (!listed.empty())
        discover(fleet, &listed);
    std::erase_if(fleet->boards, [&listed](const BoardRecord& board) {
        return listed.count(macKey(board.mac)) == 0;
    });
    std::sort(fleet->boards.begin(), fleet->boards.end(), macLess);
    return fleet->boards.size();
}

void keepOnlyBoard(Fleet* fleet, const uint8_t* mac) {
    std::erase_if(fleet->boards, [mac](const BoardRecord& board) {
        return std::memcmp(board.mac, mac, kMacBytes) != 0;
    });
}

ReplyIndex indexReplies(const std::vector<Exchange>& exchanges) {
    ReplyIndex index;
    for (size_t i = 0; i < exchanges.size(); ++i)
        if (exchanges[i].replyType != kNoReply)
            index.entries.emplace_back(replyKey(exchanges[i].mac, exchanges[i].replyType),
                                       uint32_t(i));
    std::stable_sort(index.entries.begin(), index.entries.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    return index;
}

long findExchange(const ReplyIndex& index, const ConfigPacket& reply) {
    const uint64_t key = replyKey(reply.mac_addr, reply.type);
    const auto& entries = index.entries;
    const auto at = std::lower_bound(entries.begin(), entries.end(), key,
                                     [](const auto& entry, uint64_t k) { return entry.first < k; });
    return at != entries.end() && at->first == key ? long(at->second) : -1;
}

ReplyMatch matchReply(const ReplyIndex& index, std::vector<Exchange>& exchanges,
                      const Received& received, FleetCounts* counts) {
    const ConfigPacket& reply = received.packet;
    const long i = findExchange(index, reply);
    if (i < 0) {
        ++counts->strays;
        return ReplyMatch::Stray;
    }
    Exchange& e = exchanges[size_t(i)];
    if (received.length < kPacketBytes) {
        ++counts->shortReplies;
        return ReplyMatch::Short;
    }
    if (e.state == ExchangeState::Answered) {
        if (std::memcmp(e.replyFrom, received.from.ip, sizeof e.replyFrom) != 0 ||
            std::memcmp(e.reply, reply.payload, sizeof e.reply) != 0) {
            e.conflict = true;
            ++counts->conflicts;
            return ReplyMatch::Conflict;
        }
        ++counts->duplicates;
        return ReplyMatch::Duplicate;
    }
    if (e.sends == 0) { // an answer to nothing this run sent
        ++counts->strays;
        return ReplyMatch::Stray;
    }
    const bool wasWaiting = e.state == ExchangeState::Waiting;
    std::memcpy(e.reply, reply.payload, sizeof e.reply);
    std::memcpy(e.replyFrom, received.from.ip, sizeof e.replyFrom);
    e.state = ExchangeState::Answered;
    ++counts->accepted;
    return wasWaiting ? ReplyMatch::Answered : ReplyMatch::AnsweredLate;
}

namespace {

// When an exchange's wait runs out: resend it, or give up on it.
struct Deadline {
    FleetClock::time_point when;
    uint32_t exchange;
    bool operator>(const Deadline& other) const { return when > other.when; }
};

// One run of exchanges: what is still to be sent for the first time, what is to be sent again,
// and when each request sent gives up waiting for its reply.
struct ExchangeRun {
    std::vector<Exchange>& all;
    ReplyIndex index;
    std::priority_queue<Deadline, std::vector<Deadline>, std::greater<>> deadlines{};
    std::deque<uint32_t> resends{}; // sent before, waited in vain, to be sent again
    size_t nextNew = 0;             // the first exchange not looked at for its first send
    size_t open = 0;                // exchanges still Waiting
    // For the progress count only: per board (macKey), its read requests still waiting.
    std::unordered_map<uint64_t, uint32_t> readsOpen{};

    bool somethingToSend() const { return !resends.empty() || nextNew < all.size(); }
};

enum class Settled { Answered, GivenUp, Sent };

// One exchange of the run no longer waits. A board whose read requests have all been answered
// counts as read; one given up never does in this run.
void settleExchange(Fleet* fleet, ExchangeRun& run, const uint8_t* mac, Settled how) {
    --run.open;
    if (how == Settled::Sent || run.readsOpen.empty())
        return;
    const auto at = run.readsOpen.find(macKey(mac));
    if (at == run.readsOpen.end())
        return;
    if (how == Settled::Answered && --at->second > 0)
        return;
    if (how == Settled::Answered)
        fleet->progress.read.insert(at->first);
    run.readsOpen.erase(at);
}

// Deadlines and retries: each request whose wait for a reply ran out by `now` is queued to be
// sent again, or given up (Unanswered) once it was sent 1 + retries times.
void expireDeadlines(Fleet* fleet, ExchangeRun& run, FleetClock::time_point now) {
    while (!run.deadlines.empty() && run.deadlines.top().when <= now) {
        const uint32_t i = run.deadlines.top().exchange;
        run.deadlines.pop();
        Exchange& e = run.all[i];
        if (e.state != ExchangeState::Waiting)
            continue;
        if (e.sends > fleet->settings.retries) {
            e.state = ExchangeState::Unanswered;
            settleExchange(fleet, run, e.mac, Settled::GivenUp);
        } else {
            run.resends.push_back(i);
        }
    }
}

// Sending: one request, and the deadline of its reply (a request without reply is done once
// sent).
void sendExchange(Fleet* fleet, ExchangeRun& run, uint32_t i, FleetClock::time_point now) {
    Exchange& e = run.all[i];
    sendPacket(fleet, requestPacket(e));
    ++e.sends;
    if (e.replyType == kNoReply) {
        e.state = ExchangeState::Answered;
        settleExchange(fleet, run, e.mac, Settled::Sent);
        return;
    }
    const auto wait = std::chrono::milliseconds(replyWaitMs(fleet->settings, e.sends));
    run.deadlines.push({now + wait, i});
}

// Pacing: sends what is due, resends first (they have waited longest), while the pacer has
// tokens at `now`.
void sendDue(Fleet* fleet, ExchangeRun& run, FleetClock::time_point now) {
    for (;;) {
        // An exchange that came in settled is not sent and takes no token.
        while (run.nextNew < run.all.size() && run.all[run.nextNew].state != ExchangeState::Waiting)
            ++run.nextNew;
        if (!run.somethingToSend() || !takeToken(&fleet->pacer, now))
            return;
        uint32_t i;
        if (!run.resends.empty()) {
            i = run.resends.front();
            run.resends.pop_front();
            ++fleet->counts.resent;
        } else {
            i = uint32_t(run.nextNew++);
        }
        sendExchange(fleet, run, i, now);
    }
}

// The moment to look at deadlines and the pacer again: the next deadline, or the next token when
// something waits to be sent, at most a minute away.
FleetClock::time_point nextWakeUp(const Fleet& fleet, const ExchangeRun& run,
                                  FleetClock::time_point now) {
    FleetClock::time_point wakeUp = now + std::chrono::seconds(60);
    if (!run.deadlines.empty())
        wakeUp = std::min(wakeUp, run.deadlines.top().when);
    if (run.somethingToSend())
        wakeUp = std::min(wakeUp, nextTokenAt(fleet.pacer, now));
    return wakeUp;
}

// Matching replies: takes what arrives until `wakeUp`.
void receiveReplies(Fleet* fleet, ExchangeRun& run, FleetClock::time_point wakeUp) {
    Received batch[kBatch];
    const int count = receiveBatch(fleet, wakeUp, batch);
    for (int r = 0; r < count; ++r)
        if (matchReply(run.index, run.all, batch[r], &fleet->counts) == ReplyMatch::Answered)
            settleExchange(fleet, run, batch[r].packet.mac_addr, Settled::Answered);
}

// Marks every exchange of a MAC address whose replies in this run came from two addresses.
void markSplitSenders(std::vector<Exchange>& exchanges, FleetCounts* counts) {
    std::unordered_map<uint64_t, const uint8_t*> firstSender;
    std::unordered_set<uint64_t> split;
    for (const Exchange& e : exchanges) {
        if (e.state != ExchangeState::Answered || e.replyType == kNoReply)
            continue;
        const auto [at, added] = firstSender.emplace(macKey(e.mac), e.replyFrom);
        if (!added && std::memcmp(at->second, e.replyFrom, sizeof e.replyFrom) != 0 &&
            split.insert(macKey(e.mac)).second)
            ++counts->conflicts;
    }
    for (Exchange& e : exchanges)
        if (split.count(macKey(e.mac)) != 0)
            e.conflict = true;
}

// How long a run that waited for replies goes on listening once each has come, so that a second
// device's answer to the last request is not missed.
constexpr auto kSecondAnswerWait = std::chrono::milliseconds(20);

} // namespace

void showFleetProgress(Fleet* fleet) {
    const FleetProgress& p = fleet->progress;
    if (!kit::progressDue(p.line))
        return;
    std::string text = "boardscout: boards found: " + std::to_string(p.found.size()) +
                       ", read: " + std::to_string(p.read.size());
    if (p.changing)
        text += ", changed: " + std::to_string(p.changed);
    kit::showProgress(&fleet->progress.line, text);
}

void runExchanges(Fleet* fleet, std::vector<Exchange>* exchanges) {
    ExchangeRun run{*exchanges, indexReplies(*exchanges)};
    for (const Exchange& e : run.all) {
        if (e.state != ExchangeState::Waiting)
            continue;
        ++run.open;
        if (progressKept(*fleet) && e.replyType != kNoReply)
            ++run.readsOpen[macKey(e.mac)];
    }
    // After an interrupt nothing more is sent, and the requests in flight get the grace.
    std::optional<FleetClock::time_point> stopAt;
    while (run.open > 0) {
        const FleetClock::time_point now = FleetClock::now();
        if (!stopAt && kit::interruptSignal() != 0)
            stopAt = now + std::chrono::milliseconds(fleet->settings.interruptGraceMs);
        if (stopAt && now >= *stopAt) {
            for (Exchange& e : run.all)
                if (e.state == ExchangeState::Waiting)
                    e.state = ExchangeState::Unanswered;
            break;
        }
        expireDeadlines(fleet, run, now);
        showFleetProgress(fleet);
        if (!stopAt)
            sendDue(fleet, run, now);
        if (run.open == 0)
            break;
        const FleetClock::time_point wakeUp = nextWakeUp(*fleet, run, now);
        receiveReplies(fleet, run, stopAt ? std::min(wakeUp, *stopAt) : wakeUp);
    }
    if (!run.index.entries.empty()) {
        receiveReplies(fleet, run, FleetClock::now() + kSecondAnswerWait);
        markSplitSenders(run.all, &fleet->counts);
    }
}

std::vector<Exchange> readExchanges(const std::vector<BoardRecord>& boards) {
    static const int8_t kReads[] = {IP_INFO_GET_PKT, NAME_GET_PKT, DOMAIN_GET_PKT};
    std::vector<Exchange> exchanges;
    exchanges.reserve(boards.size() * 3);
    for (const BoardRecord& board : boards)
        for (int8_t type : kReads) {
            Exchange e;
            std::memcpy(e.mac, board.mac, kMacBytes);
            e.requestType = type;
            e.replyType = type;
            exchanges.push_back(e);
        }
    return exchanges;
}

void takeAddressReply(const uint8_t* payload, BoardRecord* board) {
    std::memcpy(board->ip, payload + 0, 4);
    std::memcpy(board->netmask, payload + 4, 4);
    board->dhcp = payload[8];
    std::memcpy(board->gateway, payload + 9, 4);
    std::memcpy(board->dns, payload + 13, 4);
    board->security = payload[17];
    board->addressesRead = true;
}

static std::string textBeforeNul(const uint8_t* field, size_t size) {
    const auto* text = reinterpret_cast<const char*>(field);
    return std::string(text, strnlen(text, size));
}

void takeNameReply(const uint8_t* payload, BoardRecord* board) {
    board->name = textBeforeNul(payload, kNameFieldBytes);
    board->nameRead = true;
}

void takeDomainReply(const uint8_t* payload, BoardRecord* board) {
    board->domain = textBeforeNul(payload, kDomainFieldBytes);
    board->domainRead = true;
}

void takeReadReply(const Exchange& exchange, BoardRecord* board) {
    if (exchange.state != ExchangeState::Answered)
        return;
    board->conflict = board->conflict || exchange.conflict;
    switch (exchange.replyType) {
    case IP_INFO_GET_PKT:
        takeAddressReply(exchange.reply, board);
        break;
    case NAME_GET_PKT:
        takeNameReply(exchange.reply, board);
        break;
    case DOMAIN_GET_PKT:
        takeDomainReply(exchange.reply, board);
        break;
    }
}

void takeReadReplies(const std::vector<Exchange>& exchanges, std::vector<BoardRecord>* boards) {
    std::unordered_map<uint64_t, size_t> boardByMac;
    for (size_t b = 0; b < boards->size(); ++b)
        boardByMac.emplace(macKey((*boards)[b].mac), b);
    for (const Exchange& e : exchanges) {
        const auto found = boardByMac.find(macKey(e.mac));
        if (found != boardByMac.end())
            takeReadReply(e, &(*boards)[found->second]);
    }
}

void readFleetConfiguration(Fleet* fleet) {
    std::vector<Exchange> exchanges = readExchanges(fleet->boards);
    runExchanges(fleet, &exchanges);
    takeReadReplies(exchanges, &fleet->boards);
}

size_t incompleteBoards(const Fleet& fleet) {
    return static_cast<size_t>(std::count_if(fleet.boards.begin(), fleet.boards.end(),
                                             [](const BoardRecord& b) { return !b.complete(); }));
}

} // namespace boardscout
