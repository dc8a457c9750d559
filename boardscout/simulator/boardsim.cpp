// boardsim: plays the boards' configuration service on UDP port 9999 for tests and demos.
//
// It answers discovery with one MAC_PKT per board, answers the three read requests addressed to
// one of its boards, and applies set requests whose signature and digest are right. Every
// datagram it receives or sends is logged in hexadecimal, one line each. On request it
// misbehaves (--fault: among others a board that ignores requests, once or always, or loses
// one reply, or answers from a second address), loses a share of the datagrams at random (--drop-requests, --drop-replies,
// --seed), or plays boards that can take only so many requests a second (--fault slow=RATE). It
// runs only inside a network namespace whose only interface is
// loopback (see scripts/netns-run), or one with only the tests' own veth links besides it; it
// replies only to the address a request came from (or, with --broadcast-replies, to the limited
// broadcast address at the requester's port), and ends on SIGTERM or SIGINT, or by itself after
// --idle-exit seconds without a datagram.
#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "loopback_only.h"
#include "schedule.h"
#include "wire/datagram.h"

namespace {

constexpr uint16_t kWrongPort = 9998; // source port of the misdirected replies
// Source address of the replies of a board with the other-source fault: another local address on
// loopback, so that its replies come from another host as far as the requester can tell.
constexpr const char* kOtherSourceAddress = "127.0.0.2";
constexpr int kMaxGeneratedBoards = 65535;
constexpr size_t kLongDatagramBytes = 120;
constexpr size_t kShortDatagramBytes = 40;

struct Board {
    uint8_t mac[kMacBytes];
    uint8_t ip[4];
    uint8_t netmask[4];
    uint8_t dhcp;
    uint8_t gateway[4];
    uint8_t dns[4];
    uint8_t security;
    char name[41];   // NUL-terminated unless all 41 bytes are name
    char domain[68]; // likewise
};

enum class FaultKind {
    WrongPort,
    Repeat,
    Stray,
    NoNul,
    Long,
    Short,
    Empty,
    Silent,
    Late,
    WrongMac,
    Slow,
    Flood,
    Ignore,     // the first N matching requests (all without =N) are not taken
    LoseReply,  // the Nth matching reply is lost
    OtherSource // replies leave from kOtherSourceAddress, as a second device's would
};

struct Fault {
    FaultKind kind;
    int requestType; // -1: every request type
    int board;       // 0-based; -1: every board
    int value;       // Late: the delay in milliseconds; Slow: requests a second; Flood: datagrams;
                     // Ignore: requests; LoseReply: which reply, from 1
};

// What a board can take: every broadcast reaches every board, so each request a board sees, for
// it or not, uses up one of its tokens; a request that finds none is dropped.
struct BoardPace {
    double tokens = 0;
    std::chrono::steady_clock::time_point last{};
};

struct Options {
    std::vector<Board> boards;
    std::vector<Fault> faults;
    std::string logPath;
    int idleExitSeconds = 300;
    bool broadcastReplies = false; // as boards do that answer to 255.255.255.255
    double dropRequests = 0;       // share of requests each board loses, 0 to 1
    double dropReplies = 0;        // share of replies lost on the way back
    uint32_t seed = 1;
    std::vector<ScheduleStep> schedule; // --schedule
};

// The simulator's whole state besides its options: board lookup, random loss, board paces.
struct World {
    // Boards by MAC address: two boards given one MAC address both answer, as two devices would.
    std::unordered_map<uint64_t, std::vector<int>> boardsByMac;
    std::mt19937 random;
    std::vector<BoardPace> paces;
    std::vector<int> faultMatches; // per --fault: the requests or replies it matched so far
    // The schedule: boards that do not answer (removed or silent), the next step, and when the
    // first datagram came, from which the steps' times count.
    std::vector<uint8_t> quiet;
    size_t nextStep = 0;
    bool scheduleStarted = false;
    std::chrono::steady_clock::time_point scheduleStart{};
};

struct Outgoing {
    std::chrono::steady_clock::time_point due;
    std::vector<uint8_t> bytes;
    sockaddr_in to;
    bool fromWrongPort;
    bool fromOtherSource;
};

volatile sig_atomic_t stopRequested = 0;
FILE* logFile = nullptr;

void onStopSignal(int) {
    stopRequested = 1;
}

const char* const kTypeNames[] = {
    "DISCOVMAC_PKT",   "MAC_PKT",      "IP_SET_PKT",     "NETMASK_SET_PKT", "DHCP_SET_PKT",
    "GW_SET_PKT",      "DNS_SET_PKT",  "NAME_SET_PKT",   "DOMAIN_SET_PKT",  "PW_SET_PKT",
    "IP_INFO_GET_PKT", "NAME_GET_PKT", "DOMAIN_GET_PKT", "PW_GET_PKT"};
constexpr int kTypeCount = sizeof kTypeNames / sizeof kTypeNames[0];

std::string typeName(const std::vector<uint8_t>& datagram) {
    if (datagram.size() <= offsetof(ConfigPacket, type))
        return "-";
    const int type = static_cast<int8_t>(datagram[offsetof(ConfigPacket, type)]);
    if (type >= 0 && type < kTypeCount)
        return kTypeNames[type];
    return "TYPE_" + std::to_string(type);
}

// Request type by name, with or without "_PKT", or by number; -1 when unknown.
int parseRequestType(const std::string& text) {
    for (int type = 0; type < kTypeCount; ++type) {
        const std::string full = kTypeNames[type];
        if (text == full || text + "_PKT" == full)
            return type;
    }
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (!text.empty() && *end == '\0' && value >= 0 && value < kTypeCount)
        return int(value);
    return -1;
}

std::string addressText(const sockaddr_in& address) {
    char ip[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &address.sin_addr, ip, sizeof ip);
    return std::string(ip) + ":" + std::to_string(ntohs(address.sin_port));
}

std::string hexText(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text.empty() ? "-" : text;
}

// Log lines, one per event, flushed at once so that a test reads them while the simulator runs:
//   recv from=<ip:port> len=<n> type=<name> hex=<bytes>
//   send from=<port> to=<ip:port> len=<n> type=<name> hex=<bytes>
//   note <text>
void logDatagram(const char* direction, const std::string& peer,
                 const std::vector<uint8_t>& bytes) {
    if (logFile == nullptr)
        return;
    std::fprintf(logFile, "%s %s len=%zu type=%s hex=%s\n", direction, peer.c_str(), bytes.size(),
                 typeName(bytes).c_str(), hexText(bytes).c_str());
    std::fflush(logFile);
}

void logNote(const std::string& text) {
    if (logFile == nullptr)
        return;
    std::fprintf(logFile, "note %s\n", text.c_str());
    std::fflush(logFile);
}

void printUsage(FILE* to) {
    std::fprintf(
        to, "usage: boardsim [--board MAC,IP,NETMASK,DHCP,GATEWAY,DNS,SECURITY,NAME,DOMAIN]...\n"
            "                [--boards N] [--log FILE] [--idle-exit SECONDS]\n"
            "                [--fault KIND[=N][@REQUEST][:BOARD]]... [--broadcast-replies]\n"
            "                [--drop-requests PERCENT] [--drop-replies PERCENT] [--seed N]\n"
            "                [--schedule FILE]\n"
            "fault kinds: wrong-port repeat stray no-nul long short empty silent late=MS\n"
            "             wrong-mac slow=RATE flood=N ignore[=N] lose-reply=N other-source\n"
            "other-source: the board's replies leave from 127.0.0.2:9999.\n"
            "Boards given one MAC address all answer the requests for it and all take its sets.\n"
            "NAME and DOMAIN take \\xHH for any byte (\\x2c for a comma), up to the whole field\n"
            "(41 and 68 bytes, then without NUL).\n"
            "--boards N: up to 65535 boards 02:00:00:00:hh:ll at 10.0.hh.ll, named board-N.\n"
            "--broadcast-replies: answer to 255.255.255.255 at the requester's port.\n"
            "--drop-requests, --drop-replies: lose this share of the requests each board sees\n"
            "and of the replies, at random, repeatably for one --seed.\n"
            "--schedule FILE: timed steps that change the fleet, one a line, seconds counted\n"
            "from the first datagram: remove N, add BOARD, set N KEY=VALUE, silent N, answer N.\n"
            "Runs only inside a private network namespace: see scripts/netns-run.\n");
}

[[noreturn]] void usageError(const std::string& problem) {
    std::fprintf(stderr, "boardsim: %s\n", problem.c_str());
    printUsage(stderr);
    std::exit(2);
}

std::vector<std::string> splitAt(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

bool parseMac(const std::string& text, uint8_t mac[kMacBytes]) {
    std::string digits;
    for (char c : text)
        if (c != ':' && c != '-')
            digits += c;
    if (digits.size() != 2 * kMacBytes)
        return false;
    for (size_t i = 0; i < kMacBytes; ++i) {
        const std::string pair = digits.substr(2 * i, 2);
        char* end = nullptr;
        const long value = std::strtol(pair.c_str(), &end, 16);
        if (*end != '\0' || !std::isxdigit(static_cast<unsigned char>(pair[0])))
            return false;
        mac[i] = static_cast<uint8_t>(value);
    }
    return true;
}

bool parseIPv4(const std::string& text, uint8_t ip[4]) {
    return inet_pton(AF_INET, text.c_str(), ip) == 1; // network order: first octet first
}

bool parseSwitch(const std::string& text, uint8_t* value) {
    char* end = nullptr;
    const long number = std::strtol(text.c_str(), &end, 0);
    if (text.empty() || *end != '\0' || number < 0 || number > 255)
        return false;
    *value = static_cast<uint8_t>(number);
    return true;
}

void copyText(char* field, size_t fieldSize, const std::string& text) {
    std::memset(field, 0, fieldSize);
    std::memcpy(field, text.data(), std::min(text.size(), fieldSize - 1));
}

// A name or domain as given: \xHH stands for any byte, so that commas, control characters and
// bytes that are not UTF-8 can be given too.
bool unescapeText(const std::string& text, std::string* bytes) {
    bytes->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            *bytes += text[i];
            continue;
        }
        if (i + 3 >= text.size() + 0 || text[i + 1] != 'x' ||
            !std::isxdigit(static_cast<unsigned char>(text[i + 2])) ||
            !std::isxdigit(static_cast<unsigned char>(text[i + 3])))
            return false;
        *bytes += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
        i += 3;
    }
    return true;
}

// The whole field may be text: a name of 41 bytes has no NUL.
void copyField(char* field, size_t fieldSize, const std::string& bytes) {
    std::memset(field, 0, fieldSize);
    std::memcpy(field, bytes.data(), std::min(bytes.size(), fieldSize));
}

Board parseBoard(const std::string& text) {
    const std::vector<std::string> f = splitAt(text, ',');
    if (f.size() != 9)
        usageError("--board needs nine comma-separated fields: " + text);
    Board board{};
    if (!parseMac(f[0], board.mac))
        usageError("bad MAC address: " + f[0]);
    if (!parseIPv4(f[1], board.ip) || !parseIPv4(f[2], board.netmask) ||
        !parseIPv4(f[4], board.gateway) || !parseIPv4(f[5], board.dns))
        usageError("bad IPv4 address in: " + text);
    if (!parseSwitch(f[3], &board.dhcp) || !parseSwitch(f[6], &board.security))
        usageError("DHCP and security switches are numbers 0 to 255: " + text);
    std::string name, domain;
    if (!unescapeText(f[7], &name) || !unescapeText(f[8], &domain))
        usageError("in a name or domain a backslash starts \\xHH: " + text);
    if (name.size() > sizeof board.name || domain.size() > sizeof board.domain)
        usageError("a name is at most 41, a domain at most 68 bytes");
    copyField(board.name, sizeof board.name, name);
    copyField(board.domain, sizeof board.domain, domain);
    return board;
}

// Boards 02:00:00:00:<hi>:<lo> at 10.0.<hi>.<lo>, numbered from 1.
std::vector<Board> generatedBoards(int count) {
    std::vector<Board> boards;
    for (int n = 1; n <= count; ++n) {
        const uint8_t hi = static_cast<uint8_t>(n >> 8), lo = static_cast<uint8_t>(n);
        Board board{};
        const uint8_t mac[kMacBytes] = {0x02, 0, 0, 0, hi, lo};
        std::memcpy(board.mac, mac, kMacBytes);
        const uint8_t ip[4] = {10, 0, hi, lo}, mask[4] = {255, 255, 0, 0}, gw[4] = {10, 0, 0, 254};
        std::memcpy(board.ip, ip, 4);
        std::memcpy(board.netmask, mask, 4);
        std::memcpy(board.gateway, gw, 4);
        std::memcpy(board.dns, gw, 4);
        copyText(board.name, sizeof board.name, "board-" + std::to_string(n));
        copyText(board.domain, sizeof board.domain, "boards.test");
        boards.push_back(board);
    }
    return boards;
}

// Three boards whose MAC addresses are not in ascending order, so that list order shows
// arrival order.
std::vector<Board> defaultBoards() {
    return {parseBoard("00:90:c2:3a:5e:07,10.10.0.21,255.255.255.0,0,10.10.0.1,10.10.0.2,0,"
                       "lab-east,plant.example"),
            parseBoard("00:90:c2:01:0b:0c,192.168.1.20,255.255.0.0,1,192.168.1.1,192.168.1.2,1,"
                       "press-line-2,factory.example"),
            parseBoard("00:90:c2:ff:00:a1,172.16.5.9,255.255.255.240,0,172.16.5.1,172.16.5.1,0,"
                       "boiler,")};
}

Fault parseFault(const std::string& text) {
    static const struct {
        const char* name;
        FaultKind kind;
    } kinds[] = {{"wrong-port", FaultKind::WrongPort},
                 {"repeat", FaultKind::Repeat},
                 {"stray", FaultKind::Stray},
                 {"no-nul", FaultKind::NoNul},
                 {"long", FaultKind::Long},
                 {"short", FaultKind::Short},
                 {"empty", FaultKind::Empty},
                 {"silent", FaultKind::Silent},
                 {"late", FaultKind::Late},
                 {"wrong-mac", FaultKind::WrongMac},
                 {"slow", FaultKind::Slow},
                 {"flood", FaultKind::Flood},
                 {"ignore", FaultKind::Ignore},
                 {"lose-reply", FaultKind::LoseReply},
                 {"other-source", FaultKind::OtherSource}};
    Fault fault{FaultKind::Silent, -1, -1, 2500};
    std::string rest = text;
    const size_t colon = rest.find(':');
    if (colon != std::string::npos) {
        const int board = std::atoi(rest.c_str() + colon + 1);
        if (board < 1)
            usageError("fault board numbers start at 1: " + text);
        fault.board = board - 1;
        rest.resize(colon);
    }
    const size_t at = rest.find('@');
    if (at != std::string::npos) {
        fault.requestType = parseRequestType(rest.substr(at + 1));
        if (fault.requestType < 0)
            usageError("unknown request type in fault: " + text);
        rest.resize(at);
    }
    const size_t equals = rest.find('=');
    const bool counted = equals != std::string::npos;
    if (counted) {
        fault.value = std::atoi(rest.c_str() + equals + 1);
        rest.resize(equals);
    }
    for (const auto& k : kinds)
        if (rest == k.name) {
            fault.kind = k.kind;
            if (k.kind == FaultKind::Ignore && !counted)
                fault.value = INT32_MAX;
            if ((k.kind == FaultKind::Ignore || k.kind == FaultKind::LoseReply) && fault.value < 1)
                usageError("ignore=N and lose-reply=N count from 1: " + text);
            return fault;
        }
    usageError("unknown fault: " + text);
}

// KEY=VALUE of a schedule's set step on `board`; false when the key or value is bad.
bool setBoardValue(Board* board, const std::string& keyValue) {
    const size_t equals = keyValue.find('=');
    const std::string key = keyValue.substr(0, equals), value = keyValue.substr(equals + 1);
    if (key == "ip" || key == "netmask" || key == "gateway" || key == "dns") {
        uint8_t* address = key == "ip"        ? board->ip
                           : key == "netmask" ? board->netmask
                           : key == "gateway" ? board->gateway
                                              : board->dns;
        return parseIPv4(value, address);
    }
    if (key == "dhcp" || key == "security")
        return parseSwitch(value, key == "dhcp" ? &board->dhcp : &board->security);
    std::string text;
    if (key != "name" && key != "domain")
        return false;
    char* field = key == "name" ? board->name : board->domain;
    const size_t size = key == "name" ? sizeof board->name : sizeof board->domain;
    if (!unescapeText(value, &text) || text.size() > size)
        return false;
    copyField(field, size, text);
    return true;
}

// Every step's board and value, read before the run starts: a mistake ends boardsim at once.
void checkSchedule(const std::vector<ScheduleStep>& schedule) {
    for (const ScheduleStep& step : schedule) {
        Board scratch{};
        if (step.action == StepAction::Add)
            parseBoard(step.argument);
        if (step.action == StepAction::Set && !setBoardValue(&scratch, step.argument))
            usageError("schedule " + stepText(step) + ": bad key or value");
    }
}

Options parseOptions(int argc, char** argv) {
    Options options;
    bool boardsGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                usageError(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--board") {
            options.boards.push_back(parseBoard(value()));
            boardsGiven = true;
        } else if (arg == "--boards") {
            const int count = std::atoi(value().c_str());
            if (count < 0 || count > kMaxGeneratedBoards)
                usageError("--boards takes 0 to " + std::to_string(kMaxGeneratedBoards));
            const std::vector<Board> more = generatedBoards(count);
            options.boards.insert(options.boards.end(), more.begin(), more.end());
            boardsGiven = true;
        } else if (arg == "--log") {
            options.logPath = value();
        } else if (arg == "--idle-exit") {
            options.idleExitSeconds = std::atoi(value().c_str());
            if (options.idleExitSeconds < 1)
                usageError("--idle-exit takes a number of seconds");
        } else if (arg == "--fault") {
            options.faults.push_back(parseFault(value()));
        } else if (arg == "--drop-requests" || arg == "--drop-replies") {
            const double percent = std::atof(value().c_str());
            if (percent < 0 || percent > 100)
                usageError(arg + " takes a percentage, 0 to 100");
            (arg == "--drop-requests" ? options.dropRequests : options.dropReplies) = percent / 100;
        } else if (arg == "--seed") {
            options.seed = static_cast<uint32_t>(std::strtoul(value().c_str(), nullptr, 10));
        } else if (arg == "--schedule") {
            std::string problem;
            if (!readSchedule(value(), &options.schedule, &problem))
                usageError(problem);
            checkSchedule(options.schedule);
        } else if (arg == "--broadcast-replies") {
            options.broadcastReplies = true;
        } else if (arg == "--help" || arg == "-h") {
            printUsage(stdout);
            std::exit(0);
        } else {
            usageError("unknown argument: " + arg);
        }
    }
    if (!boardsGiven)
        options.boards = defaultBoards();
    return options;
}

bool hasFault(const Options& options, FaultKind kind, int requestType, int board,
              int* value = nullptr) {
    for (const Fault& f : options.faults)
        if (f.kind == kind && (f.requestType < 0 || f.requestType == requestType) &&
            (f.board < 0 || f.board == board)) {
            if (value != nullptr)
                *value = f.value;
            return true;
        }
    return false;
}

// Counts one more request or reply that a counted fault (ignore, lose-reply) matches, and
// whether the fault acts on it.
bool countedFaultActs(const Options& options, World* world, FaultKind kind, int requestType,
                      int board) {
    for (size_t i = 0; i < options.faults.size(); ++i) {
        const Fault& f = options.faults[i];
        if (f.kind != kind || (f.requestType >= 0 && f.requestType != requestType) ||
            (f.board >= 0 && f.board != board))
            continue;
        const int matched = ++world->faultMatches[i];
        return kind == FaultKind::Ignore ? matched <= f.value : matched == f.value;
    }
    return false;
}

bool chance(World* world, double share) {
    return share > 0 && std::uniform_real_distribution<double>(0, 1)(world->random) < share;
}

// Whether a slow board (--fault slow=RATE) has room for one more request: every broadcast reaches
// every board, so each request a board sees, for it or not, takes one of its tokens, and a request
// that finds none is dropped. A board buffers a few requests: a burst of four goes through.
bool paceTakes(const Options& options, World* world, int index, int requestType) {
    int rate = 0;
    if (!hasFault(options, FaultKind::Slow, requestType, index, &rate) || rate <= 0)
        return true;
    BoardPace& pace = world->paces[size_t(index)];
    const auto now = std::chrono::steady_clock::now();
    constexpr double kBurst = 4;
    if (pace.last.time_since_epoch().count() == 0)
        pace.tokens = kBurst;
    else
        pace.tokens = std::min(
            kBurst, pace.tokens + rate * std::chrono::duration<double>(now - pace.last).count());
    pace.last = now;
    if (pace.tokens < 1)
        return false;
    pace.tokens -= 1;
    return true;
}

bool anySlowBoard(const Options& options) {
    for (const Fault& f : options.faults)
        if (f.kind == FaultKind::Slow)
            return true;
    return false;
}

// Board `target` takes the request that just arrived (-1: none is named): every slow board
// spends a token on it; the named board may still lose it at random (--drop-requests).
bool requestTaken(const Options& options, World* world, int target, int requestType) {
    bool taken = target >= 0;
    if (anySlowBoard(options)) {
        for (size_t i = 0; i < options.boards.size(); ++i)
            if (!paceTakes(options, world, int(i), requestType) && int(i) == target)
                taken = false;
    }
    return taken && !chance(world, options.dropRequests);
}

ConfigPacket replyFor(const Board& board, int type) {
    ConfigPacket reply{};
    putSignature(&reply);
    std::memcpy(reply.mac_addr, board.mac, kMacBytes);
    reply.type = static_cast<int8_t>(type);
    uint8_t* p = reply.payload;
    switch (type) {
    case IP_INFO_GET_PKT:
        std::memcpy(p + 0, board.ip, 4);
        std::memcpy(p + 4, board.netmask, 4);
        p[8] = board.dhcp;
        std::memcpy(p + 9, board.gateway, 4);
        std::memcpy(p + 13, board.dns, 4);
        p[17] = board.security;
        break;
    case NAME_GET_PKT:
        std::memcpy(p, board.name, sizeof board.name);
        break;
    case DOMAIN_GET_PKT:
        std::memcpy(p, board.domain, sizeof board.domain);
        break;
    }
    payloadDigest(reply, reply.md5);
    return reply;
}

std::vector<uint8_t> bytesOf(const ConfigPacket& packet) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&packet);
    return std::vector<uint8_t>(p, p + sizeof packet);
}

// The reply of one board to one request, as its faults shape it, queued for sending.
void queueReply(const Options& options, World* world, int boardIndex, int requestType,
                const sockaddr_in& to, std::vector<Outgoing>* queue) {
    const Board& board = options.boards[boardIndex];
    const int replyType = requestType == DISCOVMAC_PKT ? MAC_PKT : requestType;
    auto has = [&](FaultKind kind, int* value = nullptr) {
        return hasFault(options, kind, requestType, boardIndex, value);
    };

    ConfigPacket reply = replyFor(board, replyType);
    if (has(FaultKind::NoNul) && (replyType == NAME_GET_PKT || replyType == DOMAIN_GET_PKT)) {
        for (size_t i = 0; i < kPayloadBytes; ++i)
            reply.payload[i] = uint8_t('A' + i % 26);
        reply.padding = 'Z';
        payloadDigest(reply, reply.md5);
    }
    if (has(FaultKind::WrongMac))
        reply.mac_addr[5] ^= 0xff;
    std::vector<uint8_t> bytes = bytesOf(reply);
    if (has(FaultKind::Long))
        bytes.resize(kLongDatagramBytes, 0xee);
    if (has(FaultKind::Short))
        bytes.resize(kShortDatagramBytes);
    if (has(FaultKind::Empty))
        bytes.clear();

    int delayMs = 0;
    has(FaultKind::Late, &delayMs);
    const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs);
    const bool wrongPort = has(FaultKind::WrongPort);
    const bool otherSource = has(FaultKind::OtherSource);
    if (chance(world, options.dropReplies) ||
        countedFaultActs(options, world, FaultKind::LoseReply, requestType, boardIndex)) {
        logNote("lost: the reply of board " + std::to_string(boardIndex + 1));
    } else if (!has(FaultKind::Silent)) {
        queue->push_back({due, bytes, to, wrongPort, otherSource});
        if (has(FaultKind::Repeat))
            queue->push_back({due, bytes, to, wrongPort, otherSource});
    } else {
        logNote("silent: no reply from board " + std::to_string(boardIndex + 1));
    }
    if (has(FaultKind::Stray)) {
        // One more datagram of another type after the reply.
        const int strayType = replyType == MAC_PKT ? IP_INFO_GET_PKT : MAC_PKT;
        queue->push_back({due, bytesOf(replyFor(board, strayType)), to, wrongPort, otherSource});
    }
    int flood = 0;
    if (has(FaultKind::Flood, &flood)) {
        // N datagrams after the reply, of every type but the read replies, payload full of bytes.
        for (int k = 0; k < std::min(flood, 10000); ++k) {
            ConfigPacket junk = replyFor(board, 13 + k % 240);
            for (size_t i = 0; i < kPayloadBytes; ++i)
                junk.payload[i] = static_cast<uint8_t>(k * 31 + i);
            queue->push_back({due, bytesOf(junk), to, wrongPort, otherSource});
        }
    }
}

// Every board with this MAC address, in the order given.
std::vector<int> findBoards(const World& world, const uint8_t* mac) {
    const auto found = world.boardsByMac.find(macKey(mac));
    return found == world.boardsByMac.end() ? std::vector<int>{} : found->second;
}

// Address set requests carry each octet as a 16-bit little-endian value.
bool readOctets(const ConfigPacket& request, uint8_t octets[4]) {
    for (int i = 0; i < 4; ++i) {
        const unsigned value = request.payload[2 * i] | request.payload[2 * i + 1] << 8;
        if (value > 255)
            return false;
        octets[i] = static_cast<uint8_t>(value);
    }
    return true;
}

// The text at the start of a name or domain request, up to its NUL or `maxChars` characters.
std::string payloadText(const ConfigPacket& request, size_t maxChars) {
    const char* text = reinterpret_cast<const char*>(request.payload);
    return std::string(text, strnlen(text, maxChars));
}

void applySetRequest(Board* board, const ConfigPacket& request, int boardNumber) {
    uint8_t octets[4];
    uint8_t* target = nullptr;
    switch (request.type) {
    case IP_SET_PKT:
        target = board->ip;
        break;
    case NETMASK_SET_PKT:
        target = board->netmask;
        break;
    case GW_SET_PKT:
        target = board->gateway;
        break;
    case DNS_SET_PKT:
        target = board->dns;
        break;
    case DHCP_SET_PKT:
        board->dhcp = request.payload[0];
        break;
    case NAME_SET_PKT:
        copyText(board->name, sizeof board->name, payloadText(request, 40));
        break;
    case DOMAIN_SET_PKT:
        copyText(board->domain, sizeof board->domain, payloadText(request, 67));
        break;
    }
    if (target != nullptr) {
        if (!readOctets(request, octets)) {
            logNote("ignored: octet above 255");
            return;
        }
        std::memcpy(target, octets, 4);
    }
    logNote("applied " + std::string(kTypeNames[request.type]) + " to board " +
            std::to_string(boardNumber));
}

// One board's part in a read or set request addressed to its MAC address.
void takeRequest(Options* options, World* world, const ConfigPacket& request, int board, bool lost,
                 const sockaddr_in& from, std::vector<Outgoing>* queue) {
    const int type = request.type;
    if (lost) {
        logNote("lost: the request to board " + std::to_string(board + 1));
        return;
    }
    if (world->quiet[size_t(board)]) {
        logNote("silent: board " + std::to_string(board + 1) + " does not answer");
        return;
    }
    if (countedFaultActs(*options, world, FaultKind::Ignore, type, board)) {
        logNote("ignored: board " + std::to_string(board + 1) + " does not take this request");
        return;
    }
    if (type == IP_INFO_GET_PKT || type == NAME_GET_PKT || type == DOMAIN_GET_PKT) {
        queueReply(*options, world, board, type, from, queue);
        return;
    }
    uint8_t digest[16];
    payloadDigest(request, digest);
    if (std::memcmp(digest, request.md5, sizeof digest) != 0) {
        logNote("ignored: wrong digest");
        return;
    }
    applySetRequest(&options->boards[size_t(board)], request, board + 1);
}

void handleRequest(Options* options, World* world, const std::vector<uint8_t>& datagram,
                   const sockaddr_in& requester, std::vector<Outgoing>* queue) {
    sockaddr_in from = requester; // where the replies go
    if (options->broadcastReplies)
        from.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    if (datagram.size() != kPacketBytes) {
        logNote("ignored: not a 96-byte datagram");
        return;
    }
    ConfigPacket request;
    std::memcpy(&request, datagram.data(), sizeof request);
    ConfigPacket signature{};
    putSignature(&signature);
    if (std::memcmp(request.signature, signature.signature, 4) != 0) {
        logNote("ignored: wrong signature");
        return;
    }
    const int type = request.type;
    if (type == DISCOVMAC_PKT) {
        for (size_t i = 0; i < options->boards.size(); ++i)
            if (!world->quiet[i] && paceTakes(*options, world, int(i), type) &&
                !chance(world, options->dropRequests))
                queueReply(*options, world, int(i), type, from, queue);
        return;
    }
    const bool isRead = type == IP_INFO_GET_PKT || type == NAME_GET_PKT || type == DOMAIN_GET_PKT;
    const bool isSet = type >= IP_SET_PKT && type <= DOMAIN_SET_PKT;
    if (!isRead && !isSet) {
        logNote("ignored: not a request this service answers");
        return;
    }
    const std::vector<int> boards = findBoards(*world, request.mac_addr);
    const bool taken = requestTaken(*options, world, boards.empty() ? -1 : boards[0], type);
    if (boards.empty()) {
        logNote("ignored: no board with this MAC address");
        return;
    }
    for (const int board : boards)
        takeRequest(options, world, request, board, board == boards[0] && !taken, from, queue);
}

int openBoundSocket(uint16_t port, const char* localAddress = nullptr) {
    const int sock = socket(AF_INET, SOCK_DGRAM, 0);
    if (sock < 0)
        return -1;
    const int on = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    setsockopt(sock, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    // Room for bursts of requests, as many boards together would have.
    const int bufferBytes = 4 << 20;
    if (setsockopt(sock, SOL_SOCKET, SO_RCVBUFFORCE, &bufferBytes, sizeof bufferBytes) != 0)
        setsockopt(sock, SOL_SOCKET, SO_RCVBUF, &bufferBytes, sizeof bufferBytes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (localAddress != nullptr)
        inet_pton(AF_INET, localAddress, &address.sin_addr);
    if (bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(sock);
        return -1;
    }
    return sock;
}

// The sockets replies leave from: port 9999, the wrong port, and port 9999 of the other source.
struct ReplySockets {
    int main = -1;
    int wrongPort = -1;
    int otherSource = -1;
};

void sendDue(const ReplySockets& sockets, std::vector<Outgoing>* queue) {
    const auto now = std::chrono::steady_clock::now();
    // In queue order, so that replies keep the order in which they were made; what is not yet due
    // moves up to the front.
    auto kept = queue->begin();
    for (auto it = queue->begin(); it != queue->end(); ++it) {
        if (it->due > now) {
            if (kept != it)
                *kept = std::move(*it);
            ++kept;
            continue;
        }
        const int sock = it->fromWrongPort     ? sockets.wrongPort
                         : it->fromOtherSource ? sockets.otherSource
                                               : sockets.main;
        const uint16_t port = it->fromWrongPort ? kWrongPort : CONFIG_PORT;
        // Logged before it goes out, so that whoever receives it finds it in the log already.
        logDatagram("send", "from=" + std::to_string(port) + " to=" + addressText(it->to),
                    it->bytes);
        if (sendto(sock, it->bytes.data(), it->bytes.size(), 0,
                   reinterpret_cast<const sockaddr*>(&it->to), sizeof it->to) < 0)
            logNote(std::string("send failed: ") + std::strerror(errno));
    }
    queue->erase(kept, queue->end());
}

int millisecondsUntil(std::chrono::steady_clock::time_point when) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        when - std::chrono::steady_clock::now());
    return left.count() < 0 ? 0 : int(left.count()) + 1;
}

// One schedule step on the fleet; false, with the problem logged, when it names no board or holds
// a bad value (the run goes on: a test sees the note in the log).
bool applyStep(Options* options, World* world, const ScheduleStep& step) {
    if (step.action == StepAction::Add) {
        const Board board = parseBoard(step.argument);
        const std::vector<int> known = findBoards(*world, board.mac);
        if (!known.empty()) {
            options->boards[size_t(known[0])] = board;
            world->quiet[size_t(known[0])] = 0;
            return true;
        }
        world->boardsByMac[macKey(board.mac)].push_back(int(options->boards.size()));
        options->boards.push_back(board);
        world->paces.emplace_back();
        world->quiet.push_back(0);
        return true;
    }
    if (step.board > int(options->boards.size())) {
        logNote("schedule: no board " + std::to_string(step.board));
        return false;
    }
    const size_t index = size_t(step.board - 1);
    Board& board = options->boards[index];
    switch (step.action) {
    case StepAction::Remove: {
        world->quiet[index] = 1;
        std::vector<int>& sharing = world->boardsByMac[macKey(board.mac)];
        std::erase(sharing, int(index));
        if (sharing.empty())
            world->boardsByMac.erase(macKey(board.mac));
        return true;
    }
    case StepAction::Silent:
        world->quiet[index] = 1;
        return true;
    case StepAction::Answer:
        world->quiet[index] = 0;
        return true;
    case StepAction::Set:
    case StepAction::Add:
        break;
    }
    if (!setBoardValue(&board, step.argument)) {
        logNote("schedule: cannot set " + step.argument);
        return false;
    }
    return true;
}

// Applies the steps whose time has come; the time counts from the first datagram.
void applyDueSteps(Options* options, World* world) {
    if (!world->scheduleStarted)
        return;
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() -
                                                         world->scheduleStart)
                               .count();
    while (world->nextStep < options->schedule.size() &&
           options->schedule[world->nextStep].seconds <= elapsed) {
        const ScheduleStep& step = options->schedule[world->nextStep++];
        if (applyStep(options, world, step))
            logNote("schedule: " + stepText(step));
    }
}

// When the next step is due, or `otherwise` when no step waits.
std::chrono::steady_clock::time_point nextStepDue(const Options& options, const World& world,
                                                  std::chrono::steady_clock::time_point otherwise) {
    if (!world.scheduleStarted || world.nextStep >= options.schedule.size())
        return otherwise;
    const auto due = world.scheduleStart +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                         std::chrono::duration<double>(options.schedule[world.nextStep].seconds));
    return std::min(due, otherwise);
}

} // namespace

int main(int argc, char** argv) {
    Options options = parseOptions(argc, argv);
    World world;
    world.random.seed(options.seed);
    world.paces.resize(options.boards.size());
    world.faultMatches.resize(options.faults.size());
    world.quiet.resize(options.boards.size());
    for (size_t i = 0; i < options.boards.size(); ++i)
        world.boardsByMac[macKey(options.boards[i].mac)].push_back(int(i));
    if (!onlyLoopbackAndTestLinks()) {
        std::fprintf(stderr, "boardsim: this network namespace has interfaces other than loopback "
                             "and the tests' own veth links; run it through scripts/netns-run\n");
        return 77;
    }
    if (!options.logPath.empty()) {
        logFile = std::fopen(options.logPath.c_str(), "w");
        if (logFile == nullptr) {
            std::fprintf(stderr, "boardsim: cannot open log %s\n", options.logPath.c_str());
            return 1;
        }
    }
    struct sigaction stop {};
    stop.sa_handler = onStopSignal;
    sigaction(SIGTERM, &stop, nullptr);
    sigaction(SIGINT, &stop, nullptr);

    ReplySockets sockets;
    sockets.main = openBoundSocket(CONFIG_PORT);
    if (sockets.main < 0) {
        std::fprintf(stderr, "boardsim: cannot listen on UDP port %u: %s\n", CONFIG_PORT,
                     std::strerror(errno));
        return 1;
    }
    for (const Fault& f : options.faults) {
        if (f.kind == FaultKind::WrongPort && sockets.wrongPort < 0) {
            sockets.wrongPort = openBoundSocket(kWrongPort);
            if (sockets.wrongPort < 0) {
                std::fprintf(stderr, "boardsim: cannot bind UDP port %u\n", kWrongPort);
                return 1;
            }
        }
        if (f.kind == FaultKind::OtherSource && sockets.otherSource < 0) {
            sockets.otherSource = openBoundSocket(CONFIG_PORT, kOtherSourceAddress);
            if (sockets.otherSource < 0) {
                std::fprintf(stderr, "boardsim: cannot bind %s:%u: %s\n", kOtherSourceAddress,
                             CONFIG_PORT, std::strerror(errno));
                return 1;
            }
        }
    }

    logNote("listening on 0.0.0.0:9999 with " + std::to_string(options.boards.size()) + " boards");
    std::printf("boardsim: listening on UDP port %u with %zu boards\n", CONFIG_PORT,
                options.boards.size());
    std::fflush(stdout);

    std::vector<Outgoing> queue;
    const auto idleLimit = std::chrono::seconds(options.idleExitSeconds);
    auto lastActivity = std::chrono::steady_clock::now();
    while (!stopRequested) {
        auto wakeUp = lastActivity + idleLimit;
        for (const Outgoing& o : queue)
            if (o.due < wakeUp)
                wakeUp = o.due;
        wakeUp = nextStepDue(options, world, wakeUp);
        pollfd watch{sockets.main, POLLIN, 0};
        const int ready = poll(&watch, 1, millisecondsUntil(wakeUp));
        if (ready < 0 && errno != EINTR)
            break;
        if (ready > 0) {
            std::vector<uint8_t> datagram(2048);
            sockaddr_in from{};
            socklen_t fromLength = sizeof from;
            const ssize_t n = recvfrom(sockets.main, datagram.data(), datagram.size(), 0,
                                       reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (n >= 0) {
                datagram.resize(size_t(n));
                lastActivity = std::chrono::steady_clock::now();
                if (!world.scheduleStarted) {
                    world.scheduleStarted = true;
                    world.scheduleStart = lastActivity;
                }
                applyDueSteps(&options, &world);
                logDatagram("recv", "from=" + addressText(from), datagram);
                handleRequest(&options, &world, datagram, from, &queue);
            }
        }
        applyDueSteps(&options, &world);
        sendDue(sockets, &queue);
        if (queue.empty() && std::chrono::steady_clock::now() - lastActivity >= idleLimit) {
            logNote("idle limit reached");
            break;
        }
    }
    if (stopRequested)
        logNote("stopped by signal");
    if (logFile != nullptr)
        std::fclose(logFile);
    return 0;
}
