// boardscout's start-up, command line and the choice between its three modes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "datagram.h"

// The MAC address given after "-mac", first byte first.
extern uint8_t mac_addr[kMacBytes];

// The value given after "-if": an interface name, an IPv4 address or "list"; null without -if.
extern const char* interfaceArgument;

namespace boardscout {

inline constexpr int kExitDone = 0;         // a listing printed an address, or q/Q was typed
inline constexpr int kExitNoAddress = 1;    // a listing printed no address at all
inline constexpr int kExitInputEnded = 2;   // standard input ended in interactive mode
inline constexpr int kExitUsage = 3;        // a bad or missing option value; nothing was sent
inline constexpr int kExitStartFailed = -1; // no socket layer, socket or interface to use

// The usage line, a summary and the pointer to the manual page.
void printHelp(FILE* out);

// One of boardscout's options: where a value should be, the value was left out.
bool isOption(const char* text);

// Compares every argument, the program's name included, with "-ip", "-mac" and "-if" and sets
// list_ips, list_ipbymac, mac_addr and interfaceArgument. A "-mac" or "-if" without a value, or a
// MAC address without any hexadecimal digit or of fewer than six groups, is a usage error: false,
// with the problem (no program name, no line end) in `problem`.
bool readCommandLine(int argc, char** argv, char* problem, size_t problemSize);

// The whole program: keyboard on `in`, everything printed on `out`. Returns the exit status.
int run(int argc, char** argv, FILE* in, FILE* out);

} // namespace boardscout
