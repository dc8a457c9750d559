// The fleet check over board records: each kind found once where it is planted, nothing in a
// clean fleet of 4,096 boards, the errors a change adds, and the three output forms read back.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fleet/fleet_check.h"

namespace {

using boardscout::checkFleet;
using boardscout::Finding;
using boardscout::FindingKind;

// Parses a dotted address with sscanf into four bytes. A failed ASSERT here returns only from this
// helper, so the caller goes on with whatever the bytes held.
void putAddress(uint8_t* to, const char* dotted) {
    unsigned a, b, c, d;
    ASSERT_EQ(std::sscanf(dotted, "%u.%u.%u.%u", &a, &b, &c, &d), 4) << dotted;
    to[0] = uint8_t(a), to[1] = uint8_t(b), to[2] = uint8_t(c), to[3] = uint8_t(d);
}

// A board read whole, MAC 02:00:00:00:00:<n>.
BoardRecord board(uint8_t n, const char* ip, const char* netmask = "255.255.255.0",
                  const char* gateway = "10.0.0.1", std::string name = "", uint8_t dhcp = 0) {
    BoardRecord r;
    r.mac[0] = 2;
    r.mac[5] = n;
    // Setting all three read flags marks every field as known, so the checks act on the addresses
    // and name.
    r.addressesRead = r.nameRead = r.domainRead = true;
    putAddress(r.ip, ip);
    putAddress(r.netmask, netmask);
    putAddress(r.gateway, gateway);
    putAddress(r.dns, "10.0.0.2");
    r.dhcp = dhcp;
    // An empty name argument means "board-<n>", which keeps names distinct so duplicate_name does
    // not show up by accident. A test that wants an empty name clears it after the call.
    r.name = name.empty() ? "board-" + std::to_string(n) : name;
    return r;
}

// "kind value mac mac", with the last MAC byte only, for short expectations.
std::vector<std::string> brief(const std::vector<Finding>& findings) {
    std::vector<std::string> lines;
    for (const Finding& f : findings) {
        // Only mac[5] is printed, so boards in one case must differ in that byte to be told apart.
        std::string line = std::string(boardscout::findingKindName(f.kind)) + " " + f.value;
        for (const boardscout::Mac& mac : f.macs) {
            line += ' ';
            line += std::to_string(mac[5]);
        }
        lines.push_back(line);
    }
    return lines;
}

TEST(CheckFleet, FindsEachPlantedFaultOnce) {
    // Setting conflict is what makes a duplicate_mac finding. Its value is the MAC in twelve hex
    // digits.
    BoardRecord conflicted = board(9, "10.0.0.9");
    conflicted.conflict = true;
    BoardRecord unread = board(3, "10.0.0.5");
    unread.addressesRead = false; // its zeros are not an address
    unread.nameRead = false;
    unread.name = "";
    const struct {
        const char* what;
        std::vector<BoardRecord> fleet;
        std::vector<std::string> expected;
    } cases[] = {
        {"clean", {board(1, "10.0.0.5"), board(2, "10.0.0.6"), unread}, {}},
        {"duplicate_ip among three, DHCP boards and other subnets' rules aside",
         {board(1, "10.0.0.5"), board(2, "10.0.0.5"), board(3, "10.0.0.5", "255.255.0.0"),
          board(4, "10.0.0.5", "255.255.255.0", "10.0.0.1", "", 1)},
         {"duplicate_ip 10.0.0.5 1 2 3"}},
        {"duplicate_mac", {board(1, "10.0.0.5"), conflicted}, {"duplicate_mac 020000000009 9"}},
        {"ip_is_network_address and ip_is_broadcast_address of the board's own netmask",
         {board(1, "10.0.0.0"), board(2, "10.0.0.255"), board(3, "10.0.1.0", "255.255.0.0"),
          board(4, "10.0.0.7", "255.255.255.254", "10.0.0.6"),
          board(5, "10.0.0.8", "255.255.255.255", "0.0.0.0")},
         {"ip_is_network_address 10.0.0.0 1", "ip_is_broadcast_address 10.0.0.255 2"}},
        {"ip_unusable, and no other rule for it",
         {board(1, "0.0.0.0", "255.255.255.0", "0.0.0.0"),
          board(2, "255.255.255.255", "1.2.3.4", "9.9.9.9"),
          board(3, "0.0.0.0", "255.255.255.0", "0.0.0.0", "", 1)},
         {"ip_unusable 0.0.0.0 1", "ip_unusable 255.255.255.255 2"}},
        {"ip_not_unicast",
         {board(1, "127.0.0.5", "255.0.0.0", "127.0.0.1"),
          board(2, "224.0.0.9", "255.255.255.0", "0.0.0.0"),
          board(3, "0.1.2.3", "255.255.255.0", "0.0.0.0")},
         {"ip_not_unicast 0.1.2.3 3", "ip_not_unicast 127.0.0.5 1",
          "ip_not_unicast 224.0.0.9 2"}},
        {"netmask_not_contiguous hides the subnet rules, not duplicate_ip",
         {board(1, "10.0.0.0", "255.0.255.0", "192.168.0.1"), board(2, "10.0.0.0")},
         {"duplicate_ip 10.0.0.0 1 2", "netmask_not_contiguous 255.0.255.0 1",
          "ip_is_network_address 10.0.0.0 2"}},
        {"gateway rules; 0.0.0.0 is no gateway",
         {board(1, "10.0.0.5", "255.255.255.0", "10.0.1.1"),
          board(2, "10.0.0.6", "255.255.255.0", "10.0.0.6"),
          board(3, "10.0.0.7", "255.255.255.0", "0.0.0.0")},
         {"gateway_outside_subnet 10.0.1.1 1", "gateway_is_own_ip 10.0.0.6 2"}},
        {"ip_is_others_gateway names the holder and the boards routing through it",
         {board(1, "10.0.0.5"), board(2, "10.0.0.1", "255.255.255.0", "10.0.0.254"),
          board(3, "10.0.0.6")},
         {"ip_is_others_gateway 10.0.0.1 1 2 3"}},
        {"duplicate_name, exact bytes; empty names never",
         {board(1, "10.0.0.5", "255.255.255.0", "10.0.0.1", "press"),
          board(2, "10.0.0.6", "255.255.255.0", "10.0.0.1", "Press"),
          board(3, "10.0.0.7", "255.255.255.0", "10.0.0.1", "press"),
          [] {
              BoardRecord a = board(4, "10.0.0.8");
              a.name = "";
              return a;
          }(),
          [] {
              BoardRecord b = board(5, "10.0.0.9");
              b.name = "";
              return b;
          }()},
         {"duplicate_name press 1 3"}},
        {"addresses sort by number",
         {board(1, "10.0.0.10"), board(2, "10.0.0.10"), board(3, "10.0.0.9"),
          board(4, "10.0.0.9")},
         {"duplicate_ip 10.0.0.9 3 4", "duplicate_ip 10.0.0.10 1 2"}},
    };
    // Each case compares the whole brief list, so an extra or reordered finding fails it.
    for (const auto& c : cases)
        EXPECT_EQ(brief(checkFleet(c.fleet)), c.expected) << c.what;
}

TEST(CheckFleet, AFleetOf4096BoardsInOneSubnetIsClean) {
    std::vector<BoardRecord> fleet;
    for (int n = 1; n <= 4096; ++n) {
        BoardRecord r = board(0, "10.0.0.1", "255.255.0.0", "10.0.255.254");
        r.mac[4] = uint8_t(n >> 8);
        r.mac[5] = uint8_t(n);
        r.ip[2] = uint8_t(n >> 8);
        r.ip[3] = uint8_t(n);
        r.name = "board-" + std::to_string(n);
        fleet.push_back(r);
    }
    EXPECT_EQ(brief(checkFleet(fleet)), std::vector<std::string>{});
    fleet[4000].ip[2] = fleet[17].ip[2];
    fleet[4000].ip[3] = fleet[17].ip[3];
    EXPECT_EQ(brief(checkFleet(fleet)), std::vector<std::string>{"duplicate_ip 10.0.0.18 18 161"});
}

TEST(AddedErrors, OnlyNewOrGrownErrorsCount) {
    const std::vector<BoardRecord> before = {board(1, "10.0.0.5"), board(2, "10.0.0.5"),
                                             board(3, "10.0.0.6"), board(4, "10.0.0.7")};
    const auto findingsBefore = checkFleet(before);
    const struct {
        const char* what;
        int board;       // index into the fleet
        const char* ip;  // its new address
        std::vector<std::string> expected;
    } cases[] = {
        {"an existing duplicate left alone", 3, "10.0.0.8", {}},
        {"a board leaves the duplicate", 1, "10.0.0.9", {}},
        {"a board joins the duplicate", 2, "10.0.0.5", {"duplicate_ip 10.0.0.5 1 2 3"}},
        {"a new duplicate", 3, "10.0.0.6", {"duplicate_ip 10.0.0.6 3 4"}},
        {"the network address", 3, "10.0.0.0", {"ip_is_network_address 10.0.0.0 4"}},
        {"a warning never blocks", 3, "10.0.0.1", {}},
    };
    for (const auto& c : cases) {
        std::vector<BoardRecord> after = before;
        // Each case changes one board's ip in a fresh copy of before, so the cases do not affect
        // each other.
        putAddress(after[size_t(c.board)].ip, c.ip);
        EXPECT_EQ(brief(boardscout::addedErrors(findingsBefore, checkFleet(after))), c.expected)
            << c.what;
    }
}

TEST(FindingForms, TextCsvAndJsonKeepBoardTextInItsPlace) {
    std::vector<BoardRecord> fleet = {
        board(1, "10.0.0.5", "255.255.255.0", "10.0.0.1", "=HYPERLINK(\"x\")\x1b"),
        board(2, "10.0.0.5", "255.255.255.0", "10.0.0.1", "=HYPERLINK(\"x\")\x1b"),
        board(3, "10.0.0.6", "255.255.255.0", "10.0.0.1", "\xff,q"),
        board(4, "10.0.0.7", "255.255.255.0", "10.0.0.1", "\xff,q")};
    const std::vector<Finding> findings = checkFleet(fleet);
    std::string text;
    boardscout::appendFindingsText(text, findings);
    EXPECT_EQ(text, "error duplicate_ip 10.0.0.5 020000000001 020000000002\n"
                    "warning duplicate_name '=HYPERLINK(\"x\")\\x1b' 020000000001 020000000002\n"
                    "warning duplicate_name '\\xff,q' 020000000003 020000000004\n");
    std::string csv;
    boardscout::appendFindingsCsv(csv, findings);
    EXPECT_EQ(csv, "level,kind,value,macs\r\n"
                   "error,duplicate_ip,10.0.0.5,020000000001 020000000002\r\n"
                   "warning,duplicate_name,\"'=HYPERLINK(\"\"x\"\")\x1b\",020000000001 "
                   "020000000002\r\n"
                   "warning,duplicate_name,\"\xff,q\",020000000003 020000000004\r\n");
    std::string json;
    boardscout::appendFindingsJson(json, findings, 4, false);
    EXPECT_EQ(json, "{\"version\": 1, \"boards\": 4, \"complete\": false, \"findings\": [\n"
                    "  {\"level\": \"error\", \"kind\": \"duplicate_ip\", \"value\": \"10.0.0.5\", "
                    "\"macs\": [\"020000000001\", \"020000000002\"]},\n"
                    "  {\"level\": \"warning\", \"kind\": \"duplicate_name\", \"value\": "
                    "\"=HYPERLINK(\\\"x\\\")\\u001b\", \"macs\": [\"020000000001\", "
                    "\"020000000002\"]},\n"
                    "  {\"level\": \"warning\", \"kind\": \"duplicate_name\", \"value\": "
                    "\"\xef\xbf\xbd,q\", \"value_hex\": \"ff2c71\", \"macs\": [\"020000000003\", "
                    "\"020000000004\"]}\n]}\n");
}

} // namespace
