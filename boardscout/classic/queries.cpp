/*
 * Fills configBlock from one board's replies. Each query sends a request with no payload to a
 * board-list slot, waits a fixed time, reads one datagram and copies its payload into configBlock
 * only when replyAccepted holds. Requests and replies share configPacket, so a reply must be taken
 * before the next request overwrites it.
 */
#include "classic/queries.h"

#include <cstring>

#include "classic/discovery.h"
#include "classic/transport.h"

BoardRecord configBlock;

bool replyAccepted(int received, int reqType, int index) {
    return received > 0 && configPacket.type == reqType && MAC_match(index, configPacket.mac_addr);
}

namespace {

// Any other request type copies nothing.
void copyReply(int reqType) {
    switch (reqType) {
    case IP_INFO_GET_PKT:
        takeAddressReply(configPacket.payload, &configBlock);
        break;
    case NAME_GET_PKT:
        takeNameReply(configPacket.payload, &configBlock);
        break;
    case DOMAIN_GET_PKT:
        takeDomainReply(configPacket.payload, &configBlock);
        break;
    }
}

// One request, a fixed wait for the board to answer, one reply.
int query(FILE* out, int index, int reqType, unsigned int waitMs, const NetAddress* addr) {
    sendReqPacket(out, index, reqType, nullptr, 0, addr);
    sleepMilliseconds(waitMs);
    const int received = receiveConfigPacket(out);
    // `received` is returned either way: a wrong datagram gives its positive length, so
    // replyAccepted is how a caller tells an answer apart.
    if (replyAccepted(received, reqType, index))
        copyReply(reqType);
    else if (received >= 0)
        fprintf(out, "\nError: Incorrect packet received.");
    return received;
}

} // namespace

int getIP_Info(FILE* out, int index, const NetAddress* addr) {
    // One second for the address reply, against 300 ms each for the name and the domain.
    return query(out, index, IP_INFO_GET_PKT, 1000, addr);
}

int getNameAndDomain_Info(FILE* out, int index, const NetAddress* addr) {
    // A failed name query shows only in its message; the domain is asked for all the same.
    query(out, index, NAME_GET_PKT, 300, addr);
    return query(out, index, DOMAIN_GET_PKT, 300, addr);
}

int getConfigBlock(FILE* out, int index, const NetAddress* addr) {
    // -1 only when a receive failed; a wrong reply still lets this go on and return 0.
    if (getIP_Info(out, index, addr) < 0)
        return -1;
    if (getNameAndDomain_Info(out, index, addr) < 0)
        return -1;
    return 0;
}
