// Reading one board's configuration into configBlock.
#pragma once

#include <cstdio>

#include "wire/datagram.h"
#include "wire/net_platform.h"

// One board's network configuration as the read queries report it.
struct ConfigBlock {
    uint8_t ipAddr[4]; // first octet first
    uint8_t netMask[4];
    char dhcpSw; // 0 off, anything else on
    char securSw;
    uint8_t gateway[4];
    uint8_t dns[4];
    char name[41];   // always NUL-terminated
    char domain[68]; // always NUL-terminated
};

// The configuration of the board queried last.
extern ConfigBlock configBlock;

// Reply payloads into the configuration record, field by field.
void copyAddressReply(const ConfigPacket& reply, ConfigBlock* block);
// The name (41 bytes) and domain (68 bytes) are copied and then cut to 40 and 67 characters, so
// the record's texts end with a NUL whatever the board sent.
void copyNameReply(const ConfigPacket& reply, ConfigBlock* block);
void copyDomainReply(const ConfigPacket& reply, ConfigBlock* block);

// Whether the datagram now in configPacket, `received` bytes long, is board `index`'s answer to a
// request of type `reqType`: something arrived, of that type, from that board. Its signature and
// digest are not checked.
bool replyAccepted(int received, int reqType, int index);

int getIP_Info(FILE* out, int index, const NetAddress* addr);
int getNameAndDomain_Info(FILE* out, int index, const NetAddress* addr);
int getConfigBlock(FILE* out, int index, const NetAddress* addr);
