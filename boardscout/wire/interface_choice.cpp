/*
 * Resolves the -if text to one interface entry. A match by name comes first, else a match by IPv4
 * address, and the chosen entry is then checked for being up, having IPv4 and broadcasting, in
 * that order, with the first failing check giving the problem. printUsableInterfaces lists the
 * entries that pass usableInterface.
 */
#include "wire/interface_choice.h"

#include <cstring>

#include "settings/address.h"

bool usableInterface(const NetInterface& iface) {
    return iface.hasIPv4 && iface.up && iface.broadcast;
}

// Of the entries of one interface, the first usable one; else the first with an IPv4 address;
// else the first.
static int bestEntryOf(const NetInterface* list, int count, const char* name) {
    int best = -1;
    for (int i = 0; i < count; ++i) {
        if (strcmp(list[i].name, name) != 0) {
            continue;
        }
        if (usableInterface(list[i])) {
            return i;
        }
        // Among unusable entries of that name, one with IPv4 replaces an earlier one without.
        if (best < 0 || (!list[best].hasIPv4 && list[i].hasIPv4)) {
            best = i;
        }
    }
    return best;
}

static int entryWithAddress(const NetInterface* list, int count, const char* text) {
    uint8_t ip[4];
    // Any non-null result from readStrictAddress ends the search without a match.
    if (readStrictAddress(text, ip) != nullptr) {
        return -1;
    }
    for (int i = 0; i < count; ++i) {
        if (list[i].hasIPv4 && memcmp(list[i].ip, ip, 4) == 0) {
            return i;
        }
    }
    return -1;
}

InterfaceProblem chooseInterface(const NetInterface* list, int count, const char* text,
                                 NetInterface* chosen) {
    int found = bestEntryOf(list, count, text);
    if (found < 0) {
        found = entryWithAddress(list, count, text);
    }
    if (found < 0) {
        return InterfaceProblem::Unknown;
    }
    *chosen = list[found];
    // `chosen` is filled even when a problem follows, so the caller can name the interface.
    if (!chosen->up) {
        return InterfaceProblem::Down;
    }
    if (!chosen->hasIPv4) {
        return InterfaceProblem::NoIPv4;
    }
    if (!chosen->broadcast) {
        return InterfaceProblem::NoBroadcast;
    }
    return InterfaceProblem::None;
}

void printUsableInterfaces(FILE* out, const NetInterface* list, int count) {
    for (int i = 0; i < count; ++i) {
        if (usableInterface(list[i])) {
            fprintf(out, "%s\t%s\n", list[i].name, dottedIpv4(list[i].ip).c_str());
        }
    }
}
