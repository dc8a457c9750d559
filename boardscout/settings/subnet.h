// IPv4 subnet arithmetic on addresses as boards report them (four bytes, first octet first): the
// one place for what a netmask, a network address and a broadcast address are.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace boardscout {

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

// 10.0.0.5 for the value 0x0A000005.
inline std::string dottedIpv4(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", value >> 24, value >> 16 & 0xFF,
                  value >> 8 & 0xFF, value & 0xFF);
    return text;
}

inline std::string dottedIpv4(const uint8_t address[4]) {
    return dottedIpv4(ipv4Value(address));
}

inline bool sameSubnet(uint32_t a, uint32_t b, uint32_t mask) {
    return (a & mask) == (b & mask);
}

} // namespace boardscout
