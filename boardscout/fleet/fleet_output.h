// The -all listing of every board's whole configuration, as a text table, CSV or JSON. Each is
// built whole as bytes, so that the caller writes it in one go and tests and fuzz targets read it
// back.
#pragma once

#include <string>
#include <vector>

#include "settings/board_record.h"

namespace boardscout {

// A header line, then one line per board in aligned columns: MAC, IP, netmask, DHCP (on/off),
// gateway, DNS, name, domain; a MAC address that two devices answer for reads
// "0090c2010b0c (conflict)". Control characters in names and domains show as \xNN; what a board
// did not answer shows as ?.
void appendFleetTable(std::string& out, const std::vector<BoardRecord>& boards);

// RFC 4180, lines ending in CR LF, with the header mac,ip,netmask,dhcp,gateway,dns,name,domain,
// security,conflict (yes or no: two devices answer for the MAC address); the MAC as twelve digits, DHCP as on/off, names and domains as the exact bytes the
// board sent, with a ' before one that a spreadsheet would take for a formula
// (appendGuardedCsvField); what a board did not answer is empty.
void appendFleetCsv(std::string& out, const std::vector<BoardRecord>& boards);

// {"version": 1, "boards": [...]}, one board a line: mac, ip, netmask, dhcp (true/false),
// gateway, dns, name, domain, security, complete and conflict; what a board did not answer is null. A name
// or domain that is not valid UTF-8 has each ill-formed part as U+FFFD and its exact bytes in
// name_hex or domain_hex beside it.
void appendFleetJson(std::string& out, const std::vector<BoardRecord>& boards);

// One board's object of that listing, no line end.
void appendBoardJson(std::string& out, const BoardRecord& board);

} // namespace boardscout
