// boardscout's command line: the help text and the reading of the options of every mode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fleet/change_mode.h"
#include "fleet/fleet_mode.h"
#include "wire/datagram.h"

// The MAC address given after "-mac", first byte first.
extern uint8_t mac_addr[kMacBytes];

// The value given after "-if": an interface name, an IPv4 address or "list"; null without -if.
extern const char* interfaceArgument;

namespace boardscout {

// The usage line, a summary and the pointer to the manual page.
void printHelp(FILE* out);

// One of boardscout's options: where a value should be, the value was left out.
bool isOption(const char* text);

// Compares every argument, the program's name included, with "-ip", "-mac" and "-if" and sets
// list_ips, list_ipbymac, mac_addr and interfaceArgument. A "-mac" or "-if" without a value, or a
// MAC address without any hexadecimal digit or of fewer than six groups, is a usage error: false,
// with the problem (no program name, no line end) in `problem`.
bool readCommandLine(int argc, char** argv, char* problem, size_t problemSize);

// -all, -csv, -json, -rate, -retries, -watch, -interval, -missed, -prom: an option, not the
// value of -mac or -if.
bool isFleetOption(const char* text);
// -csv, -json or -watch anywhere: standard output is for the document or the events only,
// messages go elsewhere.
bool wantsFleetDocument(int argc, char** argv);
// Reads the fleet options. A -rate, -retries, -interval or -missed without a number in range,
// -prom without a file name, -csv with -json, -csv or -json without -all or -watch (-csv not with
// -watch), -rate or -retries without -all, -watch, -set or -apply, -interval or -missed without
// -watch, -prom without -all or -watch, or -watch with -all, -set or -apply is a usage error:
// false, with the problem (no program name, no line end) in `problem`.
bool readFleetOptions(int argc, char** argv, FleetOptions* options, char* problem,
                      size_t problemSize);

// -set, -dry-run, -apply: an option, not the value of -mac or -if.
bool isChangeOption(const char* text);

// Reads -set (each value checked here), -dry-run and -apply and how they go with the other
// options: -set needs exactly one -mac; -apply takes no -mac; neither goes with -all or -ip, nor
// with each other; -dry-run needs one of them. False with the problem (no program name, no line
// end) in `problem` on a usage error.
bool readChangeOptions(int argc, char** argv, ChangeOptions* options, std::string& problem);

} // namespace boardscout
