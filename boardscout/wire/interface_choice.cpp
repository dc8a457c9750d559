#include "wire/interface_choice.h"

#include <cstring>

bool usableInterface(const NetInterface& iface) {
    return iface.hasIPv4 && iface.up && iface.broadcast;
}

bool parseDottedIPv4(const char* text, uint8_t ip[4]) {
    const char* p = text;
    for (int part = 0; part < 4; ++part) {
        if (part > 0 && *p++ != '.') {
            return false;
        }
        int digits = 0;
        unsigned value = 0;
        while (digits < 4 && *p >= '0' && *p <= '9') {
            value = value * 10 + static_cast<unsigned>(*p++ - '0');
            ++digits;
        }
        if (digits == 0 || digits > 3 || value > 255) {
            return false;
        }
        ip[part] = static_cast<uint8_t>(value);
    }
    return *p == '\0';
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
        if (best < 0 || (!list[best].hasIPv4 && list[i].hasIPv4)) {
            best = i;
        }
    }
    return best;
}

static int entryWithAddress(const NetInterface* list, int count, const char* text) {
    uint8_t ip[4];
    if (!parseDottedIPv4(text, ip)) {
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
            fprintf(out, "%s\t%u.%u.%u.%u\n", list[i].name, list[i].ip[0], list[i].ip[1],
                    list[i].ip[2], list[i].ip[3]);
        }
    }
}
