// The fleet check: what is wrong across a fleet's boards as they report their settings (two
// boards with one address, an address no host may hold, a gateway the board cannot reach), as a
// pure function of the board records, and its text, CSV and JSON forms.
//
// Address rules look only at boards with DHCP off whose address settings were read: with DHCP on
// the board's stored addresses are not the ones it uses. A gateway of 0.0.0.0 is "no gateway".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "settings/board_record.h"

namespace boardscout {

enum class FindingLevel : uint8_t { Error, Warning };

// In the order findings are listed: errors first.
enum class FindingKind : uint8_t {
    DuplicateMac,          // one MAC address, two boards answering (BoardRecord::conflict)
    DuplicateIp,           // two or more boards with DHCP off and one address
    IpUnusable,            // 0.0.0.0 or 255.255.255.255
    IpNotUnicast,          // 0.x.x.x, 127.x.x.x, multicast 224-239.x.x.x, reserved 240 and up
    NetmaskNotContiguous,  // ones not all at the top: no subnet can be worked out
    IpIsNetworkAddress,    // the host part all zeros, in the board's own netmask
    IpIsBroadcastAddress,  // the host part all ones
    GatewayOutsideSubnet,  // the board cannot reach its gateway
    GatewayIsOwnIp,        // the board would route through itself
    IpIsOthersGateway,     // a board holds the address other boards route through
    DuplicateName,         // two or more boards with one non-empty name
};
inline constexpr size_t kFindingKinds = 11;

// "duplicate_ip", "gateway_outside_subnet", ...
const char* findingKindName(FindingKind kind);
FindingLevel findingLevel(FindingKind kind);
// "error" or "warning".
const char* findingLevelName(FindingLevel level);

using Mac = std::array<uint8_t, kMacBytes>;

struct Finding {
    FindingKind kind = FindingKind::DuplicateIp;
    // What the boards share or hold: an address dotted (the IP, netmask or gateway concerned), the
    // MAC address as twelve digits, or a name as the board's exact bytes.
    std::string value;
    std::vector<Mac> macs; // every board involved, ascending
};

// Every finding over `boards`, each fault once: sorted by kind (errors first), then value, then
// the first MAC address. A board whose IP address is unusable or not unicast is left out of the
// other address rules, and one whose netmask is not contiguous of those that need its subnet.
// Costs O(n log n).
std::vector<Finding> checkFleet(const std::vector<BoardRecord>& boards);

size_t countFindings(const std::vector<Finding>& findings, FindingLevel level);

// The error-level findings of `after` that `before` does not hold: a new kind and value, or one
// that names a board it did not name before. A change that leaves `before`'s faults as they are
// adds nothing.
std::vector<Finding> addedErrors(const std::vector<Finding>& before,
                                 const std::vector<Finding>& after);

// The value as the text line shows it: a name in single quotes, escaped as the board table shows
// names; an address or MAC address as it is.
std::string shownFindingValue(const Finding& finding);

// One line per finding: level, kind, value, MAC addresses, blank-separated; a name in single
// quotes with control characters escaped as the board table shows them.
//   error duplicate_ip 10.0.0.5 0090c2010b0c 0090c2010b0d
void appendFindingLine(std::string& out, const Finding& finding);
void appendFindingsText(std::string& out, const std::vector<Finding>& findings);

// RFC 4180 with the header level,kind,value,macs; the MAC addresses joined by blanks; a value
// that could start a spreadsheet formula gets a leading '.
void appendFindingsCsv(std::string& out, const std::vector<Finding>& findings);

// {"version": 1, "boards": N, "complete": bool, "findings": [{"level", "kind", "value",
// "macs": [...]}]}, one finding a line; a value that is not valid UTF-8 has its exact bytes in
// value_hex beside it.
void appendFindingsJson(std::string& out, const std::vector<Finding>& findings, size_t boards,
                        bool complete);
// One finding's object, {"level": ..., "macs": [...]}, as appendFindingsJson writes it; no line end.
void appendFindingJson(std::string& out, const Finding& finding);

} // namespace boardscout
