// The board configuration datagram: one fixed 96-byte format in both directions between
// boardscout and the boards' configuration service on UDP port 9999.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t CONFIG_SIGNATURE = 0xA29CF9F4; // sent least significant byte first
inline constexpr uint16_t CONFIG_PORT = 9999;
inline constexpr size_t kPacketBytes = 96;
inline constexpr size_t kPayloadBytes = 68;
inline constexpr size_t kMacBytes = 6;

enum packettypes : int8_t {
    DISCOVMAC_PKT = 0,
    MAC_PKT = 1,
    IP_SET_PKT = 2,
    NETMASK_SET_PKT = 3,
    DHCP_SET_PKT = 4,
    GW_SET_PKT = 5,
    DNS_SET_PKT = 6,
    NAME_SET_PKT = 7,
    DOMAIN_SET_PKT = 8,
    PW_SET_PKT = 9,
    IP_INFO_GET_PKT = 10,
    NAME_GET_PKT = 11,
    DOMAIN_GET_PKT = 12,
    PW_GET_PKT = 13,
};

// A MAC address as one number, first byte highest: for lookups, and it orders as the bytes do.
inline uint64_t macKey(const uint8_t* mac) {
    uint64_t key = 0;
    for (size_t i = 0; i < kMacBytes; ++i)
        key = key << 8 | mac[i];
    return key;
}

// Wire layout, byte for byte; every field is a byte array so the record has no padding and no
// host byte order.
struct ConfigPacket {
    uint8_t signature[4];        // F4 F9 9C A2
    uint8_t md5[16];             // digest of the 68 payload bytes
    uint8_t mac_addr[kMacBytes]; // board the request is for / board that answers
    int8_t type;                 // a packettypes value
    uint8_t payload[kPayloadBytes];
    uint8_t padding;
};
static_assert(sizeof(ConfigPacket) == kPacketBytes, "the datagram is 96 bytes on the wire");

// Packet building and reading, apart from any socket so that it can be checked byte by byte.

// Writes CONFIG_SIGNATURE least significant byte first.
void putSignature(ConfigPacket* packet);
// The MD5 digest of all 68 payload bytes as they stand.
void payloadDigest(const ConfigPacket& packet, uint8_t digest[16]);
// Makes `packet` a signed request: type, signature, target MAC, then min(dataLen, 68) data bytes at
// the start of the payload (none when `data` is null; the rest of the payload is left as it is),
// and last the digest over all 68 payload bytes. The padding byte is left as it is.
void signRequest(ConfigPacket* packet, const uint8_t* mac, int reqType, const void* data,
                 unsigned int dataLen);
