// Reading one board's configuration into configBlock.
#pragma once

#include <cstdio>

#include "net_platform.h"

// Whether the datagram now in configPacket, `received` bytes long, is board `index`'s answer to a
// request of type `reqType`: something arrived, of that type, from that board. Its signature and
// digest are not checked.
bool replyAccepted(int received, int reqType, int index);

int getIP_Info(FILE* out, int index, const NetAddress* addr);
int getNameAndDomain_Info(FILE* out, int index, const NetAddress* addr);
int getConfigBlock(FILE* out, int index, const NetAddress* addr);
