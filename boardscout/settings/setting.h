// A board's settings by key: each value read from text, checked, put into a set request, taken
// from what a board reports, and shown in result lines.
//
// Every value is kept as the bytes a board reports it in: an address as its four bytes (first
// octet first), DHCP as one byte (0 off, 1 on), a name or domain as its text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "settings/board_record.h"
#include "wire/datagram.h"

// In the order of the menu's items and of the -all -csv columns.
enum class SettingKey : uint8_t { Ip, Netmask, Dhcp, Gateway, Dns, Name, Domain };
inline constexpr size_t kSettingKeys = 7;

// "ip", "netmask", "dhcp", "gateway", "dns", "name", "domain".
const char* settingName(SettingKey key);
std::optional<SettingKey> settingNamed(std::string_view name);

bool isAddressSetting(SettingKey key);
bool isTextSetting(SettingKey key);

// The longest name and domain a board holds: its field less the terminating NUL.
inline constexpr size_t kNameMaxBytes = kNameFieldBytes - 1;
inline constexpr size_t kDomainMaxBytes = kDomainFieldBytes - 1;

// Reads `text` as a value of `key` into `value`: an address by readStrictAddress, DHCP as on or
// off, a name or domain as it is. Null, or why the text is refused. Whether the value may be given
// to a board is settingRefusal's.
const char* readSettingValue(SettingKey key, std::string_view text, std::string& value);

// Why `value` may not be given to a board as its `key`, or null: addressSettingRefusal, or a name
// longer than 40 bytes, a domain longer than 67, or either holding a control character.
const char* settingRefusal(SettingKey key, std::string_view value);

// The menu's entry for a name or domain: one word as typed (blanks before it skipped, a blank
// ends it), read as fscanf's "%40s" / "%67s" does. More lenient than -set: a longer word is cut
// to the field rather than refused, and control characters other than blanks are taken, a NUL
// too, so the menu sends every byte typed. 1 with `word` filled, 0 when no word came, EOF when
// the input ended first.
int readTypedWord(FILE* in, SettingKey key, std::string& word);

// What `board` reports for `key`; none when that reply was not read.
std::optional<std::string> reportedSetting(SettingKey key, const BoardRecord& board);
// The record's four bytes of an address key (ip, netmask, gateway, dns); null for another key.
const uint8_t* settingAddress(const BoardRecord& board, SettingKey key);
uint8_t* settingAddress(BoardRecord& board, SettingKey key);
// Puts `value` into `board` as what it reports for `key`.
void putSetting(SettingKey key, const std::string& value, BoardRecord& board);

// "on" or "off" for a DHCP byte as a board reports it (anything but 0 is on).
const char* dhcpWord(uint8_t dhcp);

// A value as result lines show it: a dotted address, on or off, a name or domain in single quotes
// with control characters as \xNN.
std::string shownSetting(SettingKey key, const std::string& value);

// A set request: `length` bytes at the start of the payload (8 for an address, each part as 16
// bits least significant byte first; 1 for DHCP; 68 for a name or domain: the text, a NUL and
// zeros); the payload bytes past them are zero.
struct SetRequest {
    int8_t type = 0; // a packettypes value
    std::array<uint8_t, kPayloadBytes> payload{};
    size_t length = 0;
};

SetRequest setRequestFor(SettingKey key, const std::string& value);

// The read request whose reply reports `key`: IP_INFO_GET_PKT for the addresses and DHCP,
// NAME_GET_PKT, DOMAIN_GET_PKT.
int8_t readRequestFor(SettingKey key);
