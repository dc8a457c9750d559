// Reading a fuzz input as a row of fields: each field a length byte and that many bytes (what is
// left when the input runs short).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

inline std::string takeLengthPrefixed(const uint8_t*& data, size_t& size) {
    if (size == 0)
        return {};
    size_t n = data[0];
    ++data;
    --size;
    if (n > size)
        n = size;
    std::string bytes(reinterpret_cast<const char*>(data), n);
    data += n;
    size -= n;
    return bytes;
}
