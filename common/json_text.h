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
