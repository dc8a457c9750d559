// boardscout end to end: the built program against the board simulator, with a scripted keyboard,
// each case in a private network namespace of its own.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <ostream>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "harness.h"
#include "wire/datagram.h"

namespace {

// Runs the built boardscout binary end to end against the board simulator, feeding it a scripted
// keyboard and comparing its standard output, standard error and exit status with exact expected
// text. The Boardscout fixture skips unless it is inside a private network, starts the simulator
// through startBoards before each run, and afterwards reads back the datagrams the simulator
// received to check the set requests it got. Tables of cases cover the -ip and -mac list modes and
// each menu item's change; single tests cover interactive navigation, rejected input, help and
// version, and usage errors, where NetworkProbe shows that nothing went onto the network. The
// string constants rebuild the program's screens byte for byte, starting with kClear, the
// terminal's cursor-home then erase-screen sequence, so any change in the program's wording has to
// be made here too.
const std::string kClear = "\x1b[H\x1b[J";
const std::string kDiscoveryLines =
    "\nDiscover packet sent...waiting for responses.\nFinished Scanning.";
const std::string kPrompt = "\n Select Board # from list, or q to quit ->";
const std::string kMenuPrompt = "\n\nType selection (1-7) to Edit, or B to go Back. ->";
// The exit status the program gives when the keyboard runs out before a q quits; every interactive
// test that does not quit expects it.
constexpr int kExitInputEnded = 2;

// The simulator's default boards, in the order they answer.
const std::string kDefaultBoardList = "\n\nTotal Zorvel Boards Discovered on Net:3"
                                      "\n=========================================="
                                      "\n #  - MAC address\t\t #  - MAC address"
                                      "\n-----------------\t\t-----------------"
                                      "\n[1] - 0090c23a5e07\t\t[2] - 0090c2010b0c"
                                      "\n[3] - 0090c2ff00a1\n";
// The first entry of kDefaultBoardList as bytes; MenuItem checks that each set packet is addressed
// to this board, since its keys always open board 1 first.
const uint8_t kFirstDefaultMac[6] = {0x00, 0x90, 0xc2, 0x3a, 0x5e, 0x07};

// A board whose MAC address has bytes below 0x10, for the -mac forms.
const std::string kLowMacBoard =
    "00:11:22:0a:0b:0c,10.9.8.7,255.0.0.0,0,10.0.0.1,10.0.0.1,0,low,low.test";

// The -ip listing prints the fixed label "[1]" on every board's line, not the board's index, so
// three boards give three "[1]" lines.
std::string ipLine(const std::string& address) {
    return "\n\n\t\t[1] - IP Address: " + address;
}

// The IP listing of the simulator's generated boards `first` to `last` (10.0.0.<n>).
std::string generatedIpLines(int first, int last) {
    std::string lines;
    for (int n = first; n <= last; ++n) {
        lines += ipLine("10.0.0." + std::to_string(n));
    }
    return lines;
}

size_t countOf(const std::string& text, const std::string& part) {
    size_t count = 0;
    // Each search restarts one character past the last match, so overlapping matches count: "aa"
    // occurs twice in "aaa".
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// What follows the last clear-screen: the screen the user sees at the end.
std::string lastScreen(const std::string& out) {
    // With no clear-screen in the output, the whole output counts as the last screen.
    const size_t at = out.rfind(kClear);
    return at == std::string::npos ? out : out.substr(at + kClear.size());
}

// The fixture all tests share; the simulator member is per test, so every case starts from the
// simulator's own defaults unless startBoards passes arguments.
class Boardscout : public ::testing::Test {
  protected:
    void SetUp() override {
        // Skipping here means no test runs the program against the host's real network.
        if (!testkit::insidePrivateNetwork()) {
            GTEST_SKIP() << testkit::kNotInPrivateNetwork;
        }
    }

    void startBoards(const std::vector<std::string>& args) {
        std::string error;
        // The simulator's error text is attached to the failure message.
        ASSERT_TRUE(simulator.start(args, &error)) << error;
    }

    // Checks that the run did not time out and wrote nothing to standard error, without failing
    // fatally, so the caller can still examine the output. The list-mode test calls runProgram
    // itself instead, because some of its cases expect standard error text and it needs a longer
    // limit.
    testkit::RunResult run(const std::vector<std::string>& args, const std::string& keyboard,
                           int timeLimitMs = 45000) {
        testkit::RunResult result =
            testkit::runProgram(BOARDSCOUT_BIN, args, keyboard, timeLimitMs);
        EXPECT_FALSE(result.timedOut) << result.out;
        EXPECT_EQ(result.err, "");
        return result;
    }

    // The set requests the simulator received, in order.
    std::vector<testkit::SimLogEntry> setRequests() const {
        // Keeps only the received datagrams whose type name contains "_SET_PKT", in the order the
        // simulator logged them; get requests and discovery are left out.
        std::vector<testkit::SimLogEntry> sets;
        for (const testkit::SimLogEntry& entry : simulator.datagrams("recv")) {
            if (entry.type.find("_SET_PKT") != std::string::npos) {
                sets.push_back(entry);
            }
        }
        return sets;
    }

    testkit::Simulator simulator;
};

// ---- list modes ----

struct ListCase {
    // Used both as the test's name suffix and by PrintTo, so it must be a unique identifier.
    const char* name;
    // Arguments for the simulator; empty starts its three default boards, those shown in
    // kDefaultBoardList.
    std::vector<std::string> boards;
    std::vector<std::string> args;
    // The exact standard output expected.
    std::string out;
    // 1 where the program found nothing or a -mac query timed out; an -ip listing where one board
    // fails still exits 0.
    int exitCode;
    const char* err = ""; // standard error
};

// The -mac cases show which spellings name the same board: "0:11:22:A:B:C", "00:11:22:0a:0b:0c",
// "0011220a0b0c" and "00-11-22-0A-0B-0C" all match 00:11:22:0a:0b:0c, so one-digit groups, upper
// case, dashes and no separators are all accepted. With 60 boards the program lists the first 50;
// the generated MAC addresses end in the board number in hexadecimal, so board 60 is
// 02:00:00:00:00:3c and 0x99 (153) names no board.
const ListCase kListCases[] = {
    {"IpNoBoard", {"--boards", "0"}, {"-ip"}, "", 1},
    {"IpOneBoard", {"--boards", "1"}, {"-ip"}, ipLine("10.0.0.1"), 0},
    {"IpThreeBoards",
     {},
     {"-ip"},
     ipLine("10.10.0.21") + ipLine("192.168.1.20") + ipLine("172.16.5.9"),
     0},
    {"MacShortForm",
     {"--boards", "2", "--board", kLowMacBoard},
     {"-mac", "0:11:22:A:B:C"},
     "10.9.8.7\n",
     0},
    {"MacLongForm",
     {"--boards", "2", "--board", kLowMacBoard},
     {"-mac", "00:11:22:0a:0b:0c"},
     "10.9.8.7\n",
     0},
    // The board list's own form pasted back, and six groups between "-".
    {"MacAsTheListShowsIt",
     {"--boards", "2", "--board", kLowMacBoard},
     {"-mac", "0011220a0b0c"},
     "10.9.8.7\n",
     0},
    {"MacDashed",
     {"--boards", "2", "--board", kLowMacBoard},
     {"-mac", "00-11-22-0A-0B-0C"},
     "10.9.8.7\n",
     0},
    {"MacNoMatch", {"--board", kLowMacBoard}, {"-mac", "00:11:22:0a:0b:0d"}, "", 1},
    {"MacWinsOverIp",
     {"--boards", "2", "--board", kLowMacBoard},
     {"-ip", "-mac", "0:11:22:A:B:C"},
     "10.9.8.7\n",
     0},
    {"MacEveryMatchingSlot",
     {"--boards", "1", "--boards", "1"},
     {"-mac", "2:0:0:0:0:1"},
     "10.0.0.1\n10.0.0.1\n",
     0},
    // A failed query prints its own message and no address line, not the board before's.
    {"WrongSourcePort",
     {"--boards", "2", "--fault", "wrong-port@IP_INFO_GET:2"},
     {"-ip"},
     ipLine("10.0.0.1") + "\nMisdirected packet encountered",
     0},
    {"ReplyFromAnotherBoard",
     {"--boards", "2", "--fault", "wrong-mac@IP_INFO_GET:2"},
     {"-ip"},
     ipLine("10.0.0.1") + "\nError: Incorrect packet received.",
     0},
    {"NoAnswer",
     {"--boards", "1", "--fault", "silent@IP_INFO_GET"},
     {"-mac", "02:00:00:00:00:01"},
     "\nTimeout on receive.",
     1},
    // The socket layer cuts an oversized datagram to 96 bytes: an ordinary reply.
    {"OversizedReply",
     {"--boards", "1", "--fault", "long@IP_INFO_GET"},
     {"-ip"},
     ipLine("10.0.0.1"),
     0},
    // Discovery takes MAC replies from the configuration port only, and quietly here.
    {"DiscoveryReplyFromWrongPort",
     {"--boards", "2", "--fault", "wrong-port@DISCOVMAC:1"},
     {"-ip"},
     ipLine("10.0.0.2"),
     0},
    // A datagram left waiting costs no other board: a late reply only its own board's line, a
    // repeated one nothing.
    {"LateReplyInTheMiddle",
     {"--boards", "5", "--fault", "late=2500@IP_INFO_GET:3"},
     {"-ip"},
     generatedIpLines(1, 2) + "\nTimeout on receive." + generatedIpLines(4, 5),
     0},
    {"RepeatedReplyInTheMiddle",
     {"--boards", "5", "--fault", "repeat@IP_INFO_GET:3"},
     {"-ip"},
     generatedIpLines(1, 5),
     0},
    // More boards than the list holds: the first 50, each with its own address, and a word on
    // standard error; a board past the list is asked directly.
    {"SixtyBoardsIp",
     {"--boards", "60"},
     {"-ip"},
     generatedIpLines(1, 50),
     0,
     "More boards answered than this list holds (50); boardscout -all lists them all.\n"},
    {"SixtyBoardsMac", {"--boards", "60"}, {"-mac", "02:00:00:00:00:01"}, "10.0.0.1\n", 0},
    {"SixtyBoardsMacPastTheList",
     {"--boards", "60"},
     {"-mac", "02:00:00:00:00:3c"},
     "10.0.0.60\n",
     0},
    {"SixtyBoardsMacNotThere",
     {"--boards", "60"},
     {"-mac", "02:00:00:00:00:99"},
     "\nTimeout on receive.",
     1},
};

// Makes gtest print a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const ListCase& c, std::ostream* os) {
    *os << c.name;
}

class ListMode : public Boardscout, public ::testing::WithParamInterface<ListCase> {};

// Each case starts its own simulator with its own boards, then runs the program with no keyboard
// input.
TEST_P(ListMode, PrintsAddressesAndExitStatus) {
    const ListCase& c = GetParam();
    startBoards(c.boards);
    // The listing of 50 boards takes about 52 s.
    const testkit::RunResult result = testkit::runProgram(BOARDSCOUT_BIN, c.args, "", 80000);
    // The full output, status and standard error are all compared, so SixtyBoardsIp's note on
    // standard error must match exactly.
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_EQ(result.err, c.err);
}

// The empty prefix and the name generator give test names such as ListMode.IpOneBoard.
INSTANTIATE_TEST_SUITE_P(, ListMode, ::testing::ValuesIn(kListCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- interactive mode ----

TEST_F(Boardscout, InteractiveScreenUpToTheFirstPromptThenEndOfInput) {
    // The unknown arguments still lead to the interactive mode: one clear, the discovery lines,
    // the default list and the prompt. Empty input then ends the run with kExitInputEnded.
    startBoards({});
    const testkit::RunResult result = run({"-unknown", "IP"}, "");
    EXPECT_EQ(result.out, kClear + kDiscoveryLines + kDefaultBoardList + kPrompt);
    EXPECT_EQ(result.exitCode, kExitInputEnded);
}

// The second run shows that a q is acted on without its newline, and that the program clears the
// screen once more after the last prompt before it exits.
TEST_F(Boardscout, EndOfInputInsideALineEndsWithoutActing) {
    startBoards({"--boards", "1"});
    // A selection without its newline is not acted on; q still quits.
    const testkit::RunResult cut = run({}, "1");
    EXPECT_EQ(cut.exitCode, kExitInputEnded);
    // No menu prompt means board 1 was never opened.
    EXPECT_EQ(countOf(cut.out, kMenuPrompt), 0u);
    const testkit::RunResult quit = run({}, "q");
    EXPECT_EQ(quit.exitCode, 0);
    EXPECT_EQ(quit.out.substr(quit.out.size() - kPrompt.size() - kClear.size()), kPrompt + kClear);
}

// The two whitespace characters before the first newline make a line with no selection; the
// leading character of each line decides, so "1q" opens board 1 and "q1" quits.
TEST_F(Boardscout, SelectionRulesBackAndQuit) {
    startBoards({"--boards", "1"});
    // 9 is not on the list; 1q selects board 1; B goes back to the list; q1 quits.
    const testkit::RunResult result = run({}, "  \n9\n1q\nB\nq1\n");
    EXPECT_EQ(result.exitCode, 0);
    // Three list prompts and exactly one menu prompt, followed by the final prompt and
    // clear-screen of a q.
    EXPECT_EQ(countOf(result.out, kPrompt), 3u);
    EXPECT_EQ(countOf(result.out, kMenuPrompt), 1u);
    EXPECT_NE(result.out.find("\n\n\tBoard #1, 'board-1' Info:"), std::string::npos);
    EXPECT_EQ(result.out.substr(result.out.size() - kPrompt.size() - kClear.size()),
              kPrompt + kClear);
}

// Board 2 of the default set is the only default shown here with DHCP on; the screen must end at
// the menu prompt with nothing after it.
TEST_F(Boardscout, MenuShowsTheBoardAndEndsAtEndOfInput) {
    startBoards({});
    const testkit::RunResult result = run({}, "2\n");
    EXPECT_EQ(result.exitCode, kExitInputEnded);
    EXPECT_EQ(lastScreen(result.out), "\n\n\tBoard #2, 'press-line-2' Info:"
                                      "\n\t========================="
                                      "\n\n\t\t[1] - IP Address: 192.168.1.20"
                                      "\n\n\t\t[2] - Netmask: 255.255.0.0"
                                      "\n\n\t\t[3] - DHCP: On"
                                      "\n\n\t\t[4] - Gateway: 192.168.1.1"
                                      "\n\n\t\t[5] - DNS: 192.168.1.2"
                                      "\n\n\t\t[6] - Board Name: press-line-2"
                                      "\n\n\t\t[7] - Domain Name: factory.example" +
                                          kMenuPrompt);
}

// A list capped at 50: board 49 is 0x31 and board 50 is 0x32 in the last MAC byte, and the note
// about the cap is printed on standard output just before the prompt. Board 1 shows the
// simulator's generated defaults.
TEST_F(Boardscout, MenuOfTheFirstOfSixtyBoards) {
    startBoards({"--boards", "60"});
    const testkit::RunResult result = run({}, "1\n");
    EXPECT_EQ(result.exitCode, kExitInputEnded);
    EXPECT_NE(result.out.find("Discovered on Net:50"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("\n[49] - 020000000031\t\t[50] - 020000000032\n"
                              "More boards answered than this list holds (50); boardscout -all "
                              "lists them all.\n" +
                              kPrompt),
              std::string::npos)
        << result.out;
    EXPECT_EQ(lastScreen(result.out), "\n\n\tBoard #1, 'board-1' Info:"
                                      "\n\t========================="
                                      "\n\n\t\t[1] - IP Address: 10.0.0.1"
                                      "\n\n\t\t[2] - Netmask: 255.255.0.0"
                                      "\n\n\t\t[3] - DHCP: Off"
                                      "\n\n\t\t[4] - Gateway: 10.0.0.254"
                                      "\n\n\t\t[5] - DNS: 10.0.0.254"
                                      "\n\n\t\t[6] - Board Name: board-1"
                                      "\n\n\t\t[7] - Domain Name: boards.test" +
                                          kMenuPrompt);
}

// One change made through the menu of board 1 and what it must produce.
struct ItemCase {
    const char* name;
    std::string keyboard;  // after "1\n", which opens board 1 (lab-east)
    const char* type;      // of the one set request
    std::string payload;   // its first payload bytes, hex
    // When false, only the leading bytes in payload are checked.
    bool wholePayload;     // the payload's other bytes are zero
    std::string message;   // at the top of the screen after the change
    std::string shownLine; // in the menu drawn after the change
};

// 26 lower-case and 19 upper-case letters, 45 in all; kName40 is what fits in the name field.
const std::string kName45 = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRS";
const std::string kName40 = kName45.substr(0, 40);

// The same hex spelling that the test applies to the packet payload, so the two can be compared as
// strings.
std::string hexOf(const std::string& text) {
    return testkit::toHex(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

const ItemCase kItemCases[] = {
    // Only the first character of 12 counts; the rest of the line after four parts is discarded.
    {"IpAddress", "12\n10.1.2.3.4\n", "IP_SET_PKT", "0a00010002000300", false, "\nPlease wait...",
     "\n\n\t\t[1] - IP Address: 10.1.2.3"},
    {"Netmask", "2\n   255.255.0.0\n", "NETMASK_SET_PKT", "ff00ff0000000000", false, "",
     "\n\n\t\t[2] - Netmask: 255.255.0.0"},
    {"Dhcp", "3\n", "DHCP_SET_PKT", "01", false, "\nToggled DHCP On.", "\n\n\t\t[3] - DHCP: On"},
    {"Gateway", "4\n0.0.0.0\n", "GW_SET_PKT", "0000000000000000", false, "",
     "\n\n\t\t[4] - Gateway: 0.0.0.0"},
    {"Dns", "5\n10.0.0.5\n", "DNS_SET_PKT", "0a00000000000500", false, "",
     "\n\n\t\t[5] - DNS: 10.0.0.5"},
    // 45 characters: the first 40 are sent, the rest of the line is discarded.
    {"NameCutTo40", "6\n" + kName45 + "\n", "NAME_SET_PKT", hexOf(kName40), true, "",
     "\n\n\t\t[6] - Board Name: " + kName40},
    {"DomainFirstWord", "7\n  site.example more words\n", "DOMAIN_SET_PKT", hexOf("site.example"),
     true, "", "\n\n\t\t[7] - Domain Name: site.example"},
};

void PrintTo(const ItemCase& c, std::ostream* os) {
    *os << c.name;
}

class MenuItem : public Boardscout, public ::testing::WithParamInterface<ItemCase> {};

// Exactly one set request must have reached the simulator, of the full packet size, before its
// fields are read.
TEST_P(MenuItem, SendsOneSignedChangeAndShowsTheNewValue) {
    const ItemCase& c = GetParam();
    startBoards({});
    const testkit::RunResult result = run({}, "1\n" + c.keyboard);
    EXPECT_EQ(result.exitCode, kExitInputEnded);

    const std::vector<testkit::SimLogEntry> sets = setRequests();
    ASSERT_EQ(sets.size(), 1u) << result.out;
    const std::vector<uint8_t>& bytes = sets[0].bytes;
    ASSERT_EQ(bytes.size(), kPacketBytes);
    EXPECT_EQ(sets[0].type, c.type);
    ConfigPacket packet;
    // The bytes are copied into a ConfigPacket so its fields can be read by name.
    memcpy(&packet, bytes.data(), sizeof packet);
    // The signature is the same fixed four bytes for every change.
    EXPECT_EQ(testkit::toHex(packet.signature, 4), "f4f99ca2");
    EXPECT_EQ(memcmp(packet.mac_addr, kFirstDefaultMac, 6), 0);
    const std::string payload = testkit::toHex(packet.payload, kPayloadBytes);
    EXPECT_EQ(payload.substr(0, c.payload.size()), c.payload);
    // Each payload byte is two hex digits, so the remainder is all zeros up to 2 * kPayloadBytes
    // characters.
    if (c.wholePayload) {
        EXPECT_EQ(payload.substr(c.payload.size()),
                  std::string(2 * kPayloadBytes - c.payload.size(), '0'));
    }
    // The packet's 16-byte digest must equal the one payloadDigest computes from the packet's own
    // fields.
    uint8_t digest[16];
    payloadDigest(packet, digest);
    EXPECT_EQ(testkit::toHex(packet.md5, 16), testkit::toHex(digest, 16));

    // The change's message heads the fresh screen; the menu below shows the board's new value.
    const std::string screen = lastScreen(result.out);
    // An empty message means the header is the first thing on the fresh screen.
    const std::string top = c.message + "\n\n\tBoard #1, ";
    EXPECT_EQ(screen.substr(0, top.size()), top);
    // The trailing "\n\n" ensures the shown value ends where it should, for example a name cut at
    // 40 characters.
    EXPECT_NE(screen.find(c.shownLine + "\n\n"), std::string::npos) << screen;
}

INSTANTIATE_TEST_SUITE_P(, MenuItem, ::testing::ValuesIn(kItemCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Boardscout, InvalidAddressesSendNothing) {
    startBoards({"--boards", "1"});
    const testkit::RunResult result = run({}, "1\n"
                                              "1\n192.168.1.300\n"
                                              "1\n10.1.2\n"
                                              "2\n255.255.255.255\n"
                                              "4\n10 .1.2.3\n"
                                              "5\n-1.2.3.4\n"
                                              "1\n65546.0.0.1\n");
    EXPECT_EQ(result.exitCode, kExitInputEnded);
    EXPECT_EQ(countOf(result.out, kClear + "\nInvalid IP address entered.\n\n\tBoard #1"), 6u);
    EXPECT_TRUE(setRequests().empty());
}

// One menu prompt when board 1 opens and one for each of the four redraws makes five; the list
// prompt before the selection and the one after q make two.
TEST_F(Boardscout, OtherChoicesRedrawTheMenu) {
    startBoards({"--boards", "1"});
    // 8, x, a blank before a digit and an empty line each redraw; q goes back to the list.
    const testkit::RunResult result = run({}, "1\n8\nx\n 3\n\nq\n");
    EXPECT_EQ(result.exitCode, kExitInputEnded);
    EXPECT_EQ(countOf(result.out, kMenuPrompt), 5u);
    EXPECT_EQ(countOf(result.out, kPrompt), 2u);
    EXPECT_TRUE(setRequests().empty());
}

// The simulator's no-nul fault sends names that fill their whole fields with letters; the display
// stops at the field size, 40 characters for the board name and 67 for the domain. The letters
// string is 26 + 26 + 15 = 67 characters.
TEST_F(Boardscout, TextsWithoutNulAreShownWithinTheirFields) {
    startBoards({"--boards", "1", "--fault", "no-nul@NAME_GET", "--fault", "no-nul@DOMAIN_GET"});
    const testkit::RunResult result = run({}, "1\n");
    const std::string letters =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNO";
    const std::string screen = lastScreen(result.out);
    EXPECT_NE(screen.find("\tBoard #1, '" + letters.substr(0, 40) + "' Info:"), std::string::npos)
        << screen;
    EXPECT_NE(screen.find("[7] - Domain Name: " + letters.substr(0, 67) + kMenuPrompt),
              std::string::npos)
        << screen;
}

// The board's name holds an escape sequence and a bell, and its domain holds DEL and other control
// bytes; each must appear as \x followed by two hex digits.
TEST_F(Boardscout, ControlCharactersInNamesAreShownVisibly) {
    startBoards({"--board", "00:11:22:33:44:55,10.0.0.9,255.255.255.0,0,10.0.0.1,10.0.0.1,0,"
                            "ev\x1b[2Jil\x07,dom\x7f\x01\x1f.test"});
    const testkit::RunResult result = run({}, "1\n");
    const std::string screen = lastScreen(result.out);
    EXPECT_EQ(screen.substr(0, screen.find("\n\t===")),
              "\n\n\tBoard #1, 'ev\\x1b[2Jil\\x07' Info:");
    EXPECT_NE(screen.find("\n\n\t\t[6] - Board Name: ev\\x1b[2Jil\\x07\n\n\t\t[7] - Domain Name: "
                          "dom\\x7f\\x01\\x1f.test" +
                          kMenuPrompt),
              std::string::npos)
        << screen;
    // The only escape characters that reach the terminal are the program's own clear-screens.
    EXPECT_EQ(countOf(result.out, "\x1b"), 2 * countOf(result.out, kClear));
    EXPECT_EQ(result.out.find('\x07'), std::string::npos);
}

// The query for board 1's address times out. The menu is drawn all the same from the values before
// it was read, and the run still ends only when input ends.
TEST_F(Boardscout, SilentBoardIsReportedAndTheMenuDrawnAllTheSame) {
    startBoards({"--boards", "1", "--fault", "silent@IP_INFO_GET"});
    const testkit::RunResult result = run({}, "1\n");
    EXPECT_EQ(result.exitCode, kExitInputEnded);
    // Nothing was read from any board yet: zeros and an empty name.
    EXPECT_EQ(lastScreen(result.out), "\nTimeout on receive.\nError communicating with Board #1 !"
                                      "\n\n\tBoard #1, '' Info:"
                                      "\n\t========================="
                                      "\n\n\t\t[1] - IP Address: 0.0.0.0"
                                      "\n\n\t\t[2] - Netmask: 0.0.0.0"
                                      "\n\n\t\t[3] - DHCP: Off"
                                      "\n\n\t\t[4] - Gateway: 0.0.0.0"
                                      "\n\n\t\t[5] - DNS: 0.0.0.0"
                                      "\n\n\t\t[6] - Board Name: "
                                      "\n\n\t\t[7] - Domain Name: " +
                                          kMenuPrompt);
    // The failed address query asks nothing more.
    for (const testkit::SimLogEntry& entry : simulator.datagrams("recv")) {
        EXPECT_NE(entry.type, "NAME_GET_PKT");
    }
}

// ---- --help, -h, --version: nothing created, sent or cleared ----

// A socket on the configuration port, where a board would hear a broadcast.
int boardPortListener() {
    // Non-blocking, so that counting what is waiting can stop at the first empty read; broadcast
    // is switched on and the socket is bound to all local addresses on the board's configuration
    // port. Returns -1 when the port cannot be bound.
    const int sock = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    const int on = 1;
    setsockopt(sock, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(CONFIG_PORT);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(sock);
        return -1;
    }
    return sock;
}

// Reads and discards up to 100 datagrams and stops at the first failed read, which on this
// non-blocking socket means none is left. Because it drains, a second call counts only what
// arrived since.
int datagramsWaiting(int sock) {
    int count = 0;
    uint8_t buffer[2048];
    while (count < 100 && recv(sock, buffer, sizeof buffer, 0) >= 0) {
        ++count;
    }
    return count;
}

// Notes the host's count of sent UDP datagrams when it is built, and opens the listener; sent()
// and heard() then give what a run sent and what reached the configuration port since then.
struct NetworkProbe {
    int listener = boardPortListener();
    long sentBefore = testkit::udpDatagramsSent();
    ~NetworkProbe() {
        if (listener >= 0) {
            close(listener);
        }
    }
    // A difference from the counter taken at construction, so the probe must be built before the
    // run it measures.
    long sent() const { return testkit::udpDatagramsSent() - sentBefore; }
    int heard() const { return datagramsWaiting(listener); }
};

const std::string kHelpStart = "Usage: boardscout [-ip | -mac MAC] [-if INTERFACE]\n\n";
const std::string kHelpEnd = "\n\nSee the manual page: man boardscout\n";

// The first block proves the probe can hear a real run: a listing with no simulator running sends
// one discovery datagram and exits 1. After that, every help and version form must send nothing,
// hear nothing and exit 0.
TEST_F(Boardscout, HelpAndVersionAnywhereSendNothing) {
    // The probe hears a real run: a listing with no board sends its discovery datagram.
    {
        NetworkProbe probe;
        ASSERT_GE(probe.listener, 0);
        ASSERT_GE(probe.sentBefore, 0);
        const testkit::RunResult listing = run({"-ip"}, "");
        EXPECT_EQ(listing.exitCode, 1);
        EXPECT_EQ(probe.sent(), 1);
        EXPECT_EQ(probe.heard(), 1);
    }
    const std::vector<std::string> helpForms[] = {
        {"--help"},
        {"-h"},
        {"-ip", "-h"},
        {"-mac", "0090c2010b0c", "--help"},
        {"x", "--help", "--version"},
        {"-if", "no-such-interface", "-h"},
        // Help wins over a usage error.
        {"-mac", "--help"},
        {"-mac", "zz", "-h"},
    };
    std::string firstHelp;
    // Every help form must print the same text as the first, wherever the option stands and
    // whatever else is on the line, even a bad -mac.
    for (const std::vector<std::string>& args : helpForms) {
        NetworkProbe probe;
        const testkit::RunResult result = run(args, "");
        EXPECT_EQ(result.exitCode, 0) << args[0];
        EXPECT_EQ(probe.sent(), 0) << args[0];
        EXPECT_EQ(probe.heard(), 0) << args[0];
        if (firstHelp.empty()) {
            firstHelp = result.out;
        }
        EXPECT_EQ(result.out, firstHelp) << "the same text wherever the option stands";
    }
    EXPECT_EQ(firstHelp.substr(0, kHelpStart.size()), kHelpStart);
    ASSERT_GT(firstHelp.size(), kHelpStart.size() + kHelpEnd.size());
    EXPECT_EQ(firstHelp.substr(firstHelp.size() - kHelpEnd.size()), kHelpEnd);
    EXPECT_EQ(firstHelp.find('\x1b'), std::string::npos) << "no clear-screen";
    std::istringstream lines(firstHelp);
    // Every help line must stay under 80 characters.
    for (std::string line; std::getline(lines, line);) {
        EXPECT_LT(line.size(), 80u) << line;
    }

    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--version"}, {"-ip", "--version", "-h"}, {"y", "--version"}}) {
        NetworkProbe probe;
        const testkit::RunResult result = run(args, "");
        // Adjacent string literals join, so KIT_VERSION has to expand to a string literal for this
        // to compile.
        EXPECT_EQ(result.out, "boardscout " KIT_VERSION "\n");
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(probe.sent(), 0);
        EXPECT_EQ(probe.heard(), 0);
    }
}

// ---- usage errors: one line, exit 3, nothing sent ----

TEST_F(Boardscout, BadMacSendsNothing) {
    // The simulator runs, so any datagram the program sent would show up in its log at the end.
    startBoards({});
    // A -mac followed by nothing, or by another option, gives this message.
    const std::string missing = "boardscout: -mac needs a MAC address, such as 0090c2010b0c\n";
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"-mac"}, missing},
        {{"-ip", "-mac"}, missing},
        {{"-mac", "-ip"}, missing},
        {{"-mac", "zz"}, "boardscout: the MAC address 'zz' has no hexadecimal digit\n"},
        {{"-mac", ""}, "boardscout: the MAC address '' has no hexadecimal digit\n"},
        {{"-mac", "0090c2010b0"},
         "boardscout: the MAC address '0090c2010b0' does not make six bytes\n"},
        {{"-mac", "00-90-c2"}, "boardscout: the MAC address '00-90-c2' does not make six bytes\n"},
    };
    // Every bad address gives a single line on standard output and exit status 3, and the program
    // sends nothing.
    for (const auto& c : cases) {
        NetworkProbe probe;
        const testkit::RunResult result = run(c.args, "");
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.exitCode, 3);
        EXPECT_EQ(probe.sent(), 0);
    }
    // No datagram reached the simulator in any of the cases.
    EXPECT_TRUE(simulator.datagrams("recv").empty());
}

} // namespace
