#include "settings/mac_address.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/json_text.h"
#include "common/text.h"
#include "wire/datagram.h"

namespace {

uint8_t hexByte(char high, char low) {
    return static_cast<uint8_t>(kit::hexDigitValue(high) << 4 | kit::hexDigitValue(low));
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

// Twelve digits and nothing else, as the board list prints an address.
bool readPlainDigits(std::string_view text, uint8_t* bytes) {
    if (text.size() != 2 * kMacBytes) {
        return false;
    }
    for (size_t i = 0; i < kMacBytes; ++i) {
        if (!kit::isHexDigit(text[2 * i]) || !kit::isHexDigit(text[2 * i + 1])) {
            return false;
        }
        bytes[i] = hexByte(text[2 * i], text[2 * i + 1]);
    }
    return true;
}

// Six groups of one or two digits, each followed by `separator` but the last.
bool readSeparatedMac(std::string_view text, char separator, uint8_t* bytes) {
    size_t at = 0;
    for (size_t group = 0; group < kMacBytes; ++group) {
        if (group > 0 && (at >= text.size() || text[at++] != separator)) {
            return false;
        }
        unsigned value = 0;
        size_t digits = 0;
        while (at < text.size() && digits < 3 && kit::isHexDigit(text[at])) {
            value = value << 4 | static_cast<unsigned>(kit::hexDigitValue(text[at++]));
            ++digits;
        }
        if (digits == 0 || digits > 2) {
            return false;
        }
        bytes[group] = static_cast<uint8_t>(value);
    }
    return at == text.size();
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
    uint8_t bytes[kMacBytes];
    if (readPlainDigits(text, bytes) || readSeparatedMac(text, '-', bytes)) {
        memcpy(mac, bytes, kMacBytes);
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

bool readStrictMac(std::string_view text, uint8_t* mac) {
    uint8_t bytes[kMacBytes];
    if (!readPlainDigits(text, bytes) && !readSeparatedMac(text, ':', bytes) &&
        !readSeparatedMac(text, '-', bytes)) {
        return false;
    }
    memcpy(mac, bytes, kMacBytes);
    return true;
}

bool readStrictMacArgument(const char* text, uint8_t* mac, char* problem, size_t problemSize) {
    if (!hasHexDigit(text)) {
        snprintf(problem, problemSize, "the MAC address '%.40s' has no hexadecimal digit", text);
        return false;
    }
    if (!readStrictMac(text, mac)) {
        snprintf(problem, problemSize,
                 "the MAC address '%.40s' is not twelve hexadecimal digits or six groups of one "
                 "or two joined by : or -",
                 text);
        return false;
    }
    return true;
}

std::string macDigits(const uint8_t* mac) {
    std::string text;
    kit::appendHex(text, mac, kMacBytes);
    return text;
}
