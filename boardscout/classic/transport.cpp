#include "classic/transport.h"

#include <cstring>

#include "classic/discovery.h"
#include "wire/datagram.h"

int sockfd = -1;
ConfigPacket configPacket;

namespace {
constexpr int kReceiveTimeoutMs = 1000;
// More datagrams than a socket's receive queue holds at its default size.
constexpr int kMaxDiscarded = 4096;
} // namespace

int startSocketLayer() {
    return netStartup();
}

int openTransport(NetAddress* broad_addr, const NetInterface* iface) {
    sockfd = netOpenUdpSocket(kReceiveTimeoutMs);
    if (sockfd < 0)
        return kNoSocket;
    if (iface != nullptr && netBindToInterface(sockfd, *iface) < 0)
        return kNoInterfaceBinding;
    // Every request goes to the limited broadcast address; the MAC inside names the board.
    *broad_addr = NetAddress{{255, 255, 255, 255}, CONFIG_PORT};
    return 0;
}

void discardWaitingDatagrams() {
    netDiscardWaiting(sockfd, kMaxDiscarded);
}

int sendReqPacket(FILE* out, int index, int reqType, const void* data, unsigned int dataLen,
                  const NetAddress* addr) {
    discardWaitingDatagrams();
    signRequest(&configPacket, boardList[index], reqType, data, dataLen);
    const int sent = netSendTo(sockfd, &configPacket, sizeof configPacket, *addr);
    if (sent < 0)
        fprintf(out, "\nsendto() error: %s", netLastErrorText());
    return sent;
}

int receiveIntoConfigPacket(NetAddress* from, NetReceiveFailure* failure) {
    std::memset(&configPacket, 0, sizeof configPacket);
    return netReceiveFrom(sockfd, &configPacket, sizeof configPacket, from, failure);
}

int receiveConfigPacket(FILE* out) {
    NetAddress from{};
    NetReceiveFailure failure{};
    const int received = receiveIntoConfigPacket(&from, &failure);
    if (received < 0) {
        if (failure == NetReceiveFailure::TimedOut)
            fprintf(out, "\nTimeout on receive.");
        else
            fprintf(out, "\nReceive Error: %s", netLastErrorText());
        return -1;
    }
    // Only the boards' configuration port counts; the sender's IP address is not checked.
    if (from.port != CONFIG_PORT) {
        fprintf(out, "\nMisdirected packet encountered");
        return -1;
    }
    return received;
}
