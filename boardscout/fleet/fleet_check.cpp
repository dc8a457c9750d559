/*
 * Turns a list of board records into a sorted list of findings, and writes that list as text, CSV
 * or JSON. checkFleet runs three passes. The first checks each board's own address settings. The
 * second groups boards by IP address and by gateway. The third groups them by name. Each pass adds
 * to one Collector, which tags every finding with a sort key. The last sort makes the output
 * depend only on the findings, not on the order of the boards. addedErrors compares two such lists
 * by kind and value, so both lists must keep their MAC addresses in ascending order.
 */
#include "fleet/fleet_check.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <tuple>
#include <unordered_map>

#include "common/json_text.h"
#include "common/text.h"
#include "fleet/csv_table.h"
#include "settings/address.h"
#include "settings/mac_address.h"

namespace boardscout {

namespace {

struct KindInfo {
    const char* name;
    FindingLevel level;
};

// This table is indexed by the numeric value of FindingKind, so its rows must stay in the enum's
// order and number kFindingKinds rows. findingKindName and findingLevel read it with no bounds
// check.
constexpr KindInfo kKinds[kFindingKinds] = {
    {"duplicate_mac", FindingLevel::Error},
    {"duplicate_ip", FindingLevel::Error},
    {"ip_unusable", FindingLevel::Error},
    {"ip_not_unicast", FindingLevel::Error},
    {"netmask_not_contiguous", FindingLevel::Error},
    {"ip_is_network_address", FindingLevel::Error},
    {"ip_is_broadcast_address", FindingLevel::Error},
    {"gateway_outside_subnet", FindingLevel::Warning},
    {"gateway_is_own_ip", FindingLevel::Warning},
    {"ip_is_others_gateway", FindingLevel::Warning},
    {"duplicate_name", FindingLevel::Warning},
};

Mac macOf(const BoardRecord& board) {
    Mac mac;
    std::memcpy(mac.data(), board.mac, kMacBytes);
    return mac;
}

// A finding with the key it sorts by within its kind: the address as a number, so that 10.0.0.9
// comes before 10.0.0.10.
struct Keyed {
    Finding finding;
    uint64_t order = 0;
};

// add sorts the MAC addresses and removes repeats, so every Finding keeps them ascending.
// addedErrors relies on this order for std::includes.
struct Collector {
    std::vector<Keyed> found;

    void add(FindingKind kind, std::string value, std::vector<Mac> macs, uint64_t order = 0) {
        std::sort(macs.begin(), macs.end());
        macs.erase(std::unique(macs.begin(), macs.end()), macs.end());
        found.push_back({Finding{kind, std::move(value), std::move(macs)}, order});
    }
    void addAddress(FindingKind kind, uint32_t address, std::vector<Mac> macs) {
        add(kind, dottedIpv4(address), std::move(macs), address);
    }
};

// A board with DHCP off whose address settings were read: the address rules apply to it.
bool staticAddress(const BoardRecord& board) {
    return board.addressesRead && board.dhcp == 0;
}

bool isUnusable(uint32_t ip) {
    return ip == 0 || ip == 0xFFFFFFFF;
}

// "This network" 0/8, loopback 127/8, multicast 224/4 and the reserved 240/4.
bool isNotUnicast(uint32_t ip) {
    const uint32_t first = ip >> 24;
    return first == 0 || first == 127 || first >= 224;
}

// A board with DHCP off holding an address that hosts may use.
bool holdsUnicastAddress(const BoardRecord& board) {
    return staticAddress(board) && !isNotUnicast(ipv4Value(board.ip));
}

void checkOwnAddresses(const BoardRecord& board, Collector& c) {
    if (!staticAddress(board))
        return;
    const uint32_t ip = ipv4Value(board.ip);
    const uint32_t mask = ipv4Value(board.netmask);
    const std::vector<Mac> self = {macOf(board)};
    if (isUnusable(ip)) {
        c.addAddress(FindingKind::IpUnusable, ip, self);
        return;
    }
    if (isNotUnicast(ip)) {
        c.addAddress(FindingKind::IpNotUnicast, ip, self);
        return;
    }
    if (!isContiguousNetmask(mask)) {
        c.addAddress(FindingKind::NetmaskNotContiguous, mask, self);
        return;
    }
    if (hasNetworkAndBroadcast(mask)) {
        if ((ip & ~mask) == 0)
            c.addAddress(FindingKind::IpIsNetworkAddress, ip, self);
        else if ((ip & ~mask) == ~mask)
            c.addAddress(FindingKind::IpIsBroadcastAddress, ip, self);
    }
    const uint32_t gateway = ipv4Value(board.gateway);
    if (gateway == 0)
        return;
    // A gateway equal to the board's own address is reported only as gateway_is_own_ip and is not
    // also tested against the subnet.
    if (gateway == ip)
        c.addAddress(FindingKind::GatewayIsOwnIp, gateway, self);
    else if (!sameSubnet(ip, gateway, mask))
        c.addAddress(FindingKind::GatewayOutsideSubnet, gateway, self);
}

// Boards grouped by a key; each group of two or more is one finding.
template <typename Key>
using Groups = std::map<Key, std::vector<Mac>>;

void checkSharedAddresses(const std::vector<BoardRecord>& boards, Collector& c) {
    Groups<uint32_t> byIp;
    Groups<uint32_t> byGateway; // boards that route through an address they do not hold
    for (const BoardRecord& board : boards) {
        if (!holdsUnicastAddress(board))
            continue;
        const uint32_t ip = ipv4Value(board.ip);
        const uint32_t gateway = ipv4Value(board.gateway);
        byIp[ip].push_back(macOf(board));
        // A board whose gateway is its own address is left out of the gateway users, so it does
        // not raise ip_is_others_gateway against itself.
        if (gateway != 0 && gateway != ip)
            byGateway[gateway].push_back(macOf(board));
    }
    // The std::map yields addresses in ascending order. One address can raise both a duplicate_ip
    // finding and an ip_is_others_gateway finding.
    for (const auto& [ip, macs] : byIp) {
        if (macs.size() > 1)
            c.addAddress(FindingKind::DuplicateIp, ip, macs);
        const auto users = byGateway.find(ip);
        if (users != byGateway.end()) {
            // The finding names the boards that hold the address and the boards that route through
            // it. Collector::add then sorts this combined list.
            std::vector<Mac> involved = macs;
            involved.insert(involved.end(), users->second.begin(), users->second.end());
            c.addAddress(FindingKind::IpIsOthersGateway, ip, involved);
        }
    }
}

void checkNames(const std::vector<BoardRecord>& boards, Collector& c) {
    Groups<std::string> byName;
    // Unread or empty names are skipped, so boards with no name are never reported as duplicates.
    for (const BoardRecord& board : boards)
        if (board.nameRead && !board.name.empty())
            byName[board.name].push_back(macOf(board));
    for (const auto& [name, macs] : byName)
        if (macs.size() > 1)
            c.add(FindingKind::DuplicateName, name, macs);
}

} // namespace

const char* findingKindName(FindingKind kind) {
    return kKinds[static_cast<size_t>(kind)].name;
}

FindingLevel findingLevel(FindingKind kind) {
    return kKinds[static_cast<size_t>(kind)].level;
}

const char* findingLevelName(FindingLevel level) {
    return level == FindingLevel::Error ? "error" : "warning";
}

// A board marked as a conflict still goes through its own address checks. The DuplicateMac sort
// key is macKey, so those findings come out in MAC order.
std::vector<Finding> checkFleet(const std::vector<BoardRecord>& boards) {
    Collector c;
    for (const BoardRecord& board : boards) {
        if (board.conflict)
            c.add(FindingKind::DuplicateMac, macDigits(board.mac), {macOf(board)},
                  macKey(board.mac));
        checkOwnAddresses(board, c);
    }
    checkSharedAddresses(boards, c);
    checkNames(boards, c);
    // Name findings have key 0, so they fall back to sorting by value. Comparing the MAC lists
    // last breaks every remaining tie, so any order of boards gives the same output.
    std::sort(c.found.begin(), c.found.end(), [](const Keyed& a, const Keyed& b) {
        return std::tie(a.finding.kind, a.order, a.finding.value, a.finding.macs) <
               std::tie(b.finding.kind, b.order, b.finding.value, b.finding.macs);
    });
    std::vector<Finding> findings;
    findings.reserve(c.found.size());
    for (Keyed& k : c.found)
        findings.push_back(std::move(k.finding));
    return findings;
}

size_t countFindings(const std::vector<Finding>& findings, FindingLevel level) {
    return static_cast<size_t>(std::count_if(findings.begin(), findings.end(),
                                             [level](const Finding& f) {
                                                 return findingLevel(f.kind) == level;
                                             }));
}

std::vector<Finding> addedErrors(const std::vector<Finding>& before,
                                 const std::vector<Finding>& after) {
    std::map<std::pair<FindingKind, std::string>, const Finding*> earlier;
    for (const Finding& f : before)
        earlier.emplace(std::make_pair(f.kind, f.value), &f);
    std::vector<Finding> added;
    for (const Finding& f : after) {
        if (findingLevel(f.kind) != FindingLevel::Error)
            continue;
        const auto found = earlier.find(std::make_pair(f.kind, f.value));
        // Both lists of MAC addresses are ascending.
        if (found == earlier.end() || !std::includes(found->second->macs.begin(),
                                                     found->second->macs.end(), f.macs.begin(),
                                                     f.macs.end()))
            added.push_back(f);
    }
    return added;
}

// Only names are quoted and escaped. Addresses and MAC digits are shown as they are.
std::string shownFindingValue(const Finding& finding) {
    if (finding.kind != FindingKind::DuplicateName)
        return finding.value;
    std::string quoted = "'";
    kit::appendVisible(quoted, finding.value.data(), finding.value.size());
    quoted += '\'';
    return quoted;
}

void appendFindingLine(std::string& out, const Finding& finding) {
    out += findingLevelName(findingLevel(finding.kind));
    out += ' ';
    out += findingKindName(finding.kind);
    out += ' ';
    out += shownFindingValue(finding);
    for (const Mac& mac : finding.macs) {
        out += ' ';
        out += macDigits(mac.data());
    }
    out += '\n';
}

void appendFindingsText(std::string& out, const std::vector<Finding>& findings) {
    for (const Finding& finding : findings)
        appendFindingLine(out, finding);
}

// Only the value passes through appendGuardedCsvField. The level, the kind and the MAC digits are
// written as they are.
void appendFindingsCsv(std::string& out, const std::vector<Finding>& findings) {
    out += "level,kind,value,macs\r\n";
    for (const Finding& finding : findings) {
        out += findingLevelName(findingLevel(finding.kind));
        out += ',';
        out += findingKindName(finding.kind);
        out += ',';
        appendGuardedCsvField(out, finding.value);
        out += ',';
        for (size_t i = 0; i < finding.macs.size(); ++i) {
            if (i > 0)
                out += ' ';
            out += macDigits(finding.macs[i].data());
        }
        out += "\r\n";
    }
}

void appendFindingJson(std::string& out, const Finding& finding) {
    out += "{\"level\": \"";
    out += findingLevelName(findingLevel(finding.kind));
    out += "\", \"kind\": \"";
    out += findingKindName(finding.kind);
    out += "\", \"value\": ";
    const auto* bytes = reinterpret_cast<const uint8_t*>(finding.value.data());
    kit::appendJsonString(out, bytes, finding.value.size());
    // appendJsonString is still called for a value that is not valid UTF-8. value_hex is written
    // beside it so the exact bytes stay recoverable.
    if (!kit::isValidUtf8(bytes, finding.value.size())) {
        out += ", \"value_hex\": \"";
        kit::appendHex(out, bytes, finding.value.size());
        out += '"';
    }
    out += ", \"macs\": [";
    for (size_t m = 0; m < finding.macs.size(); ++m) {
        out += m == 0 ? "\"" : ", \"";
        out += macDigits(finding.macs[m].data());
        out += '"';
    }
    out += "]}";
}

// The board count and the complete flag are written exactly as the caller passes them. An empty
// list closes as "[]}" on the same line.
void appendFindingsJson(std::string& out, const std::vector<Finding>& findings, size_t boards,
                        bool complete) {
    out += "{\"version\": 1, \"boards\": " + std::to_string(boards) +
           ", \"complete\": " + (complete ? "true" : "false") + ", \"findings\": [";
    for (size_t i = 0; i < findings.size(); ++i) {
        out += i == 0 ? "\n  " : ",\n  ";
        appendFindingJson(out, findings[i]);
    }
    out += findings.empty() ? "]}\n" : "\n]}\n";
}

} // namespace boardscout
