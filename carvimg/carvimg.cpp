#include "carvimg/carvimg.h"

#include <algorithm>
#include <cinttypes>
#include <string>
#include <vector>

#include "carvimg/file_platform.h"
#include "common/text.h"
#include "drvlens/driver_image.h"

namespace {

// Large blocks keep the copy of a memory image of hundreds of MiB close to the speed of the disk.
constexpr size_t kCopyBlockBytes = 1 << 20;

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

// The size of an input read to its end: where its end lies, or for an input that cannot be
// positioned, how far the skip before the copy got.
uint64_t inputSize(FILE* input, uint32_t reached) {
    if (fseek(input, 0, SEEK_END) == 0) {
        long end = ftell(input);
        if (end >= 0) {
            return static_cast<uint64_t>(end);
        }
    }
    return reached;
}

// The copy of a page at or past the end of the input is empty, as it always was; the user is told
// which pages would have given a driver image.
void warnPagePastEnd(FILE* warnings, uint8_t page, uint64_t size) {
    fprintf(warnings,
            "carvimg: warning: the driver image of page %X would start at 0x%" PRIX32
            ", at or past the end of the input (%" PRIu64 " bytes); ",
            page, imageStartInMemory(page), size);
    if (size <= imageStartInMemory(0)) {
        fprintf(warnings, "no page's driver image starts inside it; the output is empty\n");
        return;
    }
    uint64_t highest = (size - 1 - imageStartInMemory(0)) / kPageSize;
    fprintf(warnings,
            "the highest page whose driver image starts inside it is %" PRIX64
            "; the output is empty\n",
            std::min<uint64_t>(highest, UINT8_MAX));
}

} // namespace

bool parsePageArgument(const char* text, uint8_t* page) {
    const char* p = text;
    while (kit::isBlank(*p)) {
        ++p;
    }
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    // "0x" with no digit behind it still reads as the number 0 followed by ignored text.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && kit::hexDigitValue(p[2]) >= 0) {
        p += 2;
    }
    if (kit::hexDigitValue(*p) < 0) {
        return false;
    }
    // Only the low 8 bits survive, so reducing after every digit gives the same page for any
    // number of digits without overflow.
    uint8_t value = 0;
    for (; kit::hexDigitValue(*p) >= 0; ++p) {
        value = static_cast<uint8_t>(value * 16 + kit::hexDigitValue(*p));
    }
    *page = negative ? static_cast<uint8_t>(-value) : value;
    return true;
}

CopyStatus skipTo(FILE* input, uint32_t offset, uint8_t* buffer, size_t bufferSize,
                  uint32_t* reached) {
    uint32_t ignored = 0;
    uint32_t& position = reached != nullptr ? *reached : ignored;
    position = offset;
    // The offset is at most 0x10D000, so a long holds it on every platform.
    if (fseek(input, static_cast<long>(offset), SEEK_SET) == 0) {
        return CopyStatus::Ok;
    }
    clearerr(input);
    position = 0;
    while (position < offset) {
        uint32_t remaining = offset - position;
        size_t want = remaining < bufferSize ? remaining : bufferSize;
        size_t got = fread(buffer, 1, want, input);
        position += static_cast<uint32_t>(got);
        if (got < want) {
            return ferror(input) ? CopyStatus::ReadFailed : CopyStatus::Ok;
        }
    }
    return CopyStatus::Ok;
}

CopyStatus copyToEnd(FILE* input, FILE* output, uint8_t* buffer, size_t bufferSize,
                     uint64_t* copied) {
    uint64_t ignored = 0;
    uint64_t& total = copied != nullptr ? *copied : ignored;
    total = 0;
    for (;;) {
        size_t got = fread(buffer, 1, bufferSize, input);
        total += got;
        if (got > 0 && fwrite(buffer, 1, got, output) != got) {
            return CopyStatus::WriteFailed;
        }
        if (got < bufferSize) {
            return ferror(input) ? CopyStatus::ReadFailed : CopyStatus::Ok;
        }
    }
}

int carveImage(FILE* input, uint8_t page, const char* outputPath, FILE* messages, FILE* warnings) {
    OutputFile output;
    if (!openOutput(outputPath, output)) {
        fprintf(messages, "File open failed\n");
        return carvimg::kExitOpenFailed;
    }
    std::vector<uint8_t> buffer(kCopyBlockBytes);
    uint32_t reached = 0;
    uint64_t copied = 0;
    CopyStatus status =
        skipTo(input, imageStartInMemory(page), buffer.data(), buffer.size(), &reached);
    if (status == CopyStatus::Ok) {
        status = copyToEnd(input, output.stream, buffer.data(), buffer.size(), &copied);
    }
    if (status != CopyStatus::Ok) {
        abandonOutput(output);
    } else if (!finishOutput(output)) {
        status = CopyStatus::WriteFailed;
    }

    switch (status) {
    case CopyStatus::Ok:
        // Only once the output is closed: nothing of the warning can end up in it.
        if (copied == 0) {
            warnPagePastEnd(warnings, page, inputSize(input, reached));
        }
        return carvimg::kExitSuccess;
    case CopyStatus::ReadFailed:
        fprintf(messages, "File read failed\n");
        return carvimg::kExitCopyFailed;
    case CopyStatus::WriteFailed:
        fprintf(messages, "File write failed\n");
        return carvimg::kExitCopyFailed;
    }
    return carvimg::kExitCopyFailed;
}

int carveFile(const char* inputPath, uint8_t page, const char* outputPath, FILE* messages,
              FILE* warnings) {
    // The input is opened first: a mistyped input path must not touch an existing output file.
    FILE* input = fopen(inputPath, "rb");
    if (input == nullptr) {
        fprintf(messages, "File open failed\n");
        return carvimg::kExitOpenFailed;
    }
    // Writing the driver image over the memory image it is cut from would lose the memory image.
    if (isSameFile(input, outputPath)) {
        fclose(input);
        fprintf(messages, "File open failed\n");
        return carvimg::kExitOpenFailed;
    }
    int exitCode = carveImage(input, page, outputPath, messages, warnings);
    fclose(input);
    return exitCode;
}
