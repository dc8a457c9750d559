// The one UDP socket, the request sender and the single-reply receiver.
#pragma once

#include <cstdint>
#include <cstdio>

#include "wire/datagram.h"
#include "wire/net_platform.h"

extern int sockfd;
// The one packet record of the interactive and list modes: the outgoing request and the receive
// buffer alike.
extern ConfigPacket configPacket;

// Starts the platform's socket layer; 0 on success.
int startSocketLayer();
// Creates sockfd with its 1000 ms receive time-out and broadcast permission, binds it to `iface`
// when one is given (-if), and fills `broad_addr` with 255.255.255.255 port 9999. 0 on success;
// kNoSocket when the socket cannot be created, kNoInterfaceBinding when it cannot be bound.
inline constexpr int kNoSocket = -1;
inline constexpr int kNoInterfaceBinding = -2;
int openTransport(NetAddress* broad_addr, const NetInterface* iface);

// Drops the datagrams already waiting on sockfd, without waiting for more: none of them can answer
// a request not sent yet. Every request begins with it, so that a late, repeated or stray datagram
// is not taken for the answer to the next one.
void discardWaitingDatagrams();

// Signs a request for board-list slot `index` in configPacket and sends it to `addr`, after
// dropping what is waiting on the socket.
// Returns the send result: 96 on success, negative on failure (message already printed).
int sendReqPacket(FILE* out, int index, int reqType, const void* data, unsigned int dataLen,
                  const NetAddress* addr);
// Clears configPacket and receives one datagram into it (at most 96 bytes, see netReceiveFrom),
// waiting at most the socket's receive time-out; prints nothing. Used by receiveConfigPacket and
// by discovery, which judge the result each in their own way.
int receiveIntoConfigPacket(NetAddress* from, NetReceiveFailure* failure);
// Receives one datagram into configPacket: its length (0 to 96), or -1 when nothing usable came.
int receiveConfigPacket(FILE* out);
