// The fleet mode's pieces that need no network: the pacer, the requests' bytes, the replies into a
// board's record, the three formats and the options.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "command_line.h"
#include "common/text.h"
#include "fleet/fleet.h"
#include "fleet/fleet_mode.h"
#include "fleet/fleet_output.h"
#include "command_line_args.h"
#include "settings/board_record.h"

namespace {

using boardscout::FleetClock;

// Each test moment lies 1000 s past the clock's zero point, so at(0) is never the
// default-constructed time_point; the pacer is only ever given times at or after its start.
FleetClock::time_point at(double seconds) {
    // duration_cast to the clock's own unit truncates toward zero, so a fractional second such as
    // 0.0156 loses whatever falls below one clock tick.
    return FleetClock::time_point{} + std::chrono::duration_cast<FleetClock::duration>(
                                          std::chrono::duration<double>(seconds + 1000));
}

// Takes tokens as fast as the pacer gives them for `seconds`, looking every `stepMs`; returns the
// moments they were given.
std::vector<double> takeEverything(int rate, double seconds, double stepMs) {
    // The bucket starts at t = 0, the same moment the first look is made, so any tokens the pacer
    // grants at start show up as a burst at 0.
    boardscout::Pacer pacer = boardscout::startPacer(rate, at(0));
    std::vector<double> taken;
    // Each step drains every token available at that moment before time moves on. For example,
    // 15.6 ms steps over 5 s give about 321 looks, and several tokens may share one moment. The
    // loop adds stepMs/1000 repeatedly, so the last look can fall slightly before or after 5 s.
    for (double t = 0; t < seconds; t += stepMs / 1000)
        while (boardscout::takeToken(&pacer, at(t)))
            taken.push_back(t);
    return taken;
}

// Slides a one-second window over the grant times and checks that it never holds more than rate
// plus the pacer's burst. The cases cover coarse and fine sender ticks, the slowest rate, and
// steps finer than a token's period.
TEST(Pacer, NoOneSecondWindowHoldsMoreThanTheRateAndABurst) {
    const struct {
        int rate;
        double stepMs; // how often the sender looks: 1 ms on Linux, a 15.6 ms tick on Windows
    } cases[] = {{200, 1}, {200, 15.6}, {2000, 1}, {2000, 15.6}, {1, 1}, {50, 0.1}};
    // Each case runs its own pacer for 5 simulated seconds.
    for (const auto& c : cases) {
        const std::vector<double> taken = takeEverything(c.rate, 5, c.stepMs);
        const double burst = boardscout::pacerBurst(c.rate);
        // first and last bound the window taken[first..last]. Because t only grows, taken is
        // sorted, and first never has to move back.
        size_t first = 0;
        for (size_t last = 0; last < taken.size(); ++last) {
            // first advances until the window spans less than one second. At rate 200, tokens
            // granted at 0.0 and 1.0 are not counted in the same window.
            while (taken[last] - taken[first] >= 1)
                ++first;
            // last - first + 1 is the number of grants inside the window. burst is a double, so
            // the limit may be fractional.
            ASSERT_LE(last - first + 1, c.rate + burst) << c.rate << " at " << taken[last];
        }
        // And the pace is kept up, not just bounded: 5 s bring 5 R, give or take one burst.
        EXPECT_GE(taken.size(), 5 * c.rate - burst) << c.rate << " every " << c.stepMs;
    }
}

// Once the bucket is empty at t = 0, the next token is due one period later. At rate 100, that is
// 1/100 s, or 10 ms.
TEST(Pacer, NextTokenIsWhenTheBucketHasOne) {
    boardscout::Pacer pacer = boardscout::startPacer(100, at(0));
    // Empties the bucket at a single moment so that nothing can refill between the takes.
    while (boardscout::takeToken(&pacer, at(0))) {
    }
    // nextTokenAt only reports a moment; the test then checks that moment from both sides.
    const FleetClock::time_point next = boardscout::nextTokenAt(pacer, at(0));
    EXPECT_NEAR(std::chrono::duration<double>(next - at(0)).count(), 0.01, 1e-6);
    // 50 µs early yields nothing, which shows the reported moment is not later than needed by more
    // than that margin in the other direction either.
    EXPECT_FALSE(boardscout::takeToken(&pacer, next - std::chrono::microseconds(50)));
    // At exactly the reported moment a token is there, so a sender that sleeps until nextTokenAt
    // never wakes too early.
    EXPECT_TRUE(boardscout::takeToken(&pacer, next));
}

// A discovery packet holds only the signature. A read request adds the MAC address, the type and a
// digest, and leaves its payload and padding zero.
TEST(FleetRequests, EveryByteARequestDoesNotFillIsZero) {
    const ConfigPacket discovery = boardscout::discoveryPacket();
    const auto* d = reinterpret_cast<const uint8_t*>(&discovery);
    // The four bytes every packet starts with, taken here as given.
    const uint8_t signature[4] = {0xF4, 0xF9, 0x9C, 0xA2};
    EXPECT_EQ(std::memcmp(d, signature, 4), 0);
    // From byte 4 to the end, including any digest field, the discovery packet is all zero.
    for (size_t i = 4; i < sizeof discovery; ++i)
        EXPECT_EQ(d[i], 0) << "discovery byte " << i;

    boardscout::Exchange read;
    const uint8_t mac[kMacBytes] = {0x00, 0x90, 0xc2, 0x01, 0x0b, 0x0c};
    std::memcpy(read.mac, mac, kMacBytes);
    read.requestType = NAME_GET_PKT;
    const ConfigPacket request = boardscout::requestPacket(read);
    EXPECT_EQ(std::memcmp(request.signature, signature, 4), 0);
    EXPECT_EQ(std::memcmp(request.mac_addr, mac, kMacBytes), 0);
    EXPECT_EQ(request.type, NAME_GET_PKT);
    for (size_t i = 0; i < kPayloadBytes; ++i)
        EXPECT_EQ(request.payload[i], 0) << "payload byte " << i;
    EXPECT_EQ(request.padding, 0);
    uint8_t digest[16];
    // The digest the request carries must equal what payloadDigest computes from that same
    // request.
    payloadDigest(request, digest);
    EXPECT_EQ(std::memcmp(request.md5, digest, 16), 0);
}

// A reply from board `last` (its MAC's last byte) of type `type`, its payload all `fill`, from
// 10.0.0.`sender`, `length` bytes long.
boardscout::Received replyFrom(uint8_t last, int8_t type, uint8_t fill, uint8_t sender = 1,
                               size_t length = kPacketBytes) {
    boardscout::Received received;
    // Zeroing the whole packet first leaves the MAC's first five bytes, padding and digest at
    // zero, so replies differ only in the fields set below.
    std::memset(&received.packet, 0, sizeof received.packet);
    received.packet.mac_addr[5] = last;
    received.packet.type = type;
    // The fill byte marks each reply, so a test can tell which reply an exchange kept.
    std::memset(received.packet.payload, fill, kPayloadBytes);
    received.length = length;
    // Replies differ only in the sender's last address byte; all of them come from the
    // configuration port.
    received.from = {{10, 0, 0, sender}, CONFIG_PORT};
    return received;
}

// Walks replies through matchReply in order; each case depends on the state the earlier ones left
// behind.
TEST(FleetReplies, EachReplyIsMatchedToTheExchangeOfItsBoardAndType) {
    // Board 1: a name read sent once; board 2: a name read not sent yet; board 3: a name read
    // given up; boards 4 and 5: name reads sent once.
    std::vector<boardscout::Exchange> exchanges(5);
    for (uint8_t b = 0; b < 5; ++b) {
        exchanges[b].mac[5] = uint8_t(b + 1);
        exchanges[b].requestType = exchanges[b].replyType = NAME_GET_PKT;
        // Index 1, which is board 2, has never been sent, so a reply for it counts as stray rather
        // than answered.
        exchanges[b].sends = b == 1 ? 0 : 1;
    }
    // Board 3's exchange has been given up; the test shows that a reply arriving afterwards still
    // revives it.
    exchanges[2].state = boardscout::ExchangeState::Unanswered;
    // The index is built once, before any reply arrives; matching then changes the exchanges, not
    // the index.
    const boardscout::ReplyIndex index = boardscout::indexReplies(exchanges);
    boardscout::FleetCounts counts;
    const struct {
        boardscout::Received reply;
        boardscout::ReplyMatch match;
    } cases[] = {
        {replyFrom(1, NAME_GET_PKT, 'a'), boardscout::ReplyMatch::Answered},
        {replyFrom(1, NAME_GET_PKT, 'a'), boardscout::ReplyMatch::Duplicate},
        {replyFrom(1, NAME_GET_PKT, 'b'), boardscout::ReplyMatch::Conflict},
        {replyFrom(1, DOMAIN_GET_PKT, 'c'), boardscout::ReplyMatch::Stray},
        {replyFrom(2, NAME_GET_PKT, 'd'), boardscout::ReplyMatch::Stray},
        {replyFrom(9, NAME_GET_PKT, 'e'), boardscout::ReplyMatch::Stray},
        {replyFrom(3, NAME_GET_PKT, 'f'), boardscout::ReplyMatch::AnsweredLate},
        // A short reply is no answer, however much of it there is; the whole one then counts.
        {replyFrom(4, NAME_GET_PKT, 'g', 1, 40), boardscout::ReplyMatch::Short},
        {replyFrom(4, NAME_GET_PKT, 'g', 1, kPacketBytes - 1), boardscout::ReplyMatch::Short},
        {replyFrom(4, NAME_GET_PKT, 'h'), boardscout::ReplyMatch::Answered},
        // The same bytes from a second device.
        {replyFrom(5, NAME_GET_PKT, 'i', 1), boardscout::ReplyMatch::Answered},
        {replyFrom(5, NAME_GET_PKT, 'i', 2), boardscout::ReplyMatch::Conflict},
    };
    // The counts below follow from the cases. Four accepted replies: board 1's 'a', board 3's 'f',
    // board 4's 'h' and board 5's 'i'. Three strays: the unasked domain type, the unsent board 2
    // and the unknown board 9. Two conflicts: board 1's 'b' and board 5's second sender.
    for (const auto& c : cases)
        EXPECT_EQ(boardscout::matchReply(index, exchanges, c.reply, &counts), c.match)
            << "board " << int(c.reply.packet.mac_addr[5]) << " fill " << c.reply.packet.payload[0];
    // The conflicting 'b' that came later does not overwrite the kept reply; it only sets the
    // exchange's conflict flag.
    EXPECT_EQ(exchanges[0].reply[0], 'a') << "the first reply counts";
    EXPECT_EQ(exchanges[1].state, boardscout::ExchangeState::Waiting);
    // The late reply turns Unanswered back into Answered and stores its payload.
    EXPECT_EQ(exchanges[2].state, boardscout::ExchangeState::Answered);
    EXPECT_EQ(exchanges[2].reply[0], 'f');
    // Both short replies to board 4 left its exchange open, so the whole reply that followed was
    // the one taken.
    EXPECT_EQ(exchanges[3].reply[0], 'h');
    EXPECT_EQ(counts.accepted, 4u);
    EXPECT_EQ(counts.duplicates, 1u);
    EXPECT_EQ(counts.strays, 3u);
    EXPECT_EQ(counts.shortReplies, 2u);
    EXPECT_EQ(counts.conflicts, 2u);
    // Only board 1 (a different payload) and board 5 (the same payload from another address) are
    // flagged.
    const bool conflicts[] = {true, false, false, false, true};
    for (size_t b = 0; b < 5; ++b)
        EXPECT_EQ(exchanges[b].conflict, conflicts[b]) << "board " << b + 1;
}

TEST(FleetReplies, NamesAndDomainsAreTheBytesBeforeTheFirstNul) {
    uint8_t payload[kPayloadBytes];
    // No NUL anywhere, so each field runs to its full width.
    std::memset(payload, 'N', sizeof payload);
    BoardRecord board;
    takeNameReply(payload, &board);
    takeDomainReply(payload, &board);
    // The expected lengths show the name is read from the first 41 payload bytes and the domain
    // from the first 68.
    EXPECT_EQ(board.name, std::string(41, 'N')) << "a name without NUL is the whole field";
    EXPECT_EQ(board.domain, std::string(68, 'N'));
    // A NUL at index 3 cuts the name to three characters, even though 'N' bytes follow it.
    payload[3] = 0;
    takeNameReply(payload, &board);
    EXPECT_EQ(board.name, "NNN");
    EXPECT_TRUE(board.nameRead && board.domainRead);
    // Name and domain alone do not make a board complete; its addresses are still unread.
    EXPECT_FALSE(board.complete());

    // Layout traced by the checks below: IP 4 bytes, netmask 4, DHCP 1, gateway 4, DNS 4, security
    // 1, which is 18 in all.
    const uint8_t address[18] = {10, 0, 0, 5, 255, 255, 255, 0, 1, 10, 0, 0, 1, 10, 0, 0, 2, 7};
    std::memcpy(payload, address, sizeof address);
    takeAddressReply(payload, &board);
    EXPECT_EQ(std::memcmp(board.ip, address, 4), 0);
    EXPECT_EQ(std::memcmp(board.netmask, address + 4, 4), 0);
    EXPECT_EQ(board.dhcp, 1);
    EXPECT_EQ(std::memcmp(board.gateway, address + 9, 4), 0);
    EXPECT_EQ(std::memcmp(board.dns, address + 13, 4), 0);
    EXPECT_EQ(board.security, 7);
    // With addresses, name and domain all read, the board is complete.
    EXPECT_TRUE(board.complete());
}

// Two boards: one whole, with a name that would drive a terminal and a domain that is not UTF-8;
// one whose address and domain replies never came.
std::vector<BoardRecord> twoBoards() {
    BoardRecord whole;
    const uint8_t mac[kMacBytes] = {0x00, 0x90, 0xc2, 0x01, 0x0b, 0x0c};
    std::memcpy(whole.mac, mac, kMacBytes);
    const uint8_t address[18] = {192, 168, 1, 20, 255, 255, 0, 0, 1,
                                 192, 168, 1, 1,  192, 168, 1, 2, 1};
    // Besides filling the address fields, this sets the record's addresses-read flag, which the
    // 'whole' board needs to count as complete.
    takeAddressReply(address, &whole);
    // The name holds a comma and quotes (CSV quoting) and an ESC sequence (terminal escaping).
    whole.name = "a,\"b\"\x1b[2J";
    // 'é' is valid UTF-8, while the byte 0xff after it is not.
    whole.domain = "caf\xc3\xa9\xff.example";
    whole.nameRead = whole.domainRead = true;

    BoardRecord partial;
    // A zero MAC except its last byte prints as 00000000000a.
    partial.mac[5] = 0x0a;
    partial.name = "x";
    partial.nameRead = true;
    // partial comes first; the outputs keep the vector's order, which is why its row leads.
    return {partial, whole};
}

// Each missing field shows as '?', DHCP 1 shows as "on", and columns are padded to their widest
// value. The name and the invalid domain byte pass through visible.
TEST(FleetOutput, TableMarksWhatIsMissingAndShowsControlCharacters) {
    std::string table;
    boardscout::appendFleetTable(table, twoBoards());
    EXPECT_EQ(table, "MAC           IP            Netmask      DHCP  Gateway      DNS          Name"
                     "          Domain\n"
                     "00000000000a  ?             ?            ?     ?            ?            x"
                     "             ?\n"
                     "0090c2010b0c  192.168.1.20  255.255.0.0  on    192.168.1.1  192.168.1.2  "
                     "a,\"b\"\\x1b[2J  caf\xc3\xa9\\xff.example\n");
}

TEST(FleetOutput, BoardTextOnTheTerminalCannotPassForOtherText) {
    using namespace std::string_literals;
    const struct {
        std::string bytes, shown;
    } cases[] = {
        {"press-line-2", "press-line-2"},
        {"caf\xc3\xa9 \xe2\x9c\x93", "caf\xc3\xa9 \xe2\x9c\x93"}, // UTF-8 stays as it is
        {"\x1b[2J", "\\x1b[2J"},
        {"\\x1b[2J", "\\\\x1b[2J"}, // the four characters, not ESC
        {"a\\b\\", "a\\\\b\\\\"},
        {"\0\x7f"s, "\\x00\\x7f"},
        {"\xc2\x9b" "2J", "\\u009b2J"},                  // C1 CSI
        {"abc\xe2\x80\xaetxt.exe", "abc\\u202etxt.exe"}, // right-to-left override
        {"\xe2\x81\xa6x\xe2\x81\xa9\xd8\x9c", "\\u2066x\\u2069\\u061c"},
        {"\xff\xc3(\xe2\x82", "\\xff\\xc3(\\xe2\\x82"}, // not UTF-8: each byte
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},             // a surrogate is not UTF-8
    };
    // Control characters, C1 codes, bidirectional marks and bytes that are not UTF-8 become
    // escapes; valid printable UTF-8 passes through unchanged.
    for (const auto& c : cases)
        EXPECT_EQ(kit::visible(c.bytes), c.shown);
}

// The table escapes text, but the file formats do not. CSV writes the raw bytes, and JSON adds a
// hex copy wherever the text is not valid UTF-8.
TEST(FleetOutput, CsvAndJsonKeepEveryByteAndMarkWhatIsMissing) {
    std::vector<BoardRecord> boards = twoBoards();
    // The conflict flag shows as "(conflict)" after the MAC in the table, "yes" in CSV and true in
    // JSON.
    boards[1].conflict = true;
    std::string csv;
    boardscout::appendFleetCsv(csv, boards);
    // A missing field is empty in CSV. The name is quoted because it holds a comma, and its quotes
    // are doubled; ESC and 0xff go out as raw bytes. Rows end in CRLF.
    EXPECT_EQ(csv, "mac,ip,netmask,dhcp,gateway,dns,name,domain,security,conflict\r\n"
                   "00000000000a,,,,,,x,,,no\r\n"
                   "0090c2010b0c,192.168.1.20,255.255.0.0,on,192.168.1.1,192.168.1.2,"
                   "\"a,\"\"b\"\"\x1b[2J\",caf\xc3\xa9\xff.example,1,yes\r\n");

    std::string table;
    boardscout::appendFleetTable(table, boards);
    EXPECT_NE(table.find("\n0090c2010b0c (conflict)  192.168.1.20  "), std::string::npos) << table;

    std::string json;
    boardscout::appendFleetJson(json, boards);
    EXPECT_EQ(json,
              "{\"version\": 1, \"boards\": [\n"
              "  {\"mac\": \"00000000000a\", \"ip\": null, \"netmask\": null, \"dhcp\": null, "
              "\"gateway\": null, \"dns\": null, \"name\": \"x\", \"domain\": null, "
              "\"security\": null, \"complete\": false, \"conflict\": false},\n"
              "  {\"mac\": \"0090c2010b0c\", \"ip\": \"192.168.1.20\", \"netmask\": "
              "\"255.255.0.0\", \"dhcp\": true, \"gateway\": \"192.168.1.1\", \"dns\": "
              "\"192.168.1.2\", \"name\": \"a,\\\"b\\\"\\u001b[2J\", \"domain\": "
              "\"caf\xc3\xa9\xef\xbf\xbd.example\", \"domain_hex\": "
              "\"636166c3a9ff2e6578616d706c65\", \"security\": 1, \"complete\": true, "
              "\"conflict\": true}\n"
              "]}\n");

    std::string empty;
    // An empty fleet still yields a whole document with an empty array.
    boardscout::appendFleetJson(empty, {});
    EXPECT_EQ(empty, "{\"version\": 1, \"boards\": []}\n");
}

// The first case shows the defaults: text output, 200 requests a second, 4 retries. The ranges
// accepted are 1 to 100000 for -rate and 0 to 20 for -retries; an exponent form or a missing value
// counts as out of range.
TEST(FleetOptions, ValuesAndUsageErrors) {
    const struct {
        std::vector<std::string> args;
        bool accepted;
        boardscout::FleetFormat format;
        int rate;
        int retries;
        std::string problem;
    } cases[] = {
        {{"-ip"}, true, boardscout::FleetFormat::Text, 200, 4, ""},
        {{"-all"}, true, boardscout::FleetFormat::Text, 200, 4, ""},
        {{"-csv", "-all"}, true, boardscout::FleetFormat::Csv, 200, 4, ""},
        {{"-all", "-json", "-rate", "2000", "-retries", "0"},
         true,
         boardscout::FleetFormat::Json,
         2000,
         0,
         ""},
        {{"-check", "-csv", "-rate", "50"}, true, boardscout::FleetFormat::Csv, 50, 4, ""},
        {{"-all", "-rate", "100000", "-retries", "20"},
         true,
         boardscout::FleetFormat::Text,
         100000,
         20,
         ""},
        {{"-all", "-rate", "0"},
         false,
         {},
         0,
         0,
         "-rate needs a number of requests a second, 1 to 100000"},
        {{"-all", "-rate", "100001"},
         false,
         {},
         0,
         0,
         "-rate needs a number of requests a second, 1 to 100000"},
        {{"-all", "-rate", "2e3"},
         false,
         {},
         0,
         0,
         "-rate needs a number of requests a second, 1 to 100000"},
        {{"-all", "-rate"},
         false,
         {},
         0,
         0,
         "-rate needs a number of requests a second, 1 to 100000"},
        {{"-all", "-retries", "-1"}, false, {}, 0, 0, "-retries needs a number, 0 to 20"},
        {{"-all", "-retries", "21"}, false, {}, 0, 0, "-retries needs a number, 0 to 20"},
        {{"-all", "-csv", "-json"}, false, {}, 0, 0, "-csv and -json exclude each other"},
        {{"-json"}, false, {}, 0, 0, "-csv goes with -all or -check, -json with -all, -check or -watch"},
        {{"-set", "ip=10.0.0.7", "-csv"}, false, {}, 0, 0, "-csv goes with -all or -check, -json with -all, -check or -watch"},
        {{"-ip", "-rate", "5"}, false, {}, 0, 0, "-rate and -retries go with -all, -check, -watch, -set or -apply"},
        // -set and -apply are paced and retried as -all is.
        {{"-apply", "f.csv", "-rate", "50", "-retries", "2"},
         true,
         boardscout::FleetFormat::Text,
         50,
         2,
         ""},
    };
    for (const auto& c : cases) {
        boardscout::Options options;
        // readWords returns the list of problems it found; an empty list means the words were
        // accepted.
        const std::vector<std::string> problems = readWords(c.args, &options);
        const bool accepted = problems.empty();
        // Only the first word is printed, which is enough to tell the cases apart.
        ASSERT_EQ(accepted, c.accepted) << c.args[0] << " " << testing::PrintToString(problems);
        if (accepted) {
            EXPECT_EQ(options.fleet.format, c.format);
            EXPECT_EQ(options.fleet.rate, c.rate);
            EXPECT_EQ(options.fleet.retries, c.retries);
        } else {
            // A rejected case must produce exactly this one problem, with no others alongside it.
            EXPECT_EQ(problems, std::vector<std::string>{c.problem});
        }
    }
}

// -watch's options: the round interval as a decimal, the missed rounds, the metrics file, and
// the modes and formats they do not go with.
TEST(FleetOptions, WatchValuesAndUsageErrors) {
    // Defaults are a 10-second interval and 3 missed rounds. The interval must be written in plain
    // decimals, with digits on both sides of any point.
    const struct {
        std::vector<std::string> args;
        double interval;
        int missed;
        std::string problem; // empty: accepted
    } cases[] = {
        {{"-watch"}, 10, 3, ""},
        {{"-watch", "-interval", "0.1", "-missed", "1", "-json", "-prom", "f.prom"}, 0.1, 1, ""},
        {{"-watch", "-interval", "2.50", "-mac", "0090c2010b0c"}, 2.5, 3, ""},
        {{"-watch", "-interval", "86400", "-missed", "1000"}, 86400, 1000, ""},
        {{"-watch", "-interval", "0.09"}, 0, 0, "-interval needs a number of seconds, 0.1 to 86400"},
        {{"-watch", "-interval", "86400.5"}, 0, 0, "-interval needs a number of seconds, 0.1 to 86400"},
        {{"-watch", "-interval", "1e1"}, 0, 0, "-interval needs a number of seconds, 0.1 to 86400"},
        {{"-watch", "-interval", ".5"}, 0, 0, "-interval needs a number of seconds, 0.1 to 86400"},
        {{"-watch", "-interval", "5."}, 0, 0, "-interval needs a number of seconds, 0.1 to 86400"},
        {{"-watch", "-interval"}, 0, 0, "-interval needs a number of seconds, 0.1 to 86400"},
        {{"-watch", "-missed", "0"}, 0, 0, "-missed needs a number of rounds, 1 to 1000"},
        {{"-watch", "-prom"}, 0, 0, "-prom needs the name of the metrics file"},
        {{"-watch", "-prom", "-json"}, 0, 0, "-prom needs the name of the metrics file"},
        {{"-watch", "-csv"}, 0, 0, "-watch prints text or, with -json, JSON Lines; not CSV"},
        {{"-watch", "-all"}, 0, 0, "-all does not go with -watch"},
        {{"-all", "-interval", "5"}, 0, 0, "-interval does not go with -all"},
        {{"-ip", "-prom", "f.prom", "-json"}, 0, 0, "-csv goes with -all or -check, -json with -all, -check or -watch"},
    };
    for (const auto& c : cases) {
        boardscout::Options options;
        const std::vector<std::string> problems = readWords(c.args, &options);
        const bool accepted = problems.empty();
        // Each case is labelled by its last word, because several cases share their first one.
        SCOPED_TRACE(c.args.back());
        ASSERT_EQ(accepted, c.problem.empty()) << testing::PrintToString(problems);
        if (accepted) {
            EXPECT_EQ(options.mode, boardscout::Mode::Watch);
            EXPECT_TRUE(options.document); // events alone on standard output
            EXPECT_DOUBLE_EQ(options.fleet.intervalSeconds, c.interval);
            EXPECT_EQ(options.fleet.missedLimit, c.missed);
        } else {
            // Only the first problem is checked here, so further problems on the same line do not
            // fail the case.
            EXPECT_EQ(problems.at(0), c.problem);
        }
    }
}

} // namespace
