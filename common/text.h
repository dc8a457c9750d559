// Character helpers shared by the kit's programs: hexadecimal digits and blanks, in the C locale
// whatever the user's locale is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kit {

inline constexpr char kLowerHexDigits[] = "0123456789abcdef";

// The value of a hexadecimal digit of either case, or -1.
inline int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

inline bool isHexDigit(char c) {
    return hexDigitValue(c) >= 0;
}

// The white space that the C library's number and field readers skip.
inline bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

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

// A code point that reorders or hides the text around it on a terminal: the C1 controls
// (U+0080 to U+009F) and the bidirectional marks, embeddings, overrides and isolates.
inline bool isHiddenControl(uint32_t codePoint) {
    return (codePoint >= 0x80 && codePoint <= 0x9F) || codePoint == 0x061C ||
           codePoint == 0x200E || codePoint == 0x200F ||
           (codePoint >= 0x202A && codePoint <= 0x202E) ||
           (codePoint >= 0x2066 && codePoint <= 0x2069);
}

// The code point of a well-formed UTF-8 sequence of `length` bytes.
inline uint32_t utf8CodePoint(const uint8_t* bytes, int length) {
    uint32_t value = length == 1 ? bytes[0] : bytes[0] & (0x7Fu >> length);
    for (int i = 1; i < length; ++i) {
        value = value << 6 | (bytes[i] & 0x3Fu);
    }
    return value;
}

// Appends `bytes` so that no byte from the network can drive the terminal or pass for other text:
// control characters (0x00 to 0x1F, 0x7F) and bytes that are not UTF-8 as \xNN, C1 and
// bidirectional controls as \uNNNN, a backslash as \\. Other text is unchanged.
inline void appendVisible(std::string& out, const char* text, size_t count) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    const auto escapeByte = [&out](uint8_t c) {
        out += "\\x";
        out += kLowerHexDigits[c >> 4];
        out += kLowerHexDigits[c & 0x0F];
    };
    for (size_t i = 0; i < count;) {
        const uint8_t c = bytes[i];
        if (c < 0x20 || c == 0x7F) {
            escapeByte(c);
            ++i;
            continue;
        }
        if (c == '\\') {
            out += "\\\\";
            ++i;
            continue;
        }
        const int step = utf8SequenceAt(bytes + i, count - i);
        if (step < 0) {
            for (int k = 0; k < -step; ++k) {
                escapeByte(bytes[i + static_cast<size_t>(k)]);
            }
            i += static_cast<size_t>(-step);
            continue;
        }
        const uint32_t codePoint = utf8CodePoint(bytes + i, step);
        if (isHiddenControl(codePoint)) {
            out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4) {
                out += kLowerHexDigits[codePoint >> shift & 0x0F];
            }
        } else {
            out.append(text + i, static_cast<size_t>(step));
        }
        i += static_cast<size_t>(step);
    }
}

// `bytes` as appendVisible writes them.
inline std::string visible(std::string_view bytes) {
    std::string out;
    appendVisible(out, bytes.data(), bytes.size());
    return out;
}

} // namespace kit
