#include "carvimg/carvimg.h"

#include <cstring>
#include <string>
#include <vector>

#include "carvimg/file_platform.h"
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

void printHelp(FILE* messages) {
    printUsage(messages);
    fputs("\n"
          "Cuts the driver image out of a full memory image of a board: copies every byte\n"
          "from logical address 0xE000 of page xpc (hexadecimal), that is from physical\n"
          "address xpc * 4096 + 0xE000, to the end of filename.bin into newfilename.bin,\n"
          "the file that drvlens reads. An existing newfilename.bin is replaced only when\n"
          "the whole copy succeeded.\n"
          "\n"
          "See the manual page: man carvimg\n",
          messages);
}

// The output while it is written: a temporary file beside a regular output, or the output itself.
struct OutputFile {
    FILE* stream = nullptr;
    std::string path;     // the file a finished copy replaces
    std::string tempPath; // empty when the output is written directly
};

bool openOutput(const char* path, OutputFile& output) {
    OutputTarget target = findOutputTarget(path);
    if (target.kind == OutputKind::Replaceable) {
        output.stream = createTempBeside(target, output.tempPath);
        if (output.stream != nullptr) {
            output.path = target.path;
            removeOnSignal(output.tempPath.c_str());
            return true;
        }
        // A new output cannot be made where no temporary file can. An existing one in a folder
        // that takes no new file is still written in place, as before, without that protection.
        if (!target.exists) {
            return false;
        }
    }
    output.stream = fopen(path, "wb");
    return output.stream != nullptr;
}

void removeTempFile(OutputFile& output) {
    remove(output.tempPath.c_str());
    removeOnSignal(nullptr);
    output.tempPath.clear();
}

// Closes the output after a full copy. A temporary file replaces the output only once all of it
// was written and closed; on any failure it is removed and the output keeps its old contents.
bool finishOutput(OutputFile& output) {
    // Closing flushes what the stream still holds; a full disk may only show up here.
    bool written = fclose(output.stream) == 0;
    output.stream = nullptr;
    if (output.tempPath.empty()) {
        return written;
    }
    if (written && replaceFile(output.tempPath, output.path)) {
        removeOnSignal(nullptr);
        output.tempPath.clear();
        return true;
    }
    removeTempFile(output);
    return false;
}

void abandonOutput(OutputFile& output) {
    fclose(output.stream);
    output.stream = nullptr;
    if (!output.tempPath.empty()) {
        removeTempFile(output);
    }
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

int carveImage(FILE* input, uint8_t page, const char* outputPath, FILE* messages) {
    OutputFile output;
    if (!openOutput(outputPath, output)) {
        fprintf(messages, "File open failed\n");
        return kExitOpenFailed;
    }
    std::vector<uint8_t> buffer(kCopyBlockBytes);
    CopyStatus status = skipTo(input, imageStartInMemory(page), buffer.data(), buffer.size());
    if (status == CopyStatus::Ok) {
        status = copyToEnd(input, output.stream, buffer.data(), buffer.size());
    }
    if (status != CopyStatus::Ok) {
        abandonOutput(output);
    } else if (!finishOutput(output)) {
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

int runCarvimg(int argc, const char* const* argv, FILE* messages) {
    // Only as the first argument: a file of that name is still reached as ./--help.
    if (argc >= 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        printHelp(messages);
        return kExitOk;
    }
    if (argc >= 2 && strcmp(argv[1], "--version") == 0) {
        fprintf(messages, "carvimg %s\n", KIT_VERSION);
        return kExitOk;
    }
    uint8_t page = 0;
    if (argc < 4 || !parsePageArgument(argv[2], &page)) {
        printUsage(messages);
        return kExitUsage;
    }
    // The input is opened first: a mistyped input path must not touch an existing output file.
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
    int exitCode = carveImage(input, page, argv[3], messages);
    fclose(input);
    return exitCode;
}
