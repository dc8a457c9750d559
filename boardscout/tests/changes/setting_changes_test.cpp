// Scripted changes without a network: -set arguments and -apply files checked, the set requests
// one board needs, and the result lines after the board is read back.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fleet/setting_changes.h"
#include "harness.h"
#include "testsupport/temp_folder.h"

namespace {

using namespace std::string_literals;
using Capture = testkit::OutputCapture;

// The MAC of the board from readBoard. It prints as 0090c2010b0c in result lines and is the first
// MAC in the apply-file test.
const uint8_t kMac[kMacBytes] = {0x00, 0x90, 0xc2, 0x01, 0x0b, 0x0c};

void setAddress(uint8_t* field, uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    field[0] = a;
    field[1] = b;
    field[2] = c;
    field[3] = d;
}

// A board read completely: 10.0.0.5/255.255.255.0, gateway 10.0.0.1, DNS 10.0.0.2, DHCP off.
BoardRecord readBoard() {
    // All three read flags are set, so planBoard can compare every setting against this board.
    BoardRecord board;
    std::memcpy(board.mac, kMac, kMacBytes);
    board.addressesRead = board.nameRead = board.domainRead = true;
    setAddress(board.ip, 10, 0, 0, 5);
    setAddress(board.netmask, 255, 255, 255, 0);
    setAddress(board.gateway, 10, 0, 0, 1);
    setAddress(board.dns, 10, 0, 0, 2);
    board.name = "plant-7";
    board.domain = "example.lan";
    return board;
}

// value is the bytes stored in WantedSettings: four raw bytes for an address, one byte for dhcp,
// and names or domains unchanged.
struct AcceptedCase {
    const char* argument;
    SettingKey key;
    std::string value;
};

TEST(ParseSetArgument, TakesEachKeysValueAsTheBoardReportsIt) {
    const AcceptedCase cases[] = {
        {"ip=10.0.0.7", SettingKey::Ip, "\x0a\x00\x00\x07"s},
        {"ip=0.0.0.0", SettingKey::Ip, "\0\0\0\0"s},
        {"gateway=010.000.000.001", SettingKey::Gateway, "\x0a\x00\x00\x01"s},
        {"dns=255.255.255.254", SettingKey::Dns, "\xff\xff\xff\xfe"s},
        {"netmask=255.255.255.0", SettingKey::Netmask, "\xff\xff\xff\x00"s},
        {"netmask=255.255.255.254", SettingKey::Netmask, "\xff\xff\xff\xfe"s},
        {"netmask=128.0.0.0", SettingKey::Netmask, "\x80\0\0\0"s},
        {"netmask=0.0.0.0", SettingKey::Netmask, "\0\0\0\0"s},
        {"dhcp=on", SettingKey::Dhcp, "\x01"},
        {"dhcp=off", SettingKey::Dhcp, "\0"s},
        {"name=", SettingKey::Name, ""},
        {"domain=", SettingKey::Domain, ""},
        {"name=plant 8 \xc3\xa9", SettingKey::Name, "plant 8 \xc3\xa9"},
        {"name=a=b", SettingKey::Name, "a=b"},
        {"name=0123456789012345678901234567890123456789", SettingKey::Name,
         "0123456789012345678901234567890123456789"},
    };
    for (const AcceptedCase& c : cases) {
        WantedSettings wanted;
        std::string problem;
        ASSERT_TRUE(parseSetArgument(c.argument, wanted, problem)) << c.argument << ": " << problem;
        for (size_t i = 0; i < kSettingKeys; ++i) {
            if (i == static_cast<size_t>(c.key)) {
                ASSERT_TRUE(wanted.value[i].has_value()) << c.argument;
                EXPECT_EQ(*wanted.value[i], c.value) << c.argument;
            } else {
                EXPECT_FALSE(wanted.value[i].has_value()) << c.argument << " key " << i;
            }
        }
    }
    // 67 bytes is the longest domain accepted; 68 is refused in the next test.
    const std::string domain(67, 'd');
    WantedSettings wanted;
    std::string problem;
    EXPECT_TRUE(parseSetArgument("domain=" + domain, wanted, problem)) << problem;
}

// Also used for parseApplyFile, where argument holds the whole file text.
struct RefusedCase {
    std::string argument;
    std::string problem;
};

// Every message starts with "-set " and the argument as given, with control bytes shown as \xNN.
// An argument longer than 80 bytes is cut to 80 and followed by "...": "name=" plus 100 x's shows
// "name=" and 75 x's. Keys are matched case-sensitively. A refused argument must leave every value
// in wanted empty.
TEST(ParseSetArgument, RefusesWhatTheMenuRefusesAndMoreNamingTheValue) {
    const std::string form = ": not an address of four numbers 0 to 255, such as 10.0.0.7";
    const std::string keys = "; the keys are ip, netmask, gateway, dns, dhcp, name, domain";
    const RefusedCase cases[] = {
        // A part above 255 is refused whatever its length: nothing wraps to a smaller number.
        {"ip=65546.0.0.1", "-set ip=65546.0.0.1: a part is above 255"},
        {"ip=192.168.1.300", "-set ip=192.168.1.300: a part is above 255"},
        {"gateway=1.2.3.99999999999999999999",
         "-set gateway=1.2.3.99999999999999999999: a part is above 255"},
        {"ip=255.255.255.255", "-set ip=255.255.255.255: 255.255.255.255 cannot be set"},
        {"netmask=255.255.255.255", "-set netmask=255.255.255.255: 255.255.255.255 cannot be set"},
        {"ip=10.0.0", "-set ip=10.0.0" + form},
        {"ip=10.1.2.3.4", "-set ip=10.1.2.3.4" + form},
        {"ip= 10.0.0.1", "-set ip= 10.0.0.1" + form},
        {"ip=10.0.0.-1", "-set ip=10.0.0.-1" + form},
        {"ip=+10.0.0.1", "-set ip=+10.0.0.1" + form},
        {"ip=10..0.1", "-set ip=10..0.1" + form},
        {"dns=10.0.0.1\n", "-set dns=10.0.0.1\\x0a" + form},
        {"ip=", "-set ip=" + form},
        {"netmask=255.0.255.0",
         "-set netmask=255.0.255.0: not a contiguous netmask, such as 255.255.255.0"},
        {"netmask=0.0.0.255",
         "-set netmask=0.0.0.255: not a contiguous netmask, such as 255.255.255.0"},
        {"dhcp=yes", "-set dhcp=yes: DHCP is on or off"},
        {"dhcp=On", "-set dhcp=On: DHCP is on or off"},
        {"dhcp=", "-set dhcp=: DHCP is on or off"},
        {"name=" + std::string(41, 'n'),
         "-set name=" + std::string(41, 'n') + ": longer than 40 bytes"},
        {"domain=" + std::string(68, 'd'),
         "-set domain=" + std::string(68, 'd') + ": longer than 67 bytes"},
        {"name=a\tb", "-set name=a\\x09b: holds a control character"},
        {"name=\x7f", "-set name=\\x7f: holds a control character"},
        {"domain=x\x1b[2J", "-set domain=x\\x1b[2J: holds a control character"},
        // Long values are cut in the message.
        {"name=" + std::string(100, 'x'),
         "-set name=" + std::string(75, 'x') + "...: longer than 40 bytes"},
        {"colour=red", "-set colour=red: no such setting" + keys},
        {"=10.0.0.1", "-set =10.0.0.1: no such setting" + keys},
        {"IP=10.0.0.1", "-set IP=10.0.0.1: no such setting" + keys},
        {"ip", "-set ip: not KEY=VALUE" + keys},
    };
    for (const RefusedCase& c : cases) {
        WantedSettings wanted;
        std::string problem;
        EXPECT_FALSE(parseSetArgument(c.argument, wanted, problem)) << c.argument;
        EXPECT_EQ(problem, c.problem);
        for (const std::optional<std::string>& value : wanted.value) {
            EXPECT_FALSE(value.has_value()) << c.argument;
        }
    }
}

// A repeated key is refused even when its value is the same. The value already stored stays, so
// name is still "" after "name=x" is refused.
TEST(ParseSetArgument, RefusesAKeyGivenTwice) {
    WantedSettings wanted;
    std::string problem;
    ASSERT_TRUE(parseSetArgument("name=", wanted, problem));
    ASSERT_TRUE(parseSetArgument("ip=10.0.0.7", wanted, problem));
    EXPECT_FALSE(parseSetArgument("ip=10.0.0.7", wanted, problem));
    EXPECT_EQ(problem, "-set ip=10.0.0.7: ip is set twice");
    EXPECT_FALSE(parseSetArgument("name=x", wanted, problem));
    EXPECT_EQ(problem, "-set name=x: name is set twice");
    EXPECT_EQ(*wanted.value[static_cast<size_t>(SettingKey::Name)], "");
}

// length is how many payload bytes are sent. type is the packet constant.
struct RequestCase {
    SettingKey key;
    std::string value;
    int8_t type;
    size_t length;
    std::vector<uint8_t> start; // the payload's first bytes; every byte after them is zero
};

TEST(SetRequestFor, BuildsThePayloadsTheMenuSends) {
    const RequestCase cases[] = {
        {SettingKey::Ip, "\x0a\x01\x02\x03", IP_SET_PKT, 8, {10, 0, 1, 0, 2, 0, 3, 0}},
        {SettingKey::Netmask, "\xff\xff\xff\x00"s, NETMASK_SET_PKT, 8, {255, 0, 255, 0, 255, 0}},
        {SettingKey::Gateway, "\x0a\0\0\x01"s, GW_SET_PKT, 8, {10, 0, 0, 0, 0, 0, 1, 0}},
        {SettingKey::Dns, "\x08\x08\x04\x04", DNS_SET_PKT, 8, {8, 0, 8, 0, 4, 0, 4, 0}},
        {SettingKey::Dhcp, "\x01", DHCP_SET_PKT, 1, {1}},
        {SettingKey::Dhcp, "\0"s, DHCP_SET_PKT, 1, {}},
        {SettingKey::Name, "ab\xff", NAME_SET_PKT, 68, {'a', 'b', 0xff}},
        {SettingKey::Domain, "", DOMAIN_SET_PKT, 68, {}},
        // A text never runs past its field, so its NUL is always sent.
        {SettingKey::Name, std::string(50, 'n'), NAME_SET_PKT, 68, std::vector<uint8_t>(40, 'n')},
    };
    for (const RequestCase& c : cases) {
        const SetRequest request = setRequestFor(c.key, c.value);
        EXPECT_EQ(request.type, c.type) << settingName(c.key);
        EXPECT_EQ(request.length, c.length) << settingName(c.key);
        std::vector<uint8_t> expected(kPayloadBytes, 0);
        std::copy(c.start.begin(), c.start.end(), expected.begin());
        EXPECT_EQ(std::vector<uint8_t>(request.payload.begin(), request.payload.end()), expected)
            << settingName(c.key);
    }
}

TEST(ParseApplyFile, ReadsAnyColumnsInAnyOrderWithEmptyCellsLeftAsTheyAre) {
    const std::string file = "\xEF\xBB\xBFmac,name,ip,security,dhcp,domain\r\n"
                             "0090c2010b0c,\"a,\"\"b\"\"\nc\",10.0.0.7,1,on,\r\n"
                             "00:90:C2:01:0B:0D,,,junk,,\r\n"
                             "00-90-c2-01-0b-0e,\x1b[2J" +
                             std::string(50, 'n') + ",,,off,\xff\r\n";
    std::vector<ApplyRow> rows;
    std::string problem;
    ASSERT_TRUE(parseApplyFile(file, "fleet.csv", rows, problem)) << problem;
    ASSERT_EQ(rows.size(), 3u);

    // Returns a copy of the optional for that row and key.
    const auto value = [&](size_t row, SettingKey key) {
        return rows[row].wanted.value[static_cast<size_t>(key)];
    };
    EXPECT_EQ(rows[0].line, 2u);
    EXPECT_EQ(std::memcmp(rows[0].mac, kMac, kMacBytes), 0);
    EXPECT_EQ(value(0, SettingKey::Name), "a,\"b\"\nc");
    EXPECT_EQ(value(0, SettingKey::Ip), "\x0a\0\0\x07"s);
    EXPECT_EQ(value(0, SettingKey::Dhcp), "\x01");
    // An empty cell wants nothing, so the board keeps its domain and this row sends none.
    EXPECT_FALSE(value(0, SettingKey::Domain).has_value());
    EXPECT_FALSE(value(0, SettingKey::Netmask).has_value());

    EXPECT_EQ(rows[1].line, 4u);
    EXPECT_EQ(rows[1].mac[5], 0x0d);
    for (const std::optional<std::string>& cell : rows[1].wanted.value) {
        EXPECT_FALSE(cell.has_value());
    }

    // A name or domain is checked only once it is known to differ from the board's.
    EXPECT_EQ(rows[2].line, 5u);
    EXPECT_EQ(rows[2].mac[5], 0x0e);
    EXPECT_EQ(value(2, SettingKey::Name), "\x1b[2J" + std::string(50, 'n'));
    EXPECT_EQ(value(2, SettingKey::Dhcp), "\0"s);
    EXPECT_EQ(value(2, SettingKey::Domain), "\xff");
}

TEST(ParseApplyFile, RefusesTheFileNamingTheLineOfTheBadRecord) {
    const std::string columns =
        "; the columns are mac, ip, netmask, dhcp, gateway, dns, name, domain, security, conflict";
    const RefusedCase cases[] = {
        {"", "fleet.csv: no header line (the file is empty)"},
        {"\r\n\n", "fleet.csv: no header line (the file is empty)"},
        {"ip,name\n0090c2010b0c,x\n", "fleet.csv line 1: no mac column"},
        {"mac,colour\n", "fleet.csv line 1: unknown column 'colour'" + columns},
        {"mac,Name\n", "fleet.csv line 1: unknown column 'Name'" + columns},
        {"\nmac, ip\n", "fleet.csv line 2: unknown column ' ip'" + columns},
        {"mac,ip,ip\n", "fleet.csv line 1: column ip appears twice"},
        {"mac,security,mac\n", "fleet.csv line 1: column mac appears twice"},
        {"mac,ip\n0090c2010b0c,10.0.0.7\n\"0090c2010b0d,\n",
         "fleet.csv line 3: a quoted field is not closed"},
        {"mac,ip\n0090c2010b0c\n", "fleet.csv line 2: 1 field where the header has 2"},
        {"mac,ip\n0090c2010b0c,10.0.0.300\n",
         "fleet.csv line 2: ip '10.0.0.300': a part is above 255"},
        {"mac,name,gateway\n0090c2010b0c,\"two\nlines\",1.2.3\n",
         "fleet.csv line 2: gateway '1.2.3': not an address of four numbers 0 to 255, such as "
         "10.0.0.7"},
        {"mac,dhcp\n0090c2010b0c,yes\n", "fleet.csv line 2: dhcp 'yes': DHCP is on or off"},
        // A blank at the end of a cell shows in the quotes.
        {"mac,ip\r\n0090c2010b0c,10.0.0.7 \r\n",
         "fleet.csv line 2: ip '10.0.0.7 ': not an address of four numbers 0 to 255, such as "
         "10.0.0.7"},
        {"mac,ip\n,10.0.0.7\n", "fleet.csv line 2: no MAC address in the mac column"},
        {"mac\n0090c2010b0\n",
         "fleet.csv line 2: mac '0090c2010b0': not a MAC address such as 0090c2010b0c"},
        {"mac\n00:90:c2-01:0b:0c\n",
         "fleet.csv line 2: mac '00:90:c2-01:0b:0c': not a MAC address such as 0090c2010b0c"},
        {"mac\n0090c2010b0g\n",
         "fleet.csv line 2: mac '0090c2010b0g': not a MAC address such as 0090c2010b0c"},
        {"mac\n0090c2010b0c\n\n00:90:C2:01:0B:0C\n",
         "fleet.csv line 4: MAC address 0090c2010b0c is also on line 2"},
    };
    for (const RefusedCase& c : cases) {
        std::vector<ApplyRow> rows;
        std::string problem;
        EXPECT_FALSE(parseApplyFile(c.argument, "fleet.csv", rows, problem)) << c.argument;
        EXPECT_EQ(problem, c.problem);
    }
}

// A file with only a header is accepted and yields no rows, so applying it changes nothing.
TEST(ParseApplyFile, AHeaderAloneChangesNothing) {
    std::vector<ApplyRow> rows;
    std::string problem;
    EXPECT_TRUE(parseApplyFile("mac,ip,netmask,dhcp,gateway,dns,name,domain,security\r\n",
                               "fleet.csv", rows, problem));
    EXPECT_TRUE(rows.empty());
}

// EXPECT rather than ASSERT: a refused argument fails the test, but the settings parsed so far are
// still returned.
WantedSettings wantedFrom(const std::vector<std::string>& arguments) {
    WantedSettings wanted;
    for (const std::string& argument : arguments) {
        std::string problem;
        EXPECT_TRUE(parseSetArgument(argument, wanted, problem)) << problem;
    }
    return wanted;
}

// The arguments are given in one order, but the steps come out in a fixed key order, with one step
// per wanted key. A step is sent only when its value differs from the board's: dhcp 2 already
// counts as on, and netmask and name already match. The domain step's payload is the
// NUL-terminated text.
TEST(PlanBoard, SendsOnlyWhatDiffersFromWhatTheBoardReports) {
    BoardRecord board = readBoard();
    board.dhcp = 2; // any value but 0 is on
    const WantedSettings wanted = wantedFrom(
        {"domain=plant.lan", "ip=10.0.0.7", "netmask=255.255.255.0", "dhcp=on", "name=plant-7"});
    BoardPlan plan;
    std::string problem;
    ASSERT_EQ(planBoard(wanted, board, plan, problem), PlanResult::Ready);
    ASSERT_EQ(plan.steps.size(), 5u);
    const SettingKey order[] = {SettingKey::Ip, SettingKey::Netmask, SettingKey::Dhcp,
                                SettingKey::Name, SettingKey::Domain};
    const bool sent[] = {true, false, false, false, true};
    for (size_t i = 0; i < plan.steps.size(); ++i) {
        EXPECT_EQ(plan.steps[i].key, order[i]) << i;
        EXPECT_EQ(plan.steps[i].send, sent[i]) << settingName(order[i]);
    }
    EXPECT_EQ(plan.steps[0].request.type, IP_SET_PKT);
    EXPECT_EQ(plan.steps[4].request.type, DOMAIN_SET_PKT);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(plan.steps[4].request.payload.data())),
              "plant.lan");
}

// A name equal to what the board reports gives a step with send false and is not checked at all. A
// changed name must pass the same length and control-byte checks as -set; the 42-byte name and the
// BEL are refused. The same plan and problem are reused for every call.
TEST(PlanApplyRow, ANameFromTheFileIsRefusedOnlyWhenItChanges) {
    // A hostile board's name: 41 bytes without NUL, with an escape sequence.
    const std::string hostile = "\x1b[31m" + std::string(36, 'h');
    ASSERT_EQ(hostile.size(), 41u);
    BoardRecord board = readBoard();
    board.name = hostile;

    ApplyRow row;
    row.line = 7;
    row.wanted.value[static_cast<size_t>(SettingKey::Name)] = hostile;
    BoardPlan plan;
    std::string problem;
    ASSERT_EQ(planApplyRow(row, "fleet.csv", board, plan, problem), PlanResult::Ready);
    ASSERT_EQ(plan.steps.size(), 1u);
    EXPECT_FALSE(plan.steps[0].send);

    const RefusedCase refused[] = {
        {hostile + "x",
         "fleet.csv line 7: name '\\x1b[31m" + std::string(36, 'h') + "x': longer than 40 bytes"},
        {"bell\x07", "fleet.csv line 7: name 'bell\\x07': holds a control character"},
    };
    for (const RefusedCase& c : refused) {
        row.wanted.value[static_cast<size_t>(SettingKey::Name)] = c.argument;
        EXPECT_EQ(planApplyRow(row, "fleet.csv", board, plan, problem), PlanResult::Refused);
        EXPECT_EQ(problem, c.problem);
    }
    row.wanted.value[static_cast<size_t>(SettingKey::Name)] = "good";
    EXPECT_EQ(planApplyRow(row, "fleet.csv", board, plan, problem), PlanResult::Ready);
    EXPECT_TRUE(plan.steps[0].send);
}

TEST(PlanApplyRow, AnAddressFromTheFileIsHeldToTheRulesOnlyWhenItChanges) {
    // A board that reports a DNS server of 255.255.255.255 and a netmask that is not contiguous:
    // its own listing applies back unchanged.
    BoardRecord board = readBoard();
    setAddress(board.dns, 255, 255, 255, 255);
    setAddress(board.netmask, 255, 0, 255, 0);
    const std::string file = "mac,netmask,dns\n0090c2010b0c,255.0.255.0,255.255.255.255\n";
    std::vector<ApplyRow> rows;
    std::string problem;
    ASSERT_TRUE(parseApplyFile(file, "fleet.csv", rows, problem)) << problem;
    BoardPlan plan;
    ASSERT_EQ(planApplyRow(rows[0], "fleet.csv", board, plan, problem), PlanResult::Ready);
    EXPECT_FALSE(plan.steps[0].send || plan.steps[1].send);

    const RefusedCase refused[] = {
        {"mac,netmask\n0090c2010b0c,0.0.0.255\n",
         "fleet.csv line 2: netmask '0.0.0.255': not a contiguous netmask, such as 255.255.255.0"},
        {"mac,ip\n\n0090c2010b0c,255.255.255.255\n",
         "fleet.csv line 3: ip '255.255.255.255': 255.255.255.255 cannot be set"},
    };
    for (const RefusedCase& c : refused) {
        ASSERT_TRUE(parseApplyFile(c.argument, "fleet.csv", rows, problem)) << problem;
        EXPECT_EQ(planApplyRow(rows[0], "fleet.csv", board, plan, problem), PlanResult::Refused);
        EXPECT_EQ(problem, c.problem);
    }
}

// The domain reply is needed only when a domain is wanted. Clearing addressesRead makes a dhcp=on
// plan Unread, so DHCP depends on that same reply.
TEST(PlanBoard, NeedsTheRepliesOfTheWantedSettings) {
    BoardRecord board = readBoard();
    board.domainRead = false;
    BoardPlan plan;
    std::string problem;
    EXPECT_EQ(planBoard(wantedFrom({"ip=10.0.0.7", "name=x"}), board, plan, problem),
              PlanResult::Ready);
    EXPECT_EQ(planBoard(wantedFrom({"ip=10.0.0.7", "domain=x"}), board, plan, problem),
              PlanResult::Unread);
    board.addressesRead = false;
    EXPECT_EQ(planBoard(wantedFrom({"dhcp=on"}), board, plan, problem), PlanResult::Unread);
}

// Flags for one call of printBoardResult: whether lines carry the MAC, a dry run, and whether a
// read-back board is passed. Also the text and outcome expected.
struct ResultCase {
    const char* what;
    bool withMac;
    bool dryRun;
    bool readBack;
    const char* expected;
    BoardOutcome outcome;
};

// after holds what the board reports once the changes are sent: the new ip and name, but DHCP
// still off. A verified run prints "ok" for each setting taken and "NOT TAKEN" for DHCP, so the
// board fails. A dry run prints "would change" without using the read-back. With no read-back,
// each sent setting is "NOT VERIFIED". In all three forms the netmask step is "unchanged", and the
// old name is shown escaped.
TEST(PrintBoardResult, OneLinePerSettingAndTheBoardsOutcome) {
    BoardRecord board = readBoard();
    board.name = "\x1b[2Jevil";
    BoardPlan plan;
    std::string problem;
    ASSERT_EQ(
        planBoard(wantedFrom({"ip=10.0.0.7", "netmask=255.255.255.0", "dhcp=on", "name=good"}),
                  board, plan, problem),
        PlanResult::Ready);
    // The board took the address and the name but not DHCP.
    BoardRecord after = board;
    setAddress(after.ip, 10, 0, 0, 7);
    after.name = "good";

    const ResultCase cases[] = {
        {"verified, with MAC", true, false, true,
         "0090c2010b0c ip 10.0.0.5 -> 10.0.0.7 ok\n"
         "0090c2010b0c netmask 255.255.255.0 unchanged\n"
         "0090c2010b0c dhcp off -> on NOT TAKEN (board reports off)\n"
         "0090c2010b0c name '\\x1b[2Jevil' -> 'good' ok\n",
         BoardOutcome::Failed},
        {"dry run", false, true, true,
         "ip 10.0.0.5 -> 10.0.0.7 would change\n"
         "netmask 255.255.255.0 unchanged\n"
         "dhcp off -> on would change\n"
         "name '\\x1b[2Jevil' -> 'good' would change\n",
         BoardOutcome::WouldChange},
        {"no answer", false, false, false,
         "ip 10.0.0.5 -> 10.0.0.7 NOT VERIFIED (no answer from the board)\n"
         "netmask 255.255.255.0 unchanged\n"
         "dhcp off -> on NOT VERIFIED (no answer from the board)\n"
         "name '\\x1b[2Jevil' -> 'good' NOT VERIFIED (no answer from the board)\n",
         BoardOutcome::Failed},
    };
    for (const ResultCase& c : cases) {
        Capture out;
        EXPECT_EQ(printBoardResult(out.file(), c.withMac ? kMac : nullptr, plan,
                                   c.readBack ? &after : nullptr, c.dryRun, ResultLines::All),
                  c.outcome)
            << c.what;
        EXPECT_EQ(out.text(), c.expected) << c.what;
    }

    // Everything taken; a reply that was not read leaves its settings unverified.
    after.dhcp = 1;
    Capture taken;
    EXPECT_EQ(printBoardResult(taken.file(), nullptr, plan, &after, false, ResultLines::All),
              BoardOutcome::Changed);
    after.nameRead = false;
    Capture partly;
    EXPECT_EQ(printBoardResult(partly.file(), nullptr, plan, &after, false, ResultLines::All),
              BoardOutcome::Failed);
    EXPECT_NE(partly.text().find("name '\\x1b[2Jevil' -> 'good' NOT VERIFIED"), std::string::npos);
}

// Every wanted value already matches, so each line reads "unchanged" and the board is Unchanged.
TEST(PrintBoardResult, ABoardWithNothingToSendIsUnchanged) {
    const BoardRecord board = readBoard();
    BoardPlan plan;
    std::string problem;
    ASSERT_EQ(
        planBoard(wantedFrom({"ip=10.0.0.5", "dhcp=off", "name=plant-7"}), board, plan, problem),
        PlanResult::Ready);
    Capture out;
    EXPECT_EQ(printBoardResult(out.file(), kMac, plan, &board, false, ResultLines::All),
              BoardOutcome::Unchanged);
    EXPECT_EQ(out.text(), "0090c2010b0c ip 10.0.0.5 unchanged\n"
                          "0090c2010b0c dhcp off unchanged\n"
                          "0090c2010b0c name 'plant-7' unchanged\n");
    // An empty plan prints nothing and is Unchanged even in a dry run.
    ASSERT_EQ(planBoard(WantedSettings{}, board, plan, problem), PlanResult::Ready);
    Capture nothing;
    EXPECT_EQ(printBoardResult(nothing.file(), kMac, plan, &board, true, ResultLines::All),
              BoardOutcome::Unchanged);
    EXPECT_EQ(nothing.text(), "");
    // A fleet's result shows only what changes.
    ASSERT_EQ(planBoard(wantedFrom({"ip=10.0.0.6", "dhcp=off"}), board, plan, problem),
              PlanResult::Ready);
    Capture changes;
    EXPECT_EQ(printBoardResult(changes.file(), kMac, plan, nullptr, true, ResultLines::ChangesOnly),
              BoardOutcome::WouldChange);
    EXPECT_EQ(changes.text(), "0090c2010b0c ip 10.0.0.5 -> 10.0.0.6 would change\n");
}

// Changed and WouldChange share one count of 2. The last argument of printChangeSummary picks the
// wording "changed" or "would change".
TEST(ChangeSummary, CountsBoardsByOutcome) {
    ChangeTally tally;
    for (const BoardOutcome outcome :
         {BoardOutcome::Changed, BoardOutcome::WouldChange, BoardOutcome::Unchanged,
          BoardOutcome::Unchanged, BoardOutcome::Unchanged, BoardOutcome::Failed,
          BoardOutcome::NotFound}) {
        tallyBoard(tally, outcome);
    }
    Capture out;
    printBoardNotFound(out.file(), kMac);
    printBoardUnread(out.file(), kMac);
    printChangeSummary(out.file(), tally, false);
    printChangeSummary(out.file(), tally, true);
    EXPECT_EQ(out.text(), "0090c2010b0c not found\n"
                          "0090c2010b0c could not be read\n"
                          "boards: 2 changed, 3 unchanged, 1 failed, 1 not found\n"
                          "boards: 2 would change, 3 unchanged, 1 failed, 1 not found\n");
}

// A path is read from its file. "-" reads from the FILE* given, here the same file opened in
// binary. Either way the NUL and 0xff bytes come back unchanged.
TEST(ReadApplyFile, ReadsAFileOrStandardInputWhole) {
    const testsupport::TempFolder folder("boardscout-apply");
    const std::string bytes = "mac,name\r\n0090c2010b0c,\"\0\xff\"\r\n"s;
    const std::string path = folder.write("apply.csv", bytes);
    std::string read;
    std::string problem;
    EXPECT_TRUE(readApplyFile(path.c_str(), stdin, read, problem)) << problem;
    EXPECT_EQ(read, bytes);

    FILE* in = std::fopen(path.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    EXPECT_TRUE(readApplyFile("-", in, read, problem)) << problem;
    EXPECT_EQ(read, bytes);
    std::fclose(in);
    std::filesystem::remove(path);
    EXPECT_EQ(applyFileLabel("-"), "standard input");
    EXPECT_EQ(applyFileLabel("fleet.csv"), "fleet.csv");

    // The file was removed above, so opening it fails and the message carries strerror(ENOENT).
    EXPECT_FALSE(readApplyFile(path.c_str(), stdin, read, problem));
    EXPECT_EQ(problem, "cannot open " + path + ": " + std::strerror(ENOENT));
}

// One byte over kApplyFileMaxBytes is refused. The message states the limit as 8 MB, so it has to
// match that constant.
TEST(ReadApplyFile, RefusesAFileLargerThanAnyFleetsListing) {
    const testsupport::TempFolder folder("boardscout-apply");
    const std::string path = folder.write("large.csv", std::string(kApplyFileMaxBytes + 1, ','));
    std::string read;
    std::string problem;
    EXPECT_FALSE(readApplyFile(path.c_str(), stdin, read, problem));
    EXPECT_EQ(problem, path + " is larger than 8 MB");
}

} // namespace
