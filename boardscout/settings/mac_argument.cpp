#include "settings/mac_argument.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/text.h"
#include "wire/datagram.h"

namespace {

uint8_t hexByte(char high, char low) {
    return static_cast<uint8_t>(kit::hexDigitValue(high) << 4 | kit::hexDigitValue(low));
}

// Twelve digits and nothing else, as the board list prints an address.
bool readPlainMac(const char* text, uint8_t* mac) {
    for (size_t i = 0; i < 2 * kMacBytes; ++i) {
        if (!kit::isHexDigit(text[i])) {
            return false;
        }
    }
    if (text[2 * kMacBytes] != '\0') {
        return false;
    }
    for (size_t i = 0; i < kMacBytes; ++i) {
        mac[i] = hexByte(text[2 * i], text[2 * i + 1]);
    }
    return true;
}

// Six groups of one or two digits between single "-".
bool readDashedMac(const char* text, uint8_t* mac) {
    uint8_t bytes[kMacBytes];
    const char* p = text;
    for (size_t group = 0; group < kMacBytes; ++group) {
        if (group > 0 && *p++ != '-') {
            return false;
        }
        int digits = 0;
        unsigned value = 0;
        while (digits < 3 && kit::isHexDigit(*p)) {
            value = value << 4 | static_cast<unsigned>(kit::hexDigitValue(*p++));
            ++digits;
        }
        if (digits == 0 || digits > 2) {
            return false;
        }
        bytes[group] = static_cast<uint8_t>(value);
    }
    if (*p != '\0') {
        return false;
    }
    memcpy(mac, bytes, kMacBytes);
    return true;
}

// Groups between ":" (a run of ":" is one separator; ":" at either end is ignored).
int readColonMac(const char* text, uint8_t* mac) {
    int groups = 0;
    const char* p = text;
    while (groups < static_cast<int>(kMacBytes)) {
        while (*p == ':') {
            ++p;
        }
        if (*p == '\0') {
            break;
        }
        // strtoll stops at the ":" that ends the group, as it would at the group's own end; long
        // long, since long has 32 bits on Windows and a long group would saturate there.
        const long long value = strtoll(p, nullptr, 16);
        mac[groups++] = static_cast<uint8_t>(static_cast<unsigned long long>(value) & 0xFF);
        while (*p != '\0' && *p != ':') {
            ++p;
        }
    }
    return groups;
}

bool hasHexDigit(const char* text) {
    for (const char* p = text; *p != '\0'; ++p) {
        if (kit::isHexDigit(*p)) {
            return true;
        }
    }
    return false;
}

} // namespace

int parseMacArgument(const char* text, uint8_t* mac) {
    if (readPlainMac(text, mac) || readDashedMac(text, mac)) {
        return static_cast<int>(kMacBytes);
    }
    return readColonMac(text, mac);
}

bool readMacArgument(const char* text, uint8_t* mac, char* problem, size_t problemSize) {
    if (!hasHexDigit(text)) {
        snprintf(problem, problemSize, "the MAC address '%.40s' has no hexadecimal digit", text);
        return false;
    }
    // Fewer than six groups name no board: a typo, not a lookup that finds nothing.
    uint8_t bytes[kMacBytes] = {};
    if (parseMacArgument(text, bytes) < static_cast<int>(kMacBytes)) {
        snprintf(problem, problemSize, "the MAC address '%.40s' does not make six bytes", text);
        return false;
    }
    memcpy(mac, bytes, kMacBytes);
    return true;
}
