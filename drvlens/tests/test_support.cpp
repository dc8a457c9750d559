/*
 * Builds little-endian driver images in memory for the tests and runs the built program. header,
 * driver and place all write into one growing byte vector and return the builder, so calls chain;
 * driver puts record k right after the table header, and place copies code to any offset.
 * ladderImage and benchImage assemble their larger images from these three calls. On Windows the
 * program's captured output is turned back into LF text before comparison.
 */
#include "test_support.h"

#include <cstring>
#include <fstream>
#include <sstream>

#include "testsupport/temp_folder.h"

// Six bytes at offset 0, each value low byte first: version, driver count, table page.
ImageBuilder& ImageBuilder::header(uint16_t version, uint16_t driverCount, uint16_t tableXpc) {
    return place(0, {static_cast<uint8_t>(version), static_cast<uint8_t>(version >> 8),
                     static_cast<uint8_t>(driverCount), static_cast<uint8_t>(driverCount >> 8),
                     static_cast<uint8_t>(tableXpc), static_cast<uint8_t>(tableXpc >> 8)});
}

// The record is device type, version, compiled base xpc and then the entry points, each two bytes
// low first; the entry list is padded with zeros up to kEntryPointCount and cut off beyond it, and
// a zero entry point stands for an unused one.
ImageBuilder& ImageBuilder::driver(int k, uint16_t deviceType, uint16_t driverVersion,
                                   uint16_t compiledBaseXpc,
                                   std::initializer_list<uint16_t> entryPoints) {
    std::vector<uint16_t> fields = {deviceType, driverVersion, compiledBaseXpc};
    fields.insert(fields.end(), entryPoints.begin(), entryPoints.end());
    fields.resize(3 + kEntryPointCount, 0);
    std::vector<uint8_t> record;
    for (uint16_t field : fields) {
        record.push_back(static_cast<uint8_t>(field));
        record.push_back(static_cast<uint8_t>(field >> 8));
    }
    return place(kTableHeaderBytes + k * kDriverRecordBytes, record);
}

// Only ever grows the image: bytes already there are overwritten, and fill only covers new room
// between the old end and offset.
ImageBuilder& ImageBuilder::place(size_t offset, std::vector<uint8_t> code, uint8_t fill) {
    if (bytes.size() < offset + code.size()) {
        bytes.resize(offset + code.size(), fill);
    }
    std::memcpy(bytes.data() + offset, code.data(), code.size());
    return *this;
}

// Driver 0 enters at 0xE0A6, right behind the table, and every other driver at 0xE000 of its own
// window; driver k's page 0x10 + 2k puts that window at file offset 0x2000 * k.
std::vector<uint8_t> ladderImage(size_t fileSize, int drivers, int rungs) {
    constexpr uint16_t kTablePage = 0x10;
    constexpr uint16_t kFirstTarget = kWindowBase + kTableReadBytes;
    constexpr uint16_t kRungStep = 3;
    ImageBuilder builder;
    builder.header(1, static_cast<uint16_t>(drivers), kTablePage);
    for (int k = 0; k < drivers; ++k) {
        uint16_t entry = k == 0 ? kFirstTarget : kWindowBase;
        builder.driver(k, 1, 0x0312, static_cast<uint16_t>(kTablePage + 2 * k), {entry});
    }
    // Placing the final RET first gives the file its full size before the rungs are written into
    // the zeros.
    builder.place(fileSize - 1, {kOpRet});
    // The rungs fill the 3 * rungs bytes just before the RET, so fileSize must exceed 3 * rungs;
    // with 400 bytes and 7 rungs they start at offset 378.
    size_t rungsAt = fileSize - 1 - 3 * static_cast<size_t>(rungs);
    for (int i = 0; i < rungs; ++i) {
        uint16_t target = static_cast<uint16_t>(kFirstTarget + kRungStep * i);
        builder.place(rungsAt + 3 * i,
                      {kOpCall, static_cast<uint8_t>(target), static_cast<uint8_t>(target >> 8)});
    }
    return builder.bytes;
}

std::vector<uint8_t> benchImage(BenchImage kind) {
    constexpr size_t kImageBytes = 0x10000;
    constexpr size_t kWindowBytes = 0x2000;
    ImageBuilder builder;
    // One zero byte at the last offset sizes the image to 64 KiB at once.
    builder.header(1, kMaxDriverRecords, 0x10).place(kImageBytes - 1, {0});
    for (int k = 0; k < kMaxDriverRecords; ++k) {
        // Driver k's code starts at the start of its window, or behind the table.
        size_t base = kWindowBytes * k;
        // Driver 0's window also holds the table, so its code starts kTableReadBytes in and cannot
        // overwrite it.
        size_t first = k == 0 ? kTableReadBytes : 0;
        auto entry = static_cast<uint16_t>(kWindowBase + first);
        auto page = static_cast<uint16_t>(0x10 + 2 * k);
        if (kind == BenchImage::CallChains) {
            // Each function takes 7 bytes and one byte is kept for the closing RET: a window
            // starting at 0 holds (8192 - 1) / 7 = 1170 functions, driver 0's (8192 - 166 - 1) / 7
            // = 1146.
            size_t count = (kWindowBytes - first - 1) / 7;
            for (size_t i = 0; i < count; ++i) {
                auto next = static_cast<uint16_t>(entry + 7 * (i + 1));
                auto low = static_cast<uint8_t>(next);
                auto high = static_cast<uint8_t>(next >> 8);
                builder.place(base + first + 7 * i,
                              {kOpCall, low, high, kOpCall, low, high, kOpRet});
            }
            builder.place(base + first + 7 * count, {kOpRet});
            builder.driver(k, 1, 0x0312, page, {entry});
        } else {
            builder.place(base + first, {kOpLretPrefix, kOpLretSuffix});
            // Filler between the two LRETs; no scan reads it as code, since both functions end at
            // their LRET.
            for (size_t at = first + 2; at < kWindowBytes - 2; ++at) {
                builder.bytes[base + at] = static_cast<uint8_t>(at * 7);
            }
            builder.place(base + kWindowBytes - 2, {kOpLretPrefix, kOpLretSuffix});
            // The seventh entry point 0xFFFE is the LRET in the window's last two bytes, 0xE000 +
            // 0x1FFE.
            builder.driver(k, 1, 0x0312, page, {entry, 0, 0, 0, 0, 0, 0xFFFE});
        }
    }
    return builder.bytes;
}

std::string writeTempFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    return testsupport::programTempFolder().write(name, bytes);
}

#ifdef _WIN32

namespace {

// The program writes text-mode standard output: every line ends in CR LF. Gives the text with
// LF line ends, and marks any line end that is not CR LF so that comparisons show it.
std::string fromCrlfText(const std::string& raw) {
    // A CR is dropped only when an LF follows it, and a lone CR is kept; "a\r\nb\n" becomes
    // "a\nb<LF without CR>\n".
    std::string text;
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') {
            continue;
        }
        if (raw[i] == '\n' && (i == 0 || raw[i - 1] != '\r')) {
            text += "<LF without CR>";
        }
        text += raw[i];
    }
    return text;
}

} // namespace

#endif

RunResult runDrvlensBinary(const std::vector<std::string>& args, unsigned timeLimitSeconds,
                           size_t addressSpaceBytes) {
    // The program gets no standard input; the limit goes to runProgram in milliseconds.
    RunResult result = testsupport::runProgram(
        DRVLENS_BIN, args, "", static_cast<int>(timeLimitSeconds * 1000), addressSpaceBytes);
#ifdef _WIN32
    result.out = fromCrlfText(result.out);
#endif
    return result;
}

// Read in binary mode, so line ends reach the caller as the file holds them.
std::string readTextFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}
