// IPv4 addresses and netmasks as boards report them (four bytes, first octet first): reading one
// from text, the rules an address setting must follow, subnet arithmetic and the dotted form.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

// What readStrictAddress says of a text that is not an address it takes.
inline constexpr const char* kNotAnAddress =
    "not an address of four numbers 0 to 255, such as 10.0.0.7";
inline constexpr const char* kAddressPartAbove255 = "a part is above 255";

// Reads an address written for a script or a file (-set, -apply, -if): four decimal numbers
// between single dots, nothing before, between or after them; a number may have any count of
// digits but must not exceed 255, so nothing wraps. Null with `address` filled, or why the text
// is refused (kNotAnAddress, kAddressPartAbove255) with `address` unchanged. Whether the address
// may be set is addressSettingRefusal's.
const char* readStrictAddress(std::string_view text, uint8_t address[4]);

// Why `address` may not be set as a board's address (netmask: as its netmask), or null:
// 255.255.255.255 is never a board's, and a netmask's ones must all be at the top.
const char* addressSettingRefusal(const uint8_t address[4], bool netmask);

// The menu's entry: reads a typed address a.b.c.d from the keyboard into `parts` as fscanf's
// "%hu.%hu.%hu.%hu" does (blanks and line ends skipped before each number, a sign taken, the dots
// right after the numbers), except that a part never wraps: one above 65535, or negative and not
// zero, reads as 65535, which typedAddressAccepted refuses. The parts read (0 to 4), or EOF when
// the input ends before the first. More lenient than readStrictAddress, as the menu always was:
// blanks and signs pass, and what follows the fourth part is left for the menu to discard.
int readTypedAddress(FILE* in, uint16_t parts[4]);

// Whether the menu sends the four typed `parts`: each at most 255, not 255.255.255.255. On true,
// `address` holds them as bytes. Unlike -set, the menu sends a netmask that is not contiguous.
bool typedAddressAccepted(const uint16_t parts[4], uint8_t address[4]);

inline uint32_t ipv4Value(const uint8_t address[4]) {
    return static_cast<uint32_t>(address[0]) << 24 | static_cast<uint32_t>(address[1]) << 16 |
           static_cast<uint32_t>(address[2]) << 8 | address[3];
}

// Ones from the top, then zeros only (0.0.0.0 and 255.255.255.255 included).
inline bool isContiguousNetmask(uint32_t mask) {
    const uint32_t hostBits = ~mask;
    return (hostBits & (hostBits + 1)) == 0;
}

inline bool isContiguousNetmask(const uint8_t mask[4]) {
    return isContiguousNetmask(ipv4Value(mask));
}

// A subnet has a network and a broadcast address of its own unless it is a /31 (two hosts on a
// point-to-point link) or a /32 (one host).
inline bool hasNetworkAndBroadcast(uint32_t mask) {
    return (~mask) > 1;
}

inline bool sameSubnet(uint32_t a, uint32_t b, uint32_t mask) {
    return (a & mask) == (b & mask);
}

// 10.0.0.5 for the value 0x0A000005: every listing, message and screen shows an address so.
std::string dottedIpv4(uint32_t value);
std::string dottedIpv4(const uint8_t address[4]);
