// The -if option: finding the network interface the user named, and the list of those that can
// be named.
#pragma once

#include <cstdint>
#include <cstdio>

#include "wire/net_platform.h"

enum class InterfaceProblem { None, Unknown, Down, NoIPv4, NoBroadcast };

// Up, with an IPv4 address, and able to broadcast: an interface -if accepts.
bool usableInterface(const NetInterface& iface);

// Finds the interface named `text`, or else the one whose IPv4 address `text` is (read by
// readStrictAddress). With
// InterfaceProblem::None `chosen` is the interface with its first IPv4 address; with another
// problem `chosen` holds the name of the interface found, if any.
InterfaceProblem chooseInterface(const NetInterface* list, int count, const char* text,
                                 NetInterface* chosen);

// One line "NAME\tADDRESS" per address of every usable interface, in the system's order.
void printUsableInterfaces(FILE* out, const NetInterface* list, int count);
