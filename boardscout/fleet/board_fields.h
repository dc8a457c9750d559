// The settings of a board one by one, in the order of the listings, each with its key and its
// text and JSON forms, for the outputs that speak of one setting at a time (watch events, metric
// labels) and the listings of whole boards.
#pragma once

#include <cstdint>
#include <string>

#include "settings/address.h"
#include "settings/board_record.h"
#include "settings/mac_address.h"
#include "settings/setting.h"

namespace boardscout {

enum class BoardField : uint8_t { Ip, Netmask, Dhcp, Gateway, Dns, Name, Domain, Security };

inline constexpr BoardField kBoardFields[] = {
    BoardField::Ip,   BoardField::Netmask, BoardField::Dhcp,   BoardField::Gateway,
    BoardField::Dns,  BoardField::Name,    BoardField::Domain, BoardField::Security};

// The key of the -all -json object: "ip", "netmask", "dhcp", ...
const char* boardFieldKey(BoardField field);

// Whether the board answered the query that carries the field.
bool boardFieldRead(const BoardRecord& board, BoardField field);

// Whether two records hold the same value for the field (both read).
bool sameBoardField(const BoardRecord& a, const BoardRecord& b, BoardField field);

// As the -all table shows it: dotted address, on/off, the number, the text with control
// characters as \xNN; ? when not read.
std::string boardFieldText(const BoardRecord& board, BoardField field);

// `"key": value` as the -all -json object holds it: string, true/false or number, null when not
// read; text that is not valid UTF-8 has its exact bytes in "key_hex" beside it.
void appendBoardFieldJson(std::string& out, const char* key, const BoardRecord& board,
                          BoardField field);

} // namespace boardscout
