#include "carvimg/carvimg.h"

#include <vector>

#include "drvlens/driver_image.h"

namespace {

// Large blocks keep the copy of a memory image of hundreds of MiB close to the speed of the disk.
constexpr size_t kCopyBlockBytes = 1 << 20;

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int hexDigitValue(char c) {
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

void printUsage(FILE* messages) {
    fprintf(messages, "Usage: carvimg filename.bin xpc newfilename.bin\n");
}

} // namespace

bool parsePageArgument(const char* text, uint8_t* page) {
    const char* p = text;
    while (isBlank(*p)) {
        ++p;
    }
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    // "0x" with no digit behind it still reads as the number 0 followed by ignored text.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && hexDigitValue(p[2]) >= 0) {
        p += 2;
    }
    if (hexDigitValue(*p) < 0) {
        return false;
    }
    // Only the low 8 bits survive, so reducing after every digit gives the same page for any
    // number of digits without overflow.
    uint8_t value = 0;
    for (; hexDigitValue(*p) >= 0; ++p) {
        value = static_cast<uint8_t>(value * 16 + hexDigitValue(*p));
    }
    *page = negative ? static_cast<uint8_t>(-value) : value;
    return true;
}

CopyStatus skipTo(FILE* input, uint32_t offset, uint8_t* buffer, size_t bufferSize) {
    // The offset is at most 0x10D000, so a long holds it on every platform.
    if (fseek(input, static_cast<long>(offset), SEEK_SET) == 0) {
        return CopyStatus::Ok;
    }
    clearerr(input);
    uint32_t remaining = offset;
    while (remaining > 0) {
        size_t want = remaining < bufferSize ? remaining : bufferSize;
        size_t got = fread(buffer, 1, want, input);
        remaining -= static_cast<uint32_t>(got);
        if (got < want) {
            return ferror(input) ? CopyStatus::ReadFailed : CopyStatus::Ok;
        }
    }
    return CopyStatus::Ok;
}

CopyStatus copyToEnd(FILE* input, FILE* output, uint8_t* buffer, size_t bufferSize) {
    for (;;) {
        size_t got = fread(buffer, 1, bufferSize, input);
        if (got > 0 && fwrite(buffer, 1, got, output) != got) {
            return CopyStatus::WriteFailed;
        }
        if (got < bufferSize) {
            return ferror(input) ? CopyStatus::ReadFailed : CopyStatus::Ok;
        }
    }
}

int runCarvimg(int argc, const char* const* argv, FILE* messages) {
    uint8_t page = 0;
    if (argc < 4 || !parsePageArgument(argv[2], &page)) {
        printUsage(messages);
        return kExitUsage;
    }
    // The input is opened first: a mistyped input path must not empty an existing output file.
    FILE* input = fopen(argv[1], "rb");
    if (input == nullptr) {
        fprintf(messages, "File open failed\n");
        return kExitOpenFailed;
    }
    // Writing the driver image over the memory image it is cut from would lose the memory image.
    if (isSameFile(input, argv[3])) {
        fclose(input);
        fprintf(messages, "File open failed\n");
        return kExitOpenFailed;
    }
    FILE* output = fopen(argv[3], "wb");
    if (output == nullptr) {
        fclose(input);
        fprintf(messages, "File open failed\n");
        return kExitOpenFailed;
    }

    std::vector<uint8_t> buffer(kCopyBlockBytes);
    CopyStatus status = skipTo(input, imageStartInMemory(page), buffer.data(), buffer.size());
    if (status == CopyStatus::Ok) {
        status = copyToEnd(input, output, buffer.data(), buffer.size());
    }
    fclose(input);
    // Closing flushes what the stream still holds; a full disk may only show up here.
    if (fclose(output) != 0 && status == CopyStatus::Ok) {
        status = CopyStatus::WriteFailed;
    }

    switch (status) {
    case CopyStatus::Ok:
        return kExitOk;
    case CopyStatus::ReadFailed:
        fprintf(messages, "File read failed\n");
        return kExitCopyFailed;
    case CopyStatus::WriteFailed:
        fprintf(messages, "File write failed\n");
        return kExitCopyFailed;
    }
    return kExitCopyFailed;
}
