// Reading one board's configuration into configBlock.
#pragma once

#include <cstdio>

#include "settings/board_record.h"
#include "wire/datagram.h"
#include "wire/net_platform.h"

// The configuration of the board queried last. A query that fails leaves the values before it.
extern BoardRecord configBlock;

// Whether the datagram now in configPacket, `received` bytes long, is board `index`'s answer to a
// request of type `reqType`: something arrived, of that type, from that board. Its signature and
// digest are not checked.
bool replyAccepted(int received, int reqType, int index);

int getIP_Info(FILE* out, int index, const NetAddress* addr);
int getNameAndDomain_Info(FILE* out, int index, const NetAddress* addr);
int getConfigBlock(FILE* out, int index, const NetAddress* addr);
