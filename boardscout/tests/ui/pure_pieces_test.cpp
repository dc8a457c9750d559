// The pieces of the board list, menu and command line that need no network.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "classic/board_list.h"
#include "classic/discovery.h"
#include "classic/menu.h"
#include "command_line.h"
#include "fleet/setting_changes.h"
#include "harness.h"
#include "program.h"
#include "settings/mac_argument.h"
#include "testsupport/capture_output.h"

namespace {

using Capture = testkit::OutputCapture;

// The parts are 16-bit, so values above 255 can be handed to the check.
struct AddressCase {
    uint16_t parts[4];
    char expected;
};

TEST(IPaddrVerified, AcceptsPartsUpTo255ExceptTheBroadcastAddress) {
    const AddressCase cases[] = {
        {{0, 0, 0, 0}, 1},         {{10, 0, 0, 5}, 1},      {{255, 255, 255, 0}, 1},
        {{255, 255, 255, 254}, 1}, {{0, 255, 255, 255}, 1}, {{255, 255, 255, 255}, 0},
        {{192, 168, 1, 300}, 0},   {{256, 0, 0, 0}, 0},     {{65535, 1, 2, 3}, 0},
        {{1, 2, 3, 256}, 0},
    };
    for (const AddressCase& c : cases) {
        EXPECT_EQ(IPaddr_verified(c.parts), c.expected)
            << c.parts[0] << "." << c.parts[1] << "." << c.parts[2] << "." << c.parts[3];
    }
}

// `result` is what the read returns: the number of parts read, or EOF when the input is empty.
struct TypedAddressCase {
    const char* typed;
    int result;
    std::vector<uint16_t> parts; // the first `result` parts
    const char* rest;            // what the read left on the input
    bool asFscanf;               // fscanf's "%hu.%hu.%hu.%hu" reads it the same
};

// Reads whatever the stream still holds, up to its end, so the test can see where reading stopped.
std::string restOf(FILE* in) {
    std::string rest;
    for (int c = getc(in); c != EOF; c = getc(in)) {
        rest += static_cast<char>(c);
    }
    return rest;
}

// Where fscanf gives a value, readTypedAddress gives the same parts, the same count and leaves the
// same input behind; where fscanf would wrap, the part becomes 65535 instead. For example, 65546
// gives 65535, which IPaddr_verified then refuses.
TEST(ReadTypedAddress, ReadsLikeFscanfButNeverWraps) {
    const TypedAddressCase cases[] = {
        {"10.0.0.5\n", 4, {10, 0, 0, 5}, "\n", true},
        {"  10.1.2.3.4\n", 4, {10, 1, 2, 3}, ".4\n", true},
        {"\n\n+10. 1.2.3\n", 4, {10, 1, 2, 3}, "\n", true},
        {"192.168.1.300\n", 4, {192, 168, 1, 300}, "\n", true},
        {"10.1.2\n", 3, {10, 1, 2}, "\n", true},
        {"10 .1.2.3\n", 1, {10}, " .1.2.3\n", true},
        {"x.1.2.3\n", 0, {}, "x.1.2.3\n", true},
        {"10.", 1, {10}, "", true},
        {"", EOF, {}, "", true},
        {"-0.0.0.1\n", 4, {0, 0, 0, 1}, "\n", true},
        // Where fscanf wraps: 65546 became 10, -65535 became 1, 2^32 + 10 became 10.
        {"65546.0.0.1\n", 4, {65535, 0, 0, 1}, "\n", false},
        {"-65535.0.0.1\n", 4, {65535, 0, 0, 1}, "\n", false},
        {"1.2.3.4294967306\n", 4, {1, 2, 3, 65535}, "\n", false},
        {"-1.2.3.4\n", 4, {65535, 2, 3, 4}, "\n", true},
        {"99999999999999999999999.0.0.1\n", 4, {65535, 0, 0, 1}, "\n", false},
    };
    for (const TypedAddressCase& c : cases) {
        const testsupport::InputText typed(c.typed);
        // The 7s mark parts that were never read; the later `memcmp` compares all four, so unread
        // parts must be left alone by both readers.
        uint16_t parts[4] = {7, 7, 7, 7};
        EXPECT_EQ(readTypedAddress(typed.file(), parts), c.result) << c.typed;
        for (size_t i = 0; i < c.parts.size(); ++i) {
            EXPECT_EQ(parts[i], c.parts[i]) << c.typed << " part " << i;
        }
        EXPECT_EQ(restOf(typed.file()), c.rest) << c.typed;
        // The cases that would wrap have no fscanf result to compare with; saturating at 65535
        // must still leave the address refused.
        if (!c.asFscanf) {
            EXPECT_EQ(IPaddr_verified(parts), 0) << c.typed << " is refused";
            continue;
        }
        // A fresh copy of the input, since the first read has used it up.
        const testsupport::InputText scannedText(c.typed);
        FILE* in = scannedText.file();
        uint16_t scanned[4] = {7, 7, 7, 7};
        EXPECT_EQ(fscanf(in, "%hu.%hu.%hu.%hu", &scanned[0], &scanned[1], &scanned[2], &scanned[3]),
                  c.result)
            << c.typed;
        EXPECT_EQ(memcmp(scanned, parts, sizeof parts), 0) << c.typed;
        EXPECT_EQ(restOf(in), c.rest) << c.typed;
    }
}

struct MacCase {
    const char* text;
    int groups;
    std::vector<uint8_t> bytes; // the first `groups` bytes
};

// Each group is read as hexadecimal by strtol rules, and its low byte is stored. For example, 123
// gives 0x23, fff gives 0xff and 10000 gives 0x00.
TEST(ParseMacArgument, ReadsGroupsByStrtolRules) {
    const MacCase cases[] = {
        {"0:11:22:A:B:C", 6, {0x00, 0x11, 0x22, 0x0a, 0x0b, 0x0c}},
        {"00:11:22:0a:0b:0c", 6, {0x00, 0x11, 0x22, 0x0a, 0x0b, 0x0c}},
        {"DE:ad:Be:eF:00:01", 6, {0xde, 0xad, 0xbe, 0xef, 0x00, 0x01}},
        // Runs of ":" are one separator; ":" at the ends is ignored.
        {"::1:::2:3:4:5:6::", 6, {1, 2, 3, 4, 5, 6}},
        // Blanks, a sign and a 0x prefix are taken; reading stops at the first non-digit.
        {" 0x1f:+2:-1:12zz:z9:x", 6, {0x1f, 0x02, 0xff, 0x12, 0x00, 0x00}},
        // Only the low 8 bits of a group count.
        {"123:fff:10000:1:2:3", 6, {0x23, 0xff, 0x00, 1, 2, 3}},
        // As the board list prints it, and six groups between "-".
        {"001122334455", 6, {0x00, 0x11, 0x22, 0x33, 0x44, 0x55}},
        {"0090C2010b0C", 6, {0x00, 0x90, 0xc2, 0x01, 0x0b, 0x0c}},
        {"00-90-c2-01-0b-0c", 6, {0x00, 0x90, 0xc2, 0x01, 0x0b, 0x0c}},
        {"0-90-C2-1-b-c", 6, {0x00, 0x90, 0xc2, 0x01, 0x0b, 0x0c}},
        // Near misses of those two forms are read as ":" groups, as before.
        {"0011223344556", 1, {0x56}},
        {"00112233445g", 1, {0x45}},
        {"00-90-c2-01-0b", 1, {0x00}},
        {"00-90-c2-01-0b-0c-0d", 1, {0x00}},
        {"00-90-c2-01-0b-0c0", 1, {0x00}},
        {"00--90-c2-01-0b-0c", 1, {0x00}},
        {"-1-2-3-4-5-6", 1, {0xff}},
        // Further groups are ignored.
        {"1:2:3:4:5:6:7:8", 6, {1, 2, 3, 4, 5, 6}},
        {"1:2", 2, {1, 2}},
        {"", 0, {}},
        {":::", 0, {}},
    };
    for (const MacCase& c : cases) {
        // 0xee marks the bytes past the groups read; they must be left unchanged.
        uint8_t mac[6] = {0xee, 0xee, 0xee, 0xee, 0xee, 0xee};
        EXPECT_EQ(parseMacArgument(c.text, mac), c.groups) << c.text;
        for (int i = 0; i < 6; ++i) {
            const uint8_t expected = i < c.groups ? c.bytes[i] : 0xee;
            EXPECT_EQ(mac[i], expected) << c.text << " byte " << i;
        }
    }
}

// Reads `args` (the program's name first) into `options`; the problems, empty when it was read.
std::vector<std::string> readArgs(std::vector<const char*> args, boardscout::Options* options) {
    // `readCommandLine` takes `char**`, hence the cast; its return value must say "read" exactly
    // when no problem was reported.
    std::vector<std::string> problems;
    const bool read = boardscout::readCommandLine(
        static_cast<int>(args.size()), const_cast<char**>(args.data()), options, problems);
    EXPECT_EQ(read, problems.empty());
    return problems;
}

TEST(ReadCommandLine, OptionsAreExactAndSetTheMode) {
    using boardscout::Mode;
    // One `Options` is reused for several reads, and each check looks only at the fields that the
    // read just before it sets.
    boardscout::Options o;
    // The seed's modes ignore the words they do not know.
    EXPECT_EQ(readArgs({"boardscout", "-IP", "-Mac", "ip", "--ip", "x"}, &o),
              std::vector<std::string>{});
    EXPECT_EQ(o.mode, Mode::Interactive);
    EXPECT_FALSE(o.ip || o.macGiven);

    EXPECT_EQ(readArgs({"boardscout", "-ip", "-mac", "0:11:22:A:B:C", "-dryrun"}, &o),
              std::vector<std::string>{});
    EXPECT_EQ(o.mode, Mode::LookupMac);
    EXPECT_TRUE(o.ip && o.macGiven);
    const uint8_t expected[6] = {0x00, 0x11, 0x22, 0x0a, 0x0b, 0x0c};
    EXPECT_EQ(memcmp(o.mac, expected, 6), 0);

    // Only the option names themselves count as a missing value; a signed group is a value.
    EXPECT_EQ(readArgs({"boardscout", "-mac", "-1:2:3:4:5:6"}, &o), std::vector<std::string>{});
    EXPECT_EQ(o.mac[0], 0xff);
    EXPECT_EQ(o.interfaceName, nullptr);

    EXPECT_EQ(readArgs({"boardscout", "-if", "eth0", "-ip"}, &o), std::vector<std::string>{});
    EXPECT_STREQ(o.interfaceName, "eth0");
    EXPECT_EQ(o.mode, Mode::ListIps);
    EXPECT_EQ(readArgs({"boardscout", "-if", "list"}, &o), std::vector<std::string>{});
    EXPECT_EQ(o.mode, Mode::InterfaceList);

    EXPECT_EQ(readArgs({"boardscout", "-mac", "0090c2010b0c", "-set", "ip=10.0.0.7", "-set",
                        "name=a", "-dry-run"},
                       &o),
              std::vector<std::string>{});
    EXPECT_EQ(o.mode, Mode::Set);
    EXPECT_TRUE(o.changes.dryRun);
    // The wanted settings are indexed by `SettingKey`; `-set name=a` sets the Name entry.
    EXPECT_EQ(o.changes.wanted.value[size_t(SettingKey::Name)], "a");
    EXPECT_EQ(readArgs({"boardscout", "-apply", "-", "-if", "eth0"}, &o),
              std::vector<std::string>{});
    EXPECT_EQ(o.mode, Mode::Apply);
    // `-apply -` reads standard input, and its label in messages is "standard input".
    EXPECT_EQ(o.changes.applyLabel, "standard input");
}

TEST(ReadCommandLine, MissingValuesAndBadMacsAreUsageErrors) {
    struct Case {
        std::vector<const char*> args;
        const char* problem;
    };
    const char* const missing = "-mac needs a MAC address, such as 0090c2010b0c";
    const Case cases[] = {
        {{"boardscout", "-mac"}, missing},
        {{"boardscout", "-ip", "-mac"}, missing},
        {{"boardscout", "-mac", "-ip"}, missing},
        {{"boardscout", "-mac", "-if", "eth0"}, missing},
        {{"boardscout", "-if"}, "-if needs an interface name or IPv4 address; -if list shows them"},
        {{"boardscout", "-if", "-mac", "0090c2010b0c"},
         "-if needs an interface name or IPv4 address; -if list shows them"},
        {{"boardscout", "-mac", "zz"}, "the MAC address 'zz' has no hexadecimal digit"},
        {{"boardscout", "-mac", ""}, "the MAC address '' has no hexadecimal digit"},
        {{"boardscout", "-mac", ":::"}, "the MAC address ':::' has no hexadecimal digit"},
        {{"boardscout", "-mac", "0:1:2:3:4:5", "-mac", "xx-yy"},
         "the MAC address 'xx-yy' has no hexadecimal digit"},
        {{"boardscout", "-mac", "ghijklmnopqrstuvwxyzghijklmnopqrstuvwxyzghijklmnopqrstuvwxyz"},
         "the MAC address 'ghijklmnopqrstuvwxyzghijklmnopqrstuvwxyz' has no hexadecimal digit"},
        // Fewer than six groups: eleven or thirteen digits, a cut dashed or colon form.
        {{"boardscout", "-mac", "0090c2010b0"},
         "the MAC address '0090c2010b0' does not make six bytes"},
        {{"boardscout", "-mac", "0090c2010b0c1"},
         "the MAC address '0090c2010b0c1' does not make six bytes"},
        {{"boardscout", "-mac", "00-90-c2"}, "the MAC address '00-90-c2' does not make six bytes"},
        {{"boardscout", "-mac", "0:1:2:3:4"},
         "the MAC address '0:1:2:3:4' does not make six bytes"},
        {{"boardscout", "-ip", "-mac", "::1:"}, "the MAC address '::1:' does not make six bytes"},
        // A bad -mac is named before a bad -rate or -set, whatever their order.
        {{"boardscout", "-rate", "x", "-set", "ip=1", "-mac", "zz"},
         "the MAC address 'zz' has no hexadecimal digit"},
    };
    // Each case starts from fresh `Options` and must give exactly one problem. The 60-letter MAC
    // above is quoted only up to its first 40 characters.
    for (const Case& c : cases) {
        boardscout::Options options;
        EXPECT_EQ(readArgs(c.args, &options), std::vector<std::string>{c.problem}) << c.args.back();
    }
}

// One MAC rule for -all, -watch, -set and the -apply file, held against each of them; the lookup keeps
// its lenient reading.
TEST(StrictMac, EveryChangingOrListingModeTakesTheSameForms) {
    // "0-9-c-1-b-cc" is twelve characters long, but as six dashed groups it gives these bytes, not
    // the twelve-digit reading.
    const uint8_t board[kMacBytes] = {0x00, 0x90, 0xc2, 0x01, 0x0b, 0x0c};
    const uint8_t short_groups[kMacBytes] = {0x00, 0x09, 0x0c, 0x01, 0x0b, 0xcc};
    const struct {
        const char* text;
        const uint8_t* bytes; // null: refused
        bool lookupTakes;
    } cases[] = {
        {"0090c2010b0c", board, true},
        {"0090C2010B0C", board, true},
        {"00:90:c2:01:0b:0c", board, true},
        {"00-90-C2-01-0B-0C", board, true},
        {"0:90:c2:1:b:c", board, true},
        {"0-9-c-1-b-cc", short_groups, true}, // twelve characters, yet not twelve digits
        {"02:00:00:00:00:101", nullptr, true},
        {"000:90:c2:01:0b:0c", nullptr, true},
        {"00:90:c2:01:0b:0c:0d", nullptr, true},
        {":00:90:c2:01:0b:0c", nullptr, true},
        {"00:90:c2:01:0b:0c:", nullptr, true},
        {"00::90:c2:01:0b:0c", nullptr, true},
        {"0090c2010b0c0", nullptr, false},
        {" 0090c2010b0c", nullptr, false},
        {"0090c2010b0c ", nullptr, false},
        {"00:90:c2:01:0b", nullptr, false},
        {"00:90:c2-01:0b:0c", nullptr, false},
        {"00-90-c2-01-0b-0c-", nullptr, false},
        {"0090c2010b0g", nullptr, false},
    };
    for (const auto& c : cases) {
        // Every failure inside the loop names the MAC text being tested.
        SCOPED_TRACE(std::string("'") + c.text + "'");
        const bool takes = c.bytes != nullptr;
        uint8_t mac[kMacBytes] = {};
        EXPECT_EQ(readStrictMac(c.text, mac), takes);
        if (takes) {
            EXPECT_EQ(0, memcmp(mac, c.bytes, kMacBytes));
        }

        // -mac before or after the word that names the mode.
        const std::string refused = std::string("the MAC address '") + c.text +
                                    "' is not twelve hexadecimal digits or six groups of one or "
                                    "two joined by : or -";
        // The same MAC text is given to `-set` (before and after `-mac`), `-all` (alone and with
        // `-csv`), `-watch` and `-check`; each must take it or refuse it alike.
        const std::vector<std::vector<const char*>> lines = {
            {"boardscout", "-mac", c.text, "-set", "ip=10.0.0.7"},
            {"boardscout", "-set", "ip=10.0.0.7", "-mac", c.text},
            {"boardscout", "-all", "-mac", c.text},
            {"boardscout", "-mac", c.text, "-all", "-csv"},
            {"boardscout", "-watch", "-mac", c.text},
            {"boardscout", "-check", "-mac", c.text},
        };
        for (const auto& line : lines) {
            boardscout::Options options;
            const std::vector<std::string> problems = readArgs(line, &options);
            if (takes) {
                EXPECT_EQ(problems, std::vector<std::string>{}) << line[1];
                EXPECT_EQ(0, memcmp(options.mac, c.bytes, kMacBytes)) << line[1];
            } else {
                EXPECT_EQ(problems, std::vector<std::string>{refused}) << line[1];
            }
        }

        std::vector<ApplyRow> rows;
        std::string problem;
        const std::string file = std::string("mac,ip\n\"") + c.text + "\",10.0.0.7\n";
        EXPECT_EQ(parseApplyFile(file, "fleet.csv", rows, problem), takes) << problem;
        if (takes) {
            ASSERT_EQ(rows.size(), 1u);
            EXPECT_EQ(0, memcmp(rows[0].mac, c.bytes, kMacBytes));
        } else {
            EXPECT_EQ(problem, std::string("fleet.csv line 2: mac '") + c.text +
                                   "': not a MAC address such as 0090c2010b0c");
        }

        // A plain `-mac` lookup goes through the lenient parser: it takes everything that gives at
        // least one hex group and refuses whatever `lookupTakes` marks false.
        boardscout::Options lookup;
        EXPECT_EQ(readArgs({"boardscout", "-mac", c.text}, &lookup).empty(), c.lookupTakes);
    }
}

// In -all, -set, -apply and -if list, a word that is not an option or an option's value, a
// doubled option and an option of another mode are usage errors, each named.
TEST(ReadCommandLine, NewModesRefuseStrayWords) {
    using Words = std::vector<std::string>;
    // `set` is a valid `-set` line; `with` copies it and adds the stray words, so each case
    // changes only its tail.
    const Words set = {"-mac", "020000000001", "-set", "ip=10.9.9.9"};
    const auto with = [](Words words, const Words& more) {
        words.insert(words.end(), more.begin(), more.end());
        return words;
    };
    const std::string unknown = "; boardscout --help lists them";
    const struct {
        Words args;
        Words problems;
    } cases[] = {
        {with(set, {"-dryrun"}), {"unknown option '-dryrun'" + unknown}},
        {with(set, {"--dry-run"}), {"unknown option '--dry-run'" + unknown}},
        {with(set, {"-Dry-run"}), {"unknown option '-Dry-run'" + unknown}},
        {with(set, {"-n"}), {"unknown option '-n'" + unknown}},
        {with(set, {"-help"}), {"unknown option '-help'" + unknown}},
        {with(set, {"-?"}), {"unknown option '-?'" + unknown}},
        {{"-apply", "a.csv", "--dry-run"}, {"unknown option '--dry-run'" + unknown}},
        {with(set, {"name=line-9", "dhcp=on"}),
         {"'name=line-9' has no -set before it: write -set before each KEY=VALUE",
          "'dhcp=on' has no -set before it: write -set before each KEY=VALUE"}},
        {{"-apply", "a.csv", "b.csv"}, {"'b.csv' is a second file: -apply takes one file"}},
        {{"-all", "-csv", "-csv"}, {"-csv is given 2 times; it is meant once"}},
        {with(set, {"-rate", "5", "-rate", "6"}), {"-rate is given 2 times; it is meant once"}},
        {{"-all", "extra"}, {"'extra' belongs to no option"}},
        {{"-all", "-ip"}, {"-ip does not go with -all"}},
        {{"-if", "list", "-x"}, {"unknown option '-x'" + unknown}},
        {{"-all", "-x\x1b[2J"}, {"unknown option '-x\\x1b[2J'" + unknown}},
    };
    // The `c_str` pointers stay valid because `c` refers to the `cases` array, which lives for the
    // whole loop.
    for (const auto& c : cases) {
        std::vector<const char*> args = {"boardscout"};
        for (const std::string& w : c.args)
            args.push_back(w.c_str());
        boardscout::Options options;
        EXPECT_EQ(readArgs(args, &options), c.problems) << c.args.back();
    }
}

// Fills the global board list from the first slot on and sets the count; it assumes the list has
// room for every entry given, and the count is stored as `int8_t`.
void setBoards(const std::vector<std::vector<uint8_t>>& macs) {
    for (size_t i = 0; i < macs.size(); ++i) {
        memcpy(boardList[i], macs[i].data(), kMacBytes);
    }
    numBoardsDiscovered = static_cast<int8_t>(macs.size());
}

const char kListHeader[] = "\n\nTotal Zorvel Boards Discovered on Net:%d"
                           "\n=========================================="
                           "\n #  - MAC address\t\t #  - MAC address"
                           "\n-----------------\t\t-----------------";

// The header with `count` filled in; the formatted text fits within 256 bytes.
std::string header(int count) {
    char text[256];
    snprintf(text, sizeof text, kListHeader, count);
    return text;
}

// Boards are paired in slot order, two to a line with `\t\t` between them; an odd last board gets
// a line to itself, and an empty list prints only a newline.
TEST(ListBoards, PrintsTwoColumnsInSlotOrder) {
    struct Case {
        std::vector<std::vector<uint8_t>> macs;
        std::string rows;
    };
    const Case cases[] = {
        {{}, "\n"},
        {{{0x00, 0x11, 0x22, 0x0a, 0x0b, 0x0c}}, "\n[1] - 0011220a0b0c\n"},
        {{{0x00, 0x11, 0x22, 0x0a, 0x0b, 0x0c},
          {0xde, 0xad, 0xbe, 0xef, 0x00, 0x01},
          {0x02, 0x00, 0x00, 0x00, 0x00, 0xff}},
         "\n[1] - 0011220a0b0c\t\t[2] - deadbeef0001\n[3] - 0200000000ff\n"},
    };
    for (const Case& c : cases) {
        setBoards(c.macs);
        Capture out;
        listBoards(out.file());
        EXPECT_EQ(out.text(), header(static_cast<int>(c.macs.size())) + c.rows);
    }
}

TEST(ListBoards, NumbersTheFiftiethBoard) {
    std::vector<std::vector<uint8_t>> macs(50, std::vector<uint8_t>{1, 2, 3, 4, 5, 6});
    setBoards(macs);
    Capture out;
    listBoards(out.file());
    const std::string text = out.text();
    EXPECT_EQ(text.substr(0, header(50).size()), header(50));
    EXPECT_NE(text.find("\n[49] - 010203040506\t\t[50] - 010203040506\n"), std::string::npos);
    // "[50] - 010203040506\n" is 20 characters: a 4-character label, " - ", twelve digits and the
    // newline.
    EXPECT_EQ(text.substr(text.size() - 20), "[50] - 010203040506\n");

    // More boards answered than the list holds: one line after it.
    moreBoardsWaiting = true;
    Capture more;
    listBoards(more.file());
    moreBoardsWaiting = false;
    EXPECT_EQ(more.text(), text + "More boards answered than this list holds (50); boardscout -all "
                                  "lists them all.\n");
}

// The bytes print in array order, so {10, 0, 0, 5} gives 10.0.0.5.
TEST(AddressDisplay, ShowsTheBytesInStorageOrder) {
    const uint8_t stored[4] = {10, 0, 0, 5};
    const uint8_t high[4] = {255, 128, 1, 200};
    Capture out;
    printAddress(out.file(), "[%u.%u.%u.%u]", stored);
    printAddress(out.file(), "%u.%u.%u.%u\n", high);
    EXPECT_EQ(out.text(), "[10.0.0.5]255.128.1.200\n");
    EXPECT_EQ(ctoi(200), 200);
}

// The first call drops "rest of line\n" and returns 0. After the 'n' is read, the second drops
// "ext\n". The third meets the end of input inside the last line and returns EOF, and so does
// every later call.
TEST(Myflush, DiscardsUpToTheNewlineAndReportsTheEndOfInput) {
    const testsupport::InputText text("rest of line\nnext\nlast without newline");
    FILE* in = text.file();
    EXPECT_EQ(myflush(in), 0);
    EXPECT_EQ(getc(in), 'n');
    EXPECT_EQ(myflush(in), 0);
    EXPECT_EQ(myflush(in), EOF);
    EXPECT_EQ(myflush(in), EOF);
}

// The same sequence as `kClear` in the interface test.
TEST(ClearScreen, IsCursorHomeThenEraseBelow) {
    Capture out;
    clearScreen(out.file());
    EXPECT_EQ(out.text(), "\x1b[H\x1b[J");
}

} // namespace
