// boardsim: plays the boards' configuration service on UDP port 9999 for tests and demos.
//
// It answers discovery with one MAC_PKT per board, answers the three read requests addressed to
// one of its boards, and applies set requests whose signature and digest are right. Every
// datagram it receives or sends is logged in hexadecimal, one line each. On request it
// misbehaves (--fault). It runs only inside a network namespace whose only interface is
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
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "datagram.h"
#include "loopback_only.h"

namespace {

constexpr uint16_t kWrongPort = 9998; // source port of the misdirected replies
constexpr int kMaxGeneratedBoards = 200;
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
    char name[41];
    char domain[68];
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
    WrongMac
};

struct Fault {
    FaultKind kind;
    int requestType; // -1: every request type
    int board;       // 0-based; -1: every board
    int delayMs;     // Late only
};

struct Options {
    std::vector<Board> boards;
    std::vector<Fault> faults;
    std::string logPath;
    int idleExitSeconds = 300;
    bool broadcastReplies = false; // as boards do that answer to 255.255.255.255
};

struct Outgoing {
    std::chrono::steady_clock::time_point due;
    std::vector<uint8_t> bytes;
    sockaddr_in to;
    bool fromWrongPort;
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
            "                [--fault KIND[=MS][@REQUEST][:BOARD]]... [--broadcast-replies]\n"
            "fault kinds: wrong-port repeat stray no-nul long short empty silent late wrong-mac\n"
            "--broadcast-replies: answer to 255.255.255.255 at the requester's port.\n"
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
    if (f[7].size() > 40 || f[8].size() > 67)
        usageError("name is at most 40, domain 67 characters");
    copyText(board.name, sizeof board.name, f[7]);
    copyText(board.domain, sizeof board.domain, f[8]);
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
                 {"wrong-mac", FaultKind::WrongMac}};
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
    if (equals != std::string::npos) {
        fault.delayMs = std::atoi(rest.c_str() + equals + 1);
        rest.resize(equals);
    }
    for (const auto& k : kinds)
        if (rest == k.name) {
            fault.kind = k.kind;
            return fault;
        }
    usageError("unknown fault: " + text);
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
                usageError("--boards takes 0 to 200");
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
              int* delayMs = nullptr) {
    for (const Fault& f : options.faults)
        if (f.kind == kind && (f.requestType < 0 || f.requestType == requestType) &&
            (f.board < 0 || f.board == board)) {
            if (delayMs != nullptr)
                *delayMs = f.delayMs;
            return true;
        }
    return false;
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
void queueReply(const Options& options, int boardIndex, int requestType, const sockaddr_in& to,
                std::vector<Outgoing>* queue) {
    const Board& board = options.boards[boardIndex];
    const int replyType = requestType == DISCOVMAC_PKT ? MAC_PKT : requestType;
    auto has = [&](FaultKind kind, int* delayMs = nullptr) {
        return hasFault(options, kind, requestType, boardIndex, delayMs);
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
    if (!has(FaultKind::Silent)) {
        queue->push_back({due, bytes, to, wrongPort});
        if (has(FaultKind::Repeat))
            queue->push_back({due, bytes, to, wrongPort});
    } else {
        logNote("silent: no reply from board " + std::to_string(boardIndex + 1));
    }
    if (has(FaultKind::Stray)) {
        // One more datagram of another type after the reply.
        const int strayType = replyType == MAC_PKT ? IP_INFO_GET_PKT : MAC_PKT;
        queue->push_back({due, bytesOf(replyFor(board, strayType)), to, wrongPort});
    }
}

int findBoard(const Options& options, const uint8_t* mac) {
    for (size_t i = 0; i < options.boards.size(); ++i)
        if (std::memcmp(options.boards[i].mac, mac, kMacBytes) == 0)
            return int(i);
    return -1;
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

void handleRequest(Options* options, const std::vector<uint8_t>& datagram,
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
            queueReply(*options, int(i), type, from, queue);
        return;
    }
    const bool isRead = type == IP_INFO_GET_PKT || type == NAME_GET_PKT || type == DOMAIN_GET_PKT;
    const bool isSet = type >= IP_SET_PKT && type <= DOMAIN_SET_PKT;
    if (!isRead && !isSet) {
        logNote("ignored: not a request this service answers");
        return;
    }
    const int board = findBoard(*options, request.mac_addr);
    if (board < 0) {
        logNote("ignored: no board with this MAC address");
        return;
    }
    if (isRead) {
        queueReply(*options, board, type, from, queue);
        return;
    }
    uint8_t digest[16];
    payloadDigest(request, digest);
    if (std::memcmp(digest, request.md5, sizeof digest) != 0) {
        logNote("ignored: wrong digest");
        return;
    }
    applySetRequest(&options->boards[board], request, board + 1);
}

int openBoundSocket(uint16_t port) {
    const int sock = socket(AF_INET, SOCK_DGRAM, 0);
    if (sock < 0)
        return -1;
    const int on = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    setsockopt(sock, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(sock);
        return -1;
    }
    return sock;
}

void sendDue(int mainSocket, int wrongPortSocket, std::vector<Outgoing>* queue) {
    const auto now = std::chrono::steady_clock::now();
    // In queue order, so that replies keep the order in which they were made.
    for (auto it = queue->begin(); it != queue->end();) {
        if (it->due > now) {
            ++it;
            continue;
        }
        const int sock = it->fromWrongPort ? wrongPortSocket : mainSocket;
        const uint16_t port = it->fromWrongPort ? kWrongPort : CONFIG_PORT;
        // Logged before it goes out, so that whoever receives it finds it in the log already.
        logDatagram("send", "from=" + std::to_string(port) + " to=" + addressText(it->to),
                    it->bytes);
        if (sendto(sock, it->bytes.data(), it->bytes.size(), 0,
                   reinterpret_cast<const sockaddr*>(&it->to), sizeof it->to) < 0)
            logNote(std::string("send failed: ") + std::strerror(errno));
        it = queue->erase(it);
    }
}

int millisecondsUntil(std::chrono::steady_clock::time_point when) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        when - std::chrono::steady_clock::now());
    return left.count() < 0 ? 0 : int(left.count()) + 1;
}

} // namespace

int main(int argc, char** argv) {
    Options options = parseOptions(argc, argv);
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

    const int mainSocket = openBoundSocket(CONFIG_PORT);
    if (mainSocket < 0) {
        std::fprintf(stderr, "boardsim: cannot listen on UDP port %u: %s\n", CONFIG_PORT,
                     std::strerror(errno));
        return 1;
    }
    int wrongPortSocket = -1;
    for (const Fault& f : options.faults)
        if (f.kind == FaultKind::WrongPort && wrongPortSocket < 0) {
            wrongPortSocket = openBoundSocket(kWrongPort);
            if (wrongPortSocket < 0) {
                std::fprintf(stderr, "boardsim: cannot bind UDP port %u\n", kWrongPort);
                return 1;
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
        pollfd watch{mainSocket, POLLIN, 0};
        const int ready = poll(&watch, 1, millisecondsUntil(wakeUp));
        if (ready < 0 && errno != EINTR)
            break;
        if (ready > 0) {
            std::vector<uint8_t> datagram(2048);
            sockaddr_in from{};
            socklen_t fromLength = sizeof from;
            const ssize_t n = recvfrom(mainSocket, datagram.data(), datagram.size(), 0,
                                       reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (n >= 0) {
                datagram.resize(size_t(n));
                lastActivity = std::chrono::steady_clock::now();
                logDatagram("recv", "from=" + addressText(from), datagram);
                handleRequest(&options, datagram, from, &queue);
            }
        }
        sendDue(mainSocket, wrongPortSocket, &queue);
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
