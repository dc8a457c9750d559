/*
 * Finds the stretches between scanned functions and prints them with their bytes. findGaps fills a
 * gap table from the function table, walking it in key order. dumpGaps then takes each gap's bytes
 * through gapBytesInFile, clipped to the file, and writes them through writeHexLines.
 */
#include "gaps.h"

#include <algorithm>
#include <cstring>

#include "common/text.h"

void findGaps(const AddressTable& functions, AddressTable& gaps) {
    auto it = functions.begin();
    if (it == functions.end()) {
        return;
    }
    // Kept in 32 bits so that an end at 0x10000 stays past every start; for example, start 0xFFF0
    // with length 0x10 gives 0x10000, not 0.
    uint32_t previousEnd = it->first + it->second; // no 16-bit wrap
    for (++it; it != functions.end(); ++it) {
        // Only a strictly positive distance makes a gap, so touching or overlapping functions add
        // none.
        if (it->first > previousEnd) {
            gaps.emplace(static_cast<uint16_t>(previousEnd),
                         static_cast<uint16_t>(it->first - previousEnd));
        }
        previousEnd = it->first + it->second;
    }
}

namespace {

constexpr char kIndent[] = "     ";
constexpr size_t kIndentLength = sizeof kIndent - 1;

// Writes "     " and then each byte as "xx ", with "\n     " after every 16th byte and a closing
// "\n" unless the last line was just ended that way. Formatted by hand: gaps can fill an image.
void writeHexLines(const uint8_t* bytes, size_t count, FILE* out) {
    char buffer[4096];
    size_t used = 0;
    std::memcpy(buffer, kIndent, kIndentLength);
    used = kIndentLength;
    for (size_t i = 0; i < count; ++i) {
        // Flushes while room remains for one byte's three characters plus the newline and indent
        // that may follow it, which is 9 characters.
        if (sizeof buffer - used < 3 + 1 + kIndentLength) {
            std::fwrite(buffer, 1, used, out);
            used = 0;
        }
        buffer[used++] = kit::kLowerHexDigits[bytes[i] >> 4];
        buffer[used++] = kit::kLowerHexDigits[bytes[i] & 0x0f];
        buffer[used++] = ' ';
        if ((i + 1) % 16 == 0) {
            buffer[used++] = '\n';
            std::memcpy(buffer + used, kIndent, kIndentLength);
            used += kIndentLength;
        }
    }
    // A count that is a nonzero multiple of 16 has already had its line ended by the loop.
    if (count % 16 != 0 || count == 0) {
        buffer[used++] = '\n';
    }
    std::fwrite(buffer, 1, used, out);
}

} // namespace

std::span<const uint8_t> gapBytesInFile(const ImageFile& image, int pageDelta, uint16_t start,
                                        uint16_t length) {
    // The offset comes from 16-bit arithmetic, so a gap that starts past the file's end yields an
    // empty span.
    size_t offset = imageOffset(pageDelta, start);
    if (offset >= image.bytes.size()) {
        return {};
    }
    return {image.bytes.data() + offset, std::min<size_t>(length, image.bytes.size() - offset)};
}

void dumpGaps(const AddressTable& gaps, const ImageFile& image, int pageDelta, FILE* out) {
    for (const auto& [start, length] : gaps) {
        std::fprintf(out, "\n     Gap from %04x to %04x (%d bytes)\n", start,
                     static_cast<uint16_t>(start + length), length);
        std::span<const uint8_t> bytes = gapBytesInFile(image, pageDelta, start, length);
        writeHexLines(bytes.data(), bytes.size(), out);
    }
}
