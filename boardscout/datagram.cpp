/*
 * Builds and signs outgoing configuration request packets and copies the address, name and domain
 * replies into a ConfigBlock. signRequest fills in the type, signature, MAC address and payload,
 * and only then computes the MD5 digest, so the digest always matches the bytes sent. The three
 * copy functions read fixed offsets of the reply payload, and the static_assert guarantees that
 * the name and domain copies never read past it.
 */
#include "datagram.h"

#include <algorithm>
#include <cstring>

#include "md5.h"

static_assert(sizeof(ConfigBlock::name) <= kPayloadBytes &&
                  sizeof(ConfigBlock::domain) <= kPayloadBytes,
              "name and domain replies are copied out of the payload");

ConfigPacket configPacket;
ConfigBlock configBlock;

void putSignature(ConfigPacket* packet) {
    // The signature is stored low byte first: signature[0] holds bits 0-7 of CONFIG_SIGNATURE, and
    // signature[3] holds bits 24-31.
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
    // Data longer than the payload is cut to kPayloadBytes. Payload bytes past dataLen, or the
    // whole payload when data is null, keep what the packet already held, and they are still
    // covered by the digest.
    if (data != nullptr)
        std::memcpy(packet->payload, data, std::min<size_t>(dataLen, kPayloadBytes));
    // Last, so that the digest covers the payload exactly as it goes out.
    payloadDigest(*packet, packet->md5);
}

// Reply layout: IP 0-3, netmask 4-7, DHCP 8, gateway 9-12, DNS 13-16, security switch 17.
void copyAddressReply(const ConfigPacket& reply, ConfigBlock* block) {
    const uint8_t* p = reply.payload;
    std::memcpy(block->ipAddr, p + 0, 4);
    std::memcpy(block->netMask, p + 4, 4);
    block->dhcpSw = static_cast<char>(p[8]);
    std::memcpy(block->gateway, p + 9, 4);
    std::memcpy(block->dns, p + 13, 4);
    block->securSw = static_cast<char>(p[17]);
}

void copyNameReply(const ConfigPacket& reply, ConfigBlock* block) {
    // The whole field is copied and then its last byte is forced to NUL, so a reply that fills the
    // field still yields a terminated string.
    std::memcpy(block->name, reply.payload, sizeof block->name);
    block->name[sizeof block->name - 1] = '\0';
}

void copyDomainReply(const ConfigPacket& reply, ConfigBlock* block) {
    std::memcpy(block->domain, reply.payload, sizeof block->domain);
    block->domain[sizeof block->domain - 1] = '\0';
}
