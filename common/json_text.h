// JSON strings from arbitrary bytes: what a board or a file name holds need not be text, yet the
// document must stay valid JSON. Valid UTF-8 is kept; each maximal ill-formed subpart becomes one
// U+FFFD (the Unicode Standard's recommended practice), so `isValidUtf8` tells a caller when the
// exact bytes must be carried beside the text as well.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/text.h"

namespace kit {

// The length of the well-formed UTF-8 sequence at `bytes[0]`, or, when there is none, the length
// of its maximal ill-formed subpart (at least 1) as a negative number.
inline int utf8SequenceAt(const uint8_t* bytes, size_t count) {
    const uint8_t lead = bytes[0];
    if (lead < 0x80) {
        return 1;
    }
    int length = 0;
    uint8_t low = 0x80;
    uint8_t high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return -1;
    }
    for (int i = 1; i < length; ++i) {
        if (static_cast<size_t>(i) >= count || bytes[i] < low || bytes[i] > high) {
            return -i;
        }
        low = 0x80;
        high = 0xBF;
    }
    return length;
}

inline bool isValidUtf8(const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count;) {
        const int step = utf8SequenceAt(bytes + i, count - i);
        if (step < 0) {
            return false;
        }
        i += static_cast<size_t>(step);
    }
    return true;
}

// Appends `bytes` as a quoted JSON string. Control characters and DEL are escaped, so the text
// is also safe to show on a terminal.
inline void appendJsonString(std::string& out, const uint8_t* bytes, size_t count) {
    out += '"';
    for (size_t i = 0; i < count;) {
        const uint8_t c = bytes[i];
        if (c >= 0x80) {
            const int step = utf8SequenceAt(bytes + i, count - i);
            if (step > 0) {
                out.append(reinterpret_cast<const char*>(bytes + i), static_cast<size_t>(step));
                i += static_cast<size_t>(step);
            } else {
                out += "\xEF\xBF\xBD";
                i += static_cast<size_t>(-step);
            }
            continue;
        }
        ++i;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20 || c == 0x7F) {
                out += "\\u00";
                out += kLowerHexDigits[c >> 4];
                out += kLowerHexDigits[c & 0x0F];
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
}

inline void appendJsonString(std::string& out, const std::string& text) {
    appendJsonString(out, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// Appends `bytes` as lowercase hexadecimal, two digits a byte.
inline void appendHex(std::string& out, const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        out += kLowerHexDigits[bytes[i] >> 4];
        out += kLowerHexDigits[bytes[i] & 0x0F];
    }
}

} // namespace kit
