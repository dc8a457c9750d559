/*
 * Reads and checks IPv4 addresses in two ways. The strict reader takes text, refuses anything but
 * four dotted decimal parts, and reports shape and range only. The typed reader takes a line from
 * a stream part by part, clamping each part; typedAddressAccepted then range-checks the parts and
 * applies addressSettingRefusal. dottedIpv4 turns a value back into text.
 */
#include "settings/address.h"

#include <cstring>

#include "common/text.h"

const char* readStrictAddress(std::string_view text, uint8_t address[4]) {
    uint8_t read[4];
    size_t at = 0;
    bool above255 = false;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            // Exactly one dot must stand between parts. A sign, a space or an empty part ends in
            // kNotAnAddress.
            if (at >= text.size() || text[at] != '.') {
                return kNotAnAddress;
            }
            ++at;
        }
        const size_t start = at;
        unsigned value = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            value = value * 10 + static_cast<unsigned>(text[at] - '0');
            if (value > 255) {
                above255 = true;
                // Clamping keeps `value` from growing with long digit strings, so it cannot wrap
                // around.
                value = 256; // stays above 255 however many digits follow
            }
            ++at;
        }
        if (at == start) {
            return kNotAnAddress;
        }
        read[part] = static_cast<uint8_t>(value);
    }
    // Text after the fourth part, as in "1.2.3.4.5", is refused.
    if (at != text.size()) {
        return kNotAnAddress;
    }
    if (above255) {
        return kAddressPartAbove255;
    }
    std::memcpy(address, read, sizeof read);
    return nullptr;
}

const char* addressSettingRefusal(const uint8_t address[4], bool netmask) {
    // All ones is refused for every item, netmasks included.
    if (ipv4Value(address) == 0xFFFFFFFF) {
        return "255.255.255.255 cannot be set";
    }
    if (netmask && !isContiguousNetmask(address)) {
        return "not a contiguous netmask, such as 255.255.255.0";
    }
    return nullptr;
}

namespace {

constexpr uint32_t kPartTooLarge = 65535;

// One number of a typed address: 1 when read, 0 when no digit came, EOF at the end of input.
int readAddressPart(FILE* in, uint16_t* part) {
    int c = getc(in);
    while (c != EOF && kit::isBlank(static_cast<char>(c))) {
        c = getc(in);
    }
    bool negative = false;
    if (c == '+' || c == '-') {
        negative = c == '-';
        c = getc(in);
    }
    // EOF right after a sign also returns EOF, and the sign is lost.
    if (c == EOF) {
        return EOF;
    }
    if (c < '0' || c > '9') {
        // A non-digit is pushed back for the caller, which is told that no part was read.
        ungetc(c, in);
        return 0;
    }
    uint32_t value = 0;
    for (; c >= '0' && c <= '9'; c = getc(in)) {
        value = value * 10 + static_cast<uint32_t>(c - '0');
        if (value > kPartTooLarge) {
            value = kPartTooLarge + 1; // stays above the limit however many digits follow
        }
    }
    if (c != EOF) {
        ungetc(c, in);
    }
    *part = static_cast<uint16_t>((negative && value != 0) || value > kPartTooLarge ? kPartTooLarge
                                                                                    : value);
    return 1;
}

} // namespace

int readTypedAddress(FILE* in, uint16_t parts[4]) {
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            // The character after a part must be a dot. Anything else is pushed back and the parts
            // read so far are counted, so "10.0.0" followed by a newline returns 3.
            const int c = getc(in);
            if (c != '.') {
                if (c != EOF) {
                    ungetc(c, in);
                }
                return i;
            }
        }
        const int read = readAddressPart(in, &parts[i]);
        // EOF is returned only on the first part. Later on, the count of parts read is returned
        // instead.
        if (read == EOF && i == 0) {
            return EOF;
        }
        if (read != 1) {
            return i;
        }
    }
    return 4;
}

bool typedAddressAccepted(const uint16_t parts[4], uint8_t address[4]) {
    uint8_t bytes[4];
    for (int i = 0; i < 4; ++i) {
        // Any part above 255 causes a refusal. `address` is written only when every check passes.
        if (parts[i] > 255) {
            return false;
        }
        bytes[i] = static_cast<uint8_t>(parts[i]);
    }
    // The menu holds every address item, its netmask too, to the address rule alone.
    if (addressSettingRefusal(bytes, false) != nullptr) {
        return false;
    }
    std::memcpy(address, bytes, sizeof bytes);
    return true;
}

std::string dottedIpv4(uint32_t value) {
    char text[16];
    // The highest byte comes first, so 0x0A000001 prints as 10.0.0.1. Here >> binds tighter than
    // &, so each part is shifted and then masked.
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", value >> 24, value >> 16 & 0xFF,
                  value >> 8 & 0xFF, value & 0xFF);
    return text;
}

std::string dottedIpv4(const uint8_t address[4]) {
    return dottedIpv4(ipv4Value(address));
}
