// boardscout's start-up, command line and the choice between its three modes.
#pragma once

#include <cstdint>
#include <cstdio>

#include "datagram.h"

// Exit statuses besides the start-up failures (-1).
inline constexpr int kExitDone = 0;       // a listing printed an address, or q/Q was typed
inline constexpr int kExitNoAddress = 1;  // a listing printed no address at all
inline constexpr int kExitInputEnded = 2; // standard input ended in interactive mode

// What --help, -h or --version anywhere on the command line asks for; the first of them counts.
enum class InfoRequest { None, Help, Version };
InfoRequest findInfoRequest(int argc, char** argv);
// The usage line, a summary and the pointer to the manual page.
void printHelp(FILE* out);
void printVersion(FILE* out);

// The MAC address given after "-mac", first byte first.
extern uint8_t mac_addr[kMacBytes];

// Reads a MAC address written as hexadecimal groups between ":" into `mac`, group by group by
// the rules of strtol (base 16, low 8 bits kept); at most six groups. Returns the groups read;
// bytes of `mac` past them are left as they are.
int parseMacArgument(const char* text, uint8_t* mac);

// Compares every argument, the program's name included, with "-ip" and "-mac" and sets list_ips,
// list_ipbymac and mac_addr.
void readCommandLine(int argc, char** argv);

// The whole program: keyboard on `in`, everything printed on `out`. Returns the exit status.
int runBoardscout(int argc, char** argv, FILE* in, FILE* out);
