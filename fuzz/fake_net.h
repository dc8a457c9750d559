// A stand-in for boardscout's socket side of the platform layer (net_platform.h), for the fuzz
// targets: nothing leaves the process. Receives are served from a queue that the target fills;
// with boards simulated, each request sent queues the answers those boards would give. Sleeps
// return at once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "wire/net_platform.h"

// Back to the start: empty queue, no boards, nothing sent, POSIX receive semantics.
void fakeNetReset();

// Queues one datagram (any length; a receive gets at most its capacity) from `port`.
void fakeNetQueueDatagram(const uint8_t* bytes, size_t length, uint16_t port);
// Queues a receive that fails. An empty queue answers every receive with TimedOut.
void fakeNetQueueFailure(NetReceiveFailure failure);

// Windows Sockets semantics: a datagram longer than the receive buffer is an error (Other).
void fakeNetSetLongDatagramIsError(bool isError);
// Makes every send fail (negative result, as a real socket error would).
void fakeNetSetSendFails(bool fails);

// `count` boards (at most 8) answer like the configuration service: a discovery request queues one
// MAC_PKT per board; a read request for one of them queues that board's reply of the same type,
// whose payload is `payload` (68 bytes, copied). Other requests get no answer.
void fakeNetSimulateBoards(int count, const uint8_t* payload);
// The simulated boards stop answering read requests (discovery still gets its answers).
void fakeNetSetBoardsSilent(bool silent);
// The MAC address of simulated board `k`.
void fakeNetBoardMac(int k, uint8_t mac[6]);

// Requests sent since the last reset.
size_t fakeNetSentCount();
