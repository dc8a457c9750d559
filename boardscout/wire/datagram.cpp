/*
 * Builds outgoing configuration requests: signRequest sets the type, writes the signature through
 * putSignature, copies the target MAC and the data, and last stores payloadDigest's MD5 of all 68
 * payload bytes.
 */
#include "wire/datagram.h"

#include <algorithm>
#include <cstring>

#include "wire/md5.h"

void putSignature(ConfigPacket* packet) {
    // i = 0 stores the lowest byte, so the bytes run F4 F9 9C A2.
    for (int i = 0; i < 4; ++i)
        packet->signature[i] = static_cast<uint8_t>(CONFIG_SIGNATURE >> (8 * i));
}

void payloadDigest(const ConfigPacket& packet, uint8_t digest[16]) {
    md5_state_t state;
    md5_init(&state);
    md5_append(&state, packet.payload, static_cast<int>(kPayloadBytes));
    md5_finish(&state, digest);
}

void signRequest(ConfigPacket* packet, const uint8_t* mac, int reqType, const void* data,
                 unsigned int dataLen) {
    packet->type = static_cast<int8_t>(reqType);
    putSignature(packet);
    std::memcpy(packet->mac_addr, mac, kMacBytes);
    if (data != nullptr)
        std::memcpy(packet->payload, data, std::min<size_t>(dataLen, kPayloadBytes));
    // Last, so that the digest covers the payload exactly as it goes out.
    payloadDigest(*packet, packet->md5);
}

