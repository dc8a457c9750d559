// Board discovery and the board list.
#pragma once

#include <cstdint>
#include <cstdio>

#include "wire/datagram.h"
#include "wire/net_platform.h"

inline constexpr int kMaxBoards = 50;

extern uint8_t boardList[kMaxBoards][kMacBytes];
extern int8_t numBoardsDiscovered;
// Set by a scan whose 50 receive attempts ran out while a datagram was still waiting: more boards
// answered than the list holds.
extern bool moreBoardsWaiting;
// List modes (-ip, -mac): discovery prints nothing while either is set.
extern int list_ips;
extern int list_ipbymac;

void discoverBoards(FILE* out, const NetAddress* addr);
bool MAC_match(int index, const uint8_t* mac);
