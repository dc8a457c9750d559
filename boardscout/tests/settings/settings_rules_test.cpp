// Each value rule of a board's settings held against every place that reads such a value: the
// settings function itself, -set's arguments, the -apply file (read, then planned against a board
// that reports other values), -if's address lookup and the menu's typed entry. One table a rule;
// the rows where the menu reads differently are its documented leniency.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "command_line.h"
#include "command_line_args.h"
#include "fleet/setting_changes.h"
#include "settings/address.h"
#include "settings/mac_address.h"
#include "settings/setting.h"
#include "testsupport/capture_output.h"
#include "wire/interface_choice.h"

namespace {

const uint8_t kMac[kMacBytes] = {0x00, 0x90, 0xc2, 0x01, 0x0b, 0x0c};

// A board read completely, whose values differ from every value the tables give.
BoardRecord reportingBoard() {
    BoardRecord board;
    std::memcpy(board.mac, kMac, kMacBytes);
    // 10.99.0.5/255.255.0.0, DHCP on, gateway and DNS 10.99.0.5.
    const uint8_t addresses[18] = {10, 99, 0, 5, 255, 255, 0, 0, 1, 10, 99, 0, 5, 10, 99, 0, 5, 0};
    takeAddressReply(addresses, &board);
    board.name = "reported-name";
    board.domain = "reported.example";
    board.nameRead = board.domainRead = true;
    return board;
}

std::string bytesOf(const uint8_t* bytes, size_t count) {
    return std::string(reinterpret_cast<const char*>(bytes), count);
}

// What a caller made of a value: the bytes it would set, or (refused) its message.
struct Reading {
    bool taken = false;
    std::string value;
    std::string problem;
};

Reading viaSet(const std::string& key, const std::string& text) {
    WantedSettings wanted;
    Reading r;
    r.taken = parseSetArgument(key + "=" + text, wanted, r.problem);
    for (size_t i = 0; i < kSettingKeys; ++i) {
        if (wanted.value[i]) {
            r.value = *wanted.value[i];
        }
    }
    return r;
}

std::string quotedCsvCell(const std::string& text) {
    std::string cell = "\"";
    for (const char c : text) {
        cell += c;
        if (c == '"') {
            cell += '"';
        }
    }
    return cell + '"';
}

// The -apply file's cell, and the plan that would bring the reporting board to it.
Reading viaApply(const std::string& column, const std::string& text) {
    std::vector<ApplyRow> rows;
    Reading r;
    const std::string file = "mac," + column + "\n0090c2010b0c," + quotedCsvCell(text) + "\n";
    if (!parseApplyFile(file, "fleet.csv", rows, r.problem)) {
        return r;
    }
    BoardPlan plan;
    if (planApplyRow(rows.at(0), "fleet.csv", reportingBoard(), plan, r.problem) !=
        PlanResult::Ready) {
        return r;
    }
    // An empty cell leaves the setting as the board has it: nothing to take.
    r.taken = !plan.steps.empty();
    if (r.taken) {
        r.value = plan.steps[0].after;
    }
    return r;
}

// The menu's address items: a typed line, read and checked as the menu does.
Reading viaMenuAddress(const std::string& typed) {
    const testsupport::InputText line(typed + "\n");
    Reading r;
    uint16_t parts[4] = {};
    uint8_t address[4];
    r.taken = readTypedAddress(line.file(), parts) == 4 && typedAddressAccepted(parts, address);
    if (r.taken) {
        r.value = bytesOf(address, 4);
    }
    return r;
}

NetInterface interfaceAt(const char* name, const uint8_t ip[4]) {
    NetInterface iface{};
    std::snprintf(iface.name, sizeof iface.name, "%s", name);
    std::memcpy(iface.ip, ip, 4);
    iface.hasIPv4 = iface.up = iface.broadcast = true;
    return iface;
}

// -if by address, among interfaces that hold the address itself (when it is one) and every
// address a careless reading could make of the rows' texts.
Reading viaInterfaceChoice(const std::string& text, const std::vector<uint8_t>& address) {
    const uint8_t nearMisses[][4] = {{10, 0, 0, 7}, {1, 2, 3, 4}, {10, 0, 0, 44}};
    std::vector<NetInterface> list;
    if (!address.empty()) {
        list.push_back(interfaceAt("eth0", address.data()));
    }
    for (const auto& near : nearMisses) {
        list.push_back(interfaceAt("ethX", near));
    }
    NetInterface chosen{};
    Reading r;
    r.taken = chooseInterface(list.data(), static_cast<int>(list.size()), text.c_str(), &chosen) ==
              InterfaceProblem::None;
    if (r.taken) {
        r.value = bytesOf(chosen.ip, 4);
    }
    return r;
}

TEST(AddressRule, ReadTheSameByEveryCaller) {
    const struct {
        const char* text;
        std::vector<uint8_t> bytes; // as read; empty: not an address
        bool settable;              // a board may be given it
        bool menuTakes;             // the menu's typed entry sends it
    } cases[] = {
        {"10.0.0.7", {10, 0, 0, 7}, true, true},
        {"0.0.0.0", {0, 0, 0, 0}, true, true},
        {"1.2.3.4", {1, 2, 3, 4}, true, true},
        {"010.000.000.007", {10, 0, 0, 7}, true, true},
        {"0010.0.0.7", {10, 0, 0, 7}, true, true}, // any count of digits, never above 255
        {"255.255.255.254", {255, 255, 255, 254}, true, true},
        {"255.255.255.255", {255, 255, 255, 255}, false, false},
        {"10.0.0.256", {}, false, false},
        {"10.0.0.99999999999999999999", {}, false, false},
        {"10.0.0", {}, false, false},
        {"", {}, false, false},
        {"1..2.3", {}, false, false},
        {"0x1.2.3.4", {}, false, false},
        {"-1.2.3.4", {}, false, false},
        // The menu skips blanks, takes a sign and ignores what follows the fourth part.
        {" 10.0.0.7", {}, false, true},
        {"+10.0.0.7", {}, false, true},
        {"10.0.0.7 ", {}, false, true},
        {"10.0.0.7x", {}, false, true},
        {"10.0.0.7.5", {}, false, true},
        {"10.0.0.44/24", {}, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("'") + c.text + "'");
        const bool read = !c.bytes.empty();
        const std::string bytes(c.bytes.begin(), c.bytes.end());
        uint8_t address[4] = {};
        EXPECT_EQ(readStrictAddress(c.text, address) == nullptr, read);
        if (read) {
            EXPECT_EQ(bytesOf(address, 4), bytes);
            EXPECT_EQ(addressSettingRefusal(address, false) == nullptr, c.settable);
            // The dotted form every output shows reads back as the same address.
            uint8_t shown[4] = {};
            EXPECT_EQ(readStrictAddress(dottedIpv4(address), shown), nullptr);
            EXPECT_EQ(bytesOf(shown, 4), bytes);
        }
        const bool settable = read && c.settable;
        for (const char* key : {"ip", "gateway", "dns"}) {
            const Reading set = viaSet(key, c.text);
            EXPECT_EQ(set.taken, settable) << key << ": " << set.problem;
            const Reading apply = viaApply(key, c.text);
            EXPECT_EQ(apply.taken, settable) << key << ": " << apply.problem;
            if (settable) {
                EXPECT_EQ(set.value, bytes) << key;
                EXPECT_EQ(apply.value, bytes) << key;
            }
        }
        // -if looks an interface up by its address: any address it can read.
        const Reading lookup = viaInterfaceChoice(c.text, c.bytes);
        EXPECT_EQ(lookup.taken, read);
        if (read) {
            EXPECT_EQ(lookup.value, bytes);
        }
        const Reading menu = viaMenuAddress(c.text);
        EXPECT_EQ(menu.taken, c.menuTakes);
        if (settable) {
            EXPECT_EQ(menu.value, bytes);
        }
    }
}

TEST(AddressRule, RefusalsSayWhy) {
    EXPECT_EQ(viaSet("ip", "10.0.0.256").problem, "-set ip=10.0.0.256: a part is above 255");
    EXPECT_EQ(viaSet("dns", "10.0.0").problem,
              "-set dns=10.0.0: not an address of four numbers 0 to 255, such as 10.0.0.7");
    EXPECT_EQ(viaSet("gateway", "255.255.255.255").problem,
              "-set gateway=255.255.255.255: 255.255.255.255 cannot be set");
    EXPECT_EQ(viaApply("ip", "10.0.0.256").problem,
              "fleet.csv line 2: ip '10.0.0.256': a part is above 255");
    EXPECT_EQ(viaApply("ip", "255.255.255.255").problem,
              "fleet.csv line 2: ip '255.255.255.255': 255.255.255.255 cannot be set");
}

TEST(NetmaskRule, ContiguousForEveryScriptedCaller) {
    const struct {
        const char* text;
        bool settable;  // a readable address whose ones are all at the top, and not all ones
        bool menuTakes; // the menu sends any address as a netmask
    } cases[] = {
        {"255.255.255.0", true, true},     {"255.255.255.252", true, true},
        {"255.255.255.254", true, true},   {"255.0.0.0", true, true},
        {"128.0.0.0", true, true},         {"0.0.0.0", true, true},
        {"255.255.255.255", false, false}, {"255.255.256.0", false, false},
        {"255.0.255.0", false, true},      {"0.255.255.255", false, true},
        {"255.255.255.253", false, true},  {"254.255.255.0", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("'") + c.text + "'");
        uint8_t mask[4] = {};
        const bool read = readStrictAddress(c.text, mask) == nullptr;
        EXPECT_EQ(read && addressSettingRefusal(mask, true) == nullptr, c.settable);
        const Reading set = viaSet("netmask", c.text);
        EXPECT_EQ(set.taken, c.settable) << set.problem;
        const Reading apply = viaApply("netmask", c.text);
        EXPECT_EQ(apply.taken, c.settable) << apply.problem;
        EXPECT_EQ(viaMenuAddress(c.text).taken, c.menuTakes);
        if (c.settable) {
            EXPECT_EQ(set.value, bytesOf(mask, 4));
            EXPECT_EQ(apply.value, bytesOf(mask, 4));
        }
    }
    EXPECT_EQ(viaSet("netmask", "255.0.255.0").problem,
              "-set netmask=255.0.255.0: not a contiguous netmask, such as 255.255.255.0");
}

// The menu's name and domain items: the text of the set request it sends for a typed line.
Reading viaMenuWord(SettingKey key, const std::string& typed) {
    const testsupport::InputText line(typed + "\n");
    Reading r;
    std::string word;
    r.taken = readTypedWord(line.file(), key, word) == 1;
    if (r.taken) {
        const SetRequest request = setRequestFor(key, word);
        r.value.assign(reinterpret_cast<const char*>(request.payload.data()));
    }
    return r;
}

TEST(DhcpRule, OnOrOffForEveryScriptedCaller) {
    const struct {
        const char* text;
        int value; // the byte a board is sent and reports; -1: refused
    } cases[] = {
        {"on", 1},   {"off", 0}, {"On", -1},  {"OFF", -1}, {"1", -1},  {"0", -1},
        {"yes", -1}, {"", -1},   {" on", -1}, {"on ", -1}, {"of", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("'") + c.text + "'");
        const bool taken = c.value >= 0;
        std::string value;
        EXPECT_EQ(readSettingValue(SettingKey::Dhcp, c.text, value) == nullptr, taken);
        const Reading set = viaSet("dhcp", c.text);
        EXPECT_EQ(set.taken, taken) << set.problem;
        // An empty cell of the -apply file leaves the setting as it is.
        const Reading apply = viaApply("dhcp", c.text);
        EXPECT_EQ(apply.taken, taken) << apply.problem;
        if (!taken) {
            continue;
        }
        const std::string byte(1, static_cast<char>(c.value));
        EXPECT_EQ(set.value, byte);
        EXPECT_EQ(apply.value, byte);
        const SetRequest request = setRequestFor(SettingKey::Dhcp, value);
        EXPECT_EQ(request.type, DHCP_SET_PKT);
        EXPECT_EQ(request.length, 1u);
        EXPECT_EQ(request.payload[0], c.value);
        EXPECT_EQ(shownSetting(SettingKey::Dhcp, value), c.text);
    }
    // The menu has no DHCP text: its item toggles what the board reports.
}

TEST(NameAndDomainRule, LengthAndControlCharactersForEveryCaller) {
    const std::string longestName(40, 'n');
    const std::string longestDomain(67, 'd');
    const struct {
        SettingKey key;
        std::string text;
        const char* refusal;   // -set's and the file's, or null
        const char* menuSends; // the word the menu sends, or null for none
    } cases[] = {
        {SettingKey::Name, "plant-7", nullptr, "plant-7"},
        {SettingKey::Name, "caf\xc3\xa9", nullptr, "caf\xc3\xa9"},
        {SettingKey::Name, longestName, nullptr, longestName.c_str()},
        {SettingKey::Domain, longestDomain, nullptr, longestDomain.c_str()},
        {SettingKey::Domain, "plant.example", nullptr, "plant.example"},
        // The menu cuts a long word to the field, sends what a blank ends, and takes control
        // characters other than blanks.
        {SettingKey::Name, longestName + "x", "longer than 40 bytes", longestName.c_str()},
        {SettingKey::Domain, longestDomain + "x", "longer than 67 bytes", longestDomain.c_str()},
        {SettingKey::Name, "two words", nullptr, "two"},
        {SettingKey::Name, "ev\x1b[2Jil", "holds a control character", "ev\x1b[2Jil"},
        {SettingKey::Domain, "del\x7f", "holds a control character", "del\x7f"},
        {SettingKey::Name, "tab\there", "holds a control character", "tab"},
        {SettingKey::Domain, "cr\rhere", "holds a control character", "cr"},
        {SettingKey::Domain, "soh\x01here", "holds a control character", "soh\x01here"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(settingName(c.key)) + " '" + c.text + "'");
        std::string value;
        EXPECT_EQ(readSettingValue(c.key, c.text, value), nullptr);
        EXPECT_EQ(value, c.text);
        const char* refusal = settingRefusal(c.key, value);
        EXPECT_EQ(std::string(refusal != nullptr ? refusal : ""),
                  std::string(c.refusal != nullptr ? c.refusal : ""));
        const bool settable = c.refusal == nullptr;
        const Reading set = viaSet(settingName(c.key), c.text);
        EXPECT_EQ(set.taken, settable) << set.problem;
        const Reading apply = viaApply(settingName(c.key), c.text);
        EXPECT_EQ(apply.taken, settable) << apply.problem;
        if (settable) {
            EXPECT_EQ(set.value, c.text);
            EXPECT_EQ(apply.value, c.text);
            // The set request carries the text, its NUL and zeros.
            const SetRequest request = setRequestFor(c.key, value);
            EXPECT_EQ(request.length, kPayloadBytes);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(request.payload.data())), c.text);
        } else {
            EXPECT_NE(set.problem.find(c.refusal), std::string::npos) << set.problem;
            EXPECT_NE(apply.problem.find(c.refusal), std::string::npos) << apply.problem;
        }
        const Reading menu = viaMenuWord(c.key, c.text);
        EXPECT_EQ(menu.taken, c.menuSends != nullptr);
        if (c.menuSends != nullptr) {
            EXPECT_EQ(menu.value, c.menuSends);
        }
    }
}

// One MAC rule for -all, -watch, -set and the -apply file, held against each of them; the lookup
// keeps its lenient reading.
TEST(StrictMac, EveryChangingOrListingModeTakesTheSameForms) {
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

        boardscout::Options lookup;
        EXPECT_EQ(readArgs({"boardscout", "-mac", c.text}, &lookup).empty(), c.lookupTakes);
    }
}

} // namespace
