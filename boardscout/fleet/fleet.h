// The fleet engine: finds every board on the network and exchanges requests with all of them at
// once, paced so that no board is flooded, each reply matched to its request by MAC address and
// type, and each request without an answer sent again after a growing wait.
//
// All its state lives in one record, `Fleet`, that the caller owns and passes to every function;
// it uses the socket it is given and nothing of the seed modes' program-wide records.
//
// A run of requests is a list of `Exchange` records: reads now (address settings, name, domain of
// each board); a change of settings is a run of set requests (which no board answers) followed by
// a run of reads that shows what the boards took.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/progress_line.h"
#include "settings/board_record.h"
#include "wire/datagram.h"
#include "wire/net_platform.h"

namespace boardscout {

using FleetClock = std::chrono::steady_clock;

// A token bucket: at most `rate` requests a second, and never more than `burst` at once.
struct Pacer {
    double rate = 200;
    double burst = 4;
    double tokens = 0;
    FleetClock::time_point refilled{};
};

// The burst allowed at `rate`: four, or what 20 ms bring at high rates, so that a sender woken by
// a system timer that ticks every 15.6 ms (Windows) still keeps up the rate asked for.
double pacerBurst(int rate);
// A pacer with a full bucket at `now`.
Pacer startPacer(int rate, FleetClock::time_point now);
// Takes one token if there is one at `now`.
bool takeToken(Pacer* pacer, FleetClock::time_point now);
// When the next token is there (`now` when one is there already).
FleetClock::time_point nextTokenAt(const Pacer& pacer, FleetClock::time_point now);

struct FleetSettings {
    int rate = 200;  // requests a second, all boards together (every board sees every one)
    int retries = 4; // times a request without an accepted reply is sent again
    int firstReplyWaitMs = 250; // wait for a reply after the first send; doubles with each resend
    int longestReplyWaitMs = 2000;
    int discoveryMinRounds = 3;
    int discoveryMaxRounds = 8;
    int discoveryFirstWaitMs = 250; // the first round's wait; doubles each round up to the longest
    int discoveryLongestWaitMs = 1000;
    size_t maxBoards = 16384;
    int receiveBufferBytes = 4 << 20; // asked of the system; see openFleet
    // How long the requests in flight may still be answered once an interrupt arrived: a change
    // lets its reads in flight say what the boards took; a reading that is thrown away needs none.
    int interruptGraceMs = 1000;
};

// What a run met, for messages and the benchmark.
struct FleetCounts {
    uint64_t sent = 0;   // requests sent, discovery included
    uint64_t resent = 0; // of them, sent again for want of a reply
    uint64_t sendErrors = 0;
    uint64_t accepted = 0;    // replies taken
    uint64_t duplicates = 0;  // replies to requests already answered
    uint64_t strays = 0;      // replies from a board not discovered or to nothing asked
    uint64_t shortReplies = 0; // replies shorter than a whole datagram, taken as no answer
    uint64_t conflicts = 0;   // replies that showed two devices answering for one MAC address
    uint64_t misdirected = 0; // datagrams from another port than 9999
    uint64_t receiveErrors = 0;
    int discoveryRounds = 0;
    bool boardsLeftOut = false; // more boards answered than settings.maxBoards
    int receiveBufferBytes = 0; // the receive buffer the system granted
    std::string firstSendError;
};

// The count a long run shows on a terminal as it goes: boards found, boards read, boards changed.
// Each board counts once, however often the run asks it (a change reads its boards again). Kept
// only while `line` is active, so that a run without it pays nothing.
struct FleetProgress {
    kit::ProgressLine line;
    bool changing = false; // the count of boards changed is shown
    std::unordered_set<uint64_t> found; // MAC keys (macKey)
    std::unordered_set<uint64_t> read;  // every read request of a run of the board answered
    size_t changed = 0;
};

struct Fleet {
    int sock = -1;
    NetAddress destination{};
    FleetSettings settings;
    Pacer pacer;
    std::vector<BoardRecord> boards; // after discovery: one per board, sorted by MAC address
    FleetCounts counts;
    FleetProgress progress;
};

// Redraws the progress count, at most every kit::kProgressInterval:
// "boardscout: boards found: 200, read: 143, changed: 57".
void showFleetProgress(Fleet* fleet);

// Takes `sock` (a UDP socket that may broadcast) and enlarges its receive buffer, so that the
// replies of thousands of boards to one discovery request are not dropped before they are read.
void openFleet(Fleet* fleet, int sock, const NetAddress& destination,
               const FleetSettings& settings);

// Discovery in rounds: each round broadcasts one discovery request and collects the answers for
// a wait that grows from round to round. At least discoveryMinRounds; more while a round brings
// new boards or the share of known boards that missed a round leaves doubt that every board has
// answered once; at most discoveryMaxRounds. A board that answers several times is kept once.
// An interrupt (kit::interruptSignal) ends it at once. Fills fleet->boards, sorted by MAC
// address; returns their count.
size_t discoverFleet(Fleet* fleet);

// Discovery for the boards with these MAC addresses (macKey) only: as discoverFleet, but it ends as
// soon as every one of them has answered, and keeps only them. Returns how many were found.
size_t discoverListedBoards(Fleet* fleet, const std::vector<uint64_t>& macKeys);

// Keeps only the board with this MAC address (none when it was not found).
void keepOnlyBoard(Fleet* fleet, const uint8_t* mac);

// How long an exchange waits for its reply after its `sends`th send: settings.firstReplyWaitMs,
// doubling with each send up to settings.longestReplyWaitMs.
int replyWaitMs(const FleetSettings& settings, int sends);

inline constexpr int kNoReply = -1;

enum class ExchangeState : uint8_t {
    Waiting,    // not sent yet, or sent and waiting for its reply
    Answered,   // a reply was accepted (or, for a request without reply, it was sent)
    Unanswered, // sent 1 + retries times without an accepted reply
};

// One request to one board and the reply it waits for.
struct Exchange {
    uint8_t mac[kMacBytes] = {};
    int8_t requestType = 0;
    int replyType = kNoReply;         // the type of the reply that answers it, or kNoReply
    uint8_t data[kPayloadBytes] = {}; // the request's data; the rest of the payload is zero
    uint8_t sends = 0;                // times sent
    ExchangeState state = ExchangeState::Waiting;
    uint8_t reply[kPayloadBytes] = {}; // the payload of the accepted reply
    uint8_t replyFrom[4] = {};         // the IPv4 address the accepted reply came from
    // Another reply to it came from another address or said something else, or the board's
    // other replies of the run came from another address: two devices hold the MAC address.
    bool conflict = false;
};

// The 96 bytes of a request: signature, target MAC, type, data, and the digest of the 68 payload
// bytes; every byte it does not fill is zero.
ConfigPacket requestPacket(const Exchange& exchange);
// A discovery request: signature and type, zeros elsewhere (it names no board and has no digest).
ConfigPacket discoveryPacket();

// One datagram as the engine received it from port 9999.
struct Received {
    ConfigPacket packet; // its first 96 bytes, zeros past what the datagram held
    size_t length = 0;   // the datagram's length, which may be more or less than 96
    NetAddress from{};   // the sender
};

// The exchanges of a run that wait for a reply, by MAC address and reply type.
struct ReplyIndex {
    std::vector<std::pair<uint64_t, uint32_t>> entries; // (reply key, exchange), sorted by key
};
ReplyIndex indexReplies(const std::vector<Exchange>& exchanges);
// The exchange that `reply` answers by its MAC address and type, or -1.
long findExchange(const ReplyIndex& index, const ConfigPacket& reply);

enum class ReplyMatch {
    Answered,     // it answers an exchange that was waiting; the exchange is Answered now
    AnsweredLate, // it answers an exchange already given up; the exchange is Answered now
    Duplicate,    // its exchange was answered before (the same reply again, from the same sender)
    Conflict,     // its exchange was answered before, by another sender or with other bytes
    Short,        // shorter than a whole datagram: no answer, the exchange still waits
    Stray,        // it answers no exchange of this run, or one not sent yet
};

// Matching replies: takes one received datagram as the reply of the exchange it answers (the
// first whole reply counts) and counts it in `counts`. A reply shorter than 96 bytes answers
// nothing: the bytes it lacks would read as values the board never reported.
ReplyMatch matchReply(const ReplyIndex& index, std::vector<Exchange>& exchanges,
                      const Received& received, FleetCounts* counts);

// Sends every exchange's request, paced at settings.rate together with every other request of
// the fleet, and takes each reply whose source port, MAC address and type match an exchange that
// waits for it (the first reply counts; a late reply still counts while the run goes on). A
// request without an accepted reply is sent again after a wait that doubles each time, up to
// settings.retries times. Returns when every exchange is Answered or Unanswered. Once an interrupt
// arrived (kit::interruptSignal) nothing more is sent, and after settings.interruptGraceMs more of
// replies every exchange still waiting is Unanswered (its `sends` says whether it went out). One run holds
// at most one awaited reply per board and reply type. Each turn of its loop: deadlines and
// retries, then pacing and sending, then matching the replies that arrive until the next
// deadline or token (matchReply).
void runExchanges(Fleet* fleet, std::vector<Exchange>* exchanges);

// The three read requests of every board (address settings, name, domain), board by board.
std::vector<Exchange> readExchanges(const std::vector<BoardRecord>& boards);
// Puts the accepted reply of one read exchange (address settings, name or domain) into `board`;
// nothing when it was not answered. A conflicting exchange marks the board a conflict.
void takeReadReply(const Exchange& exchange, BoardRecord* board);
// Puts the accepted replies of readExchanges into the boards' records.
void takeReadReplies(const std::vector<Exchange>& exchanges, std::vector<BoardRecord>* boards);
// Both, with runExchanges between them: every board's whole configuration.
void readFleetConfiguration(Fleet* fleet);

// Reply payloads into a record: the address settings, and the name and domain as the bytes before
// the first NUL of their field (all of it without a NUL).
void takeAddressReply(const uint8_t* payload, BoardRecord* board);
void takeNameReply(const uint8_t* payload, BoardRecord* board);
void takeDomainReply(const uint8_t* payload, BoardRecord* board);

size_t incompleteBoards(const Fleet& fleet);

} // namespace boardscout
