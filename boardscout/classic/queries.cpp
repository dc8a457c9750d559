#include "classic/queries.h"

#include <cstring>

#include "classic/discovery.h"
#include "classic/transport.h"

static_assert(sizeof(ConfigBlock::name) <= kPayloadBytes &&
                  sizeof(ConfigBlock::domain) <= kPayloadBytes,
              "name and domain replies are copied out of the payload");

ConfigBlock configBlock;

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
    std::memcpy(block->name, reply.payload, sizeof block->name);
    block->name[sizeof block->name - 1] = '\0';
}

void copyDomainReply(const ConfigPacket& reply, ConfigBlock* block) {
    std::memcpy(block->domain, reply.payload, sizeof block->domain);
    block->domain[sizeof block->domain - 1] = '\0';
}

bool replyAccepted(int received, int reqType, int index) {
    return received > 0 && configPacket.type == reqType && MAC_match(index, configPacket.mac_addr);
}

namespace {

void copyReply(int reqType) {
    switch (reqType) {
    case IP_INFO_GET_PKT:
        copyAddressReply(configPacket, &configBlock);
        break;
    case NAME_GET_PKT:
        copyNameReply(configPacket, &configBlock);
        break;
    case DOMAIN_GET_PKT:
        copyDomainReply(configPacket, &configBlock);
        break;
    }
}

// One request, a fixed wait for the board to answer, one reply.
int query(FILE* out, int index, int reqType, unsigned int waitMs, const NetAddress* addr) {
    sendReqPacket(out, index, reqType, nullptr, 0, addr);
    sleepMilliseconds(waitMs);
    const int received = receiveConfigPacket(out);
    if (replyAccepted(received, reqType, index))
        copyReply(reqType);
    else if (received >= 0)
        fprintf(out, "\nError: Incorrect packet received.");
    return received;
}

} // namespace

int getIP_Info(FILE* out, int index, const NetAddress* addr) {
    return query(out, index, IP_INFO_GET_PKT, 1000, addr);
}

int getNameAndDomain_Info(FILE* out, int index, const NetAddress* addr) {
    // A failed name query shows only in its message; the domain is asked for all the same.
    query(out, index, NAME_GET_PKT, 300, addr);
    return query(out, index, DOMAIN_GET_PKT, 300, addr);
}

int getConfigBlock(FILE* out, int index, const NetAddress* addr) {
    if (getIP_Info(out, index, addr) < 0)
        return -1;
    if (getNameAndDomain_Info(out, index, addr) < 0)
        return -1;
    return 0;
}
