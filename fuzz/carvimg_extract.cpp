// carvimg: the page argument reader on arbitrary text, then the copy of a memory image from the
// offset that page gives. Input: the page argument, a NUL byte, one control byte, then the memory
// image's bytes. The memory image is a stream in memory whose length puts the offset anywhere
// near its end; it can be positioned, or not (like a pipe), and the copy block size varies so
// every block boundary is met.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "carvimg/carvimg.h"
#include "drvlens/driver_image.h"

namespace {

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The page by the C library's own hexadecimal reading where it cannot overflow, else by the last
// two significant digits (the low 8 bits). Nothing read gives -1.
int expectedPage(const std::string& text) {
    const char* p = text.c_str();
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r') {
        ++p;
    }
    bool negative = *p == '-';
    const char* digits = (*p == '-' || *p == '+') ? p + 1 : p;
    if (digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X') && isHexDigit(digits[2])) {
        digits += 2;
    }
    size_t count = 0;
    while (isHexDigit(digits[count])) {
        ++count;
    }
    if (count == 0) {
        return -1;
    }
    if (count <= 15) {
        char* end = nullptr;
        unsigned long value = std::strtoul(text.c_str(), &end, 16);
        return static_cast<uint8_t>(value);
    }
    unsigned value =
        static_cast<unsigned>(std::stoul(std::string(digits + count - 2, 2), nullptr, 16));
    return static_cast<uint8_t>(negative ? 0u - value : value);
}

// A memory image of `length` bytes, byte N being pattern[N % pattern size] (zero without a
// pattern): large offsets need no large buffers.
struct VirtualImage {
    const uint8_t* pattern;
    size_t patternSize;
    uint64_t length;
    uint64_t position;
};

uint8_t byteAt(const VirtualImage& image, uint64_t at) {
    return image.patternSize == 0 ? 0 : image.pattern[at % image.patternSize];
}

ssize_t readImage(void* cookie, char* buffer, size_t size) {
    VirtualImage& image = *static_cast<VirtualImage*>(cookie);
    size_t count = 0;
    while (count < size && image.position < image.length) {
        uint64_t left = std::min<uint64_t>(size - count, image.length - image.position);
        if (image.patternSize == 0) {
            std::memset(buffer + count, 0, left);
        } else {
            size_t within = image.position % image.patternSize;
            left = std::min<uint64_t>(left, image.patternSize - within);
            std::memcpy(buffer + count, image.pattern + within, left);
        }
        count += left;
        image.position += left;
    }
    return static_cast<ssize_t>(count);
}

int seekImage(void* cookie, off64_t* offset, int whence) {
    VirtualImage& image = *static_cast<VirtualImage*>(cookie);
    int64_t base = whence == SEEK_SET   ? 0
                   : whence == SEEK_CUR ? static_cast<int64_t>(image.position)
                                        : static_cast<int64_t>(image.length);
    int64_t target = base + *offset;
    if (target < 0) {
        errno = EINVAL;
        return -1;
    }
    image.position = static_cast<uint64_t>(target);
    *offset = target;
    return 0;
}

int closeImage(void*) {
    return 0;
}

void fail(const char* what, const std::string& argument) {
    std::fprintf(stderr, "%s (page argument \"%s\")\n", what, argument.c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    size_t argumentLength = nul != nullptr ? static_cast<size_t>(nul - data) : size;
    std::string argument(reinterpret_cast<const char*>(data), argumentLength);

    uint8_t page = 0xA5;
    bool read = parsePageArgument(argument.c_str(), &page);
    int expected = expectedPage(argument);
    if (read != (expected >= 0) || (read && page != expected)) {
        fail("page argument read wrongly", argument);
    }
    if (!read || nul == nullptr || size - argumentLength < 2) {
        return 0;
    }

    // Control byte: bit 7 = the input cannot be positioned; bits 0-6 pick where the image ends
    // around the offset and the copy block size.
    uint8_t control = data[argumentLength + 1];
    const uint8_t* pattern = data + argumentLength + 2;
    size_t patternSize = size - argumentLength - 2;
    uint64_t offset = imageStartInMemory(page);
    int64_t around = static_cast<int64_t>(control & 0x3f) - 16 + static_cast<int64_t>(patternSize);
    VirtualImage image{
        pattern, patternSize,
        static_cast<uint64_t>(std::max<int64_t>(0, static_cast<int64_t>(offset) + around)), 0};
    bool seekable = (control & 0x80) == 0;
    cookie_io_functions_t functions{readImage, nullptr, seekable ? seekImage : nullptr, closeImage};
    FILE* input = fopencookie(&image, "rb", functions);
    char* copied = nullptr;
    size_t copiedSize = 0;
    FILE* output = open_memstream(&copied, &copiedSize);
    if (input == nullptr || output == nullptr) {
        std::abort();
    }
    // The skip over an input that cannot be positioned reads a megabyte: large blocks for it.
    std::vector<uint8_t> skipBuffer(seekable ? 1 + patternSize % 7 : 65536);
    std::vector<uint8_t> copyBuffer(1 + ((control >> 6) & 1) * 4096 + (patternSize % 7));
    CopyStatus status =
        skipTo(input, static_cast<uint32_t>(offset), skipBuffer.data(), skipBuffer.size());
    if (status == CopyStatus::Ok) {
        status = copyToEnd(input, output, copyBuffer.data(), copyBuffer.size());
    }
    std::fclose(input);
    std::fclose(output);

    if (status != CopyStatus::Ok) {
        fail("copy failed", argument);
    }
    uint64_t expectedSize = image.length > offset ? image.length - offset : 0;
    if (copiedSize != expectedSize) {
        fail("copy has the wrong length", argument);
    }
    for (size_t k = 0; k < copiedSize; ++k) {
        if (static_cast<uint8_t>(copied[k]) != byteAt(image, offset + k)) {
            fail("copy has a wrong byte", argument);
        }
    }
    std::free(copied);
    return 0;
}
