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

// Appends `bytes`, with each control character (0x00 to 0x1F and 0x7F) written as \xNN, so that
// bytes from the network cannot drive the terminal. Text without control characters is unchanged.
inline void appendVisible(std::string& out, const char* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x20 || c == 0x7F) {
            out += "\\x";
            out += kLowerHexDigits[c >> 4];
            out += kLowerHexDigits[c & 0x0F];
        } else {
            out += bytes[i];
        }
    }
}

// `bytes` as appendVisible writes them.
inline std::string visible(std::string_view bytes) {
    std::string out;
    appendVisible(out, bytes.data(), bytes.size());
    return out;
}

} // namespace kit
