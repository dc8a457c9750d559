// drvlens scanner: the address tables the scanner builds for each driver of an image against a
// plain re-scan that follows every call wherever it is met, with no bookkeeping. Images whose calls
// form a cycle, or whose re-scan takes too much work, are skipped: the plain re-scan never ends on
// a cycle, and on deep call ladders it takes exponential time.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "driver_image.h"
#include "gaps.h"
#include "image_file.h"
#include "scanner.h"

namespace {

constexpr int kMaxDepth = 200;
constexpr long kMaxBytesRead = 100000;

// The tables by their definition: each function is read from its start to its first RET or LRET,
// and every CALL into the window is read again in full, recursively.
struct PlainRescan {
    const ImageFile& image;
    int pageDelta;
    AddressTables tables;
    std::vector<uint16_t> callStack;
    long bytesLeft = kMaxBytesRead;
    bool gaveUp = false; // a call cycle, or too deep, or too much work: no comparison

    // False when the code runs beyond the end of the file.
    bool scan(uint16_t start, bool api) {
        if (start == 0 || gaveUp) {
            return true;
        }
        for (uint16_t caller : callStack) {
            if (caller == start && !api) {
                gaveUp = true; // a cycle
                return true;
            }
        }
        if (callStack.size() >= kMaxDepth) {
            gaveUp = true;
            return true;
        }
        const std::vector<uint8_t>& bytes = image.bytes;
        size_t position = imageOffset(pageDelta, start);
        uint16_t length = 0;
        bool edSeen = false;
        bool longReturn = false;
        for (;;) {
            if (--bytesLeft < 0) {
                gaveUp = true;
                return true;
            }
            if (position >= bytes.size()) {
                return false;
            }
            uint8_t byte = bytes[position++];
            ++length;
            if (byte == kOpRet) {
                break;
            }
            if (byte == kOpLretSuffix && edSeen) {
                longReturn = true;
                break;
            }
            edSeen = byte == kOpLretPrefix;
            if (byte != kOpCall) {
                continue;
            }
            if (bytes.size() - position < 2) {
                return false;
            }
            uint16_t target = readLe16(&bytes[position]);
            if (target < kWindowBase) {
                tables.badCalls.emplace(target, static_cast<uint16_t>(start + length));
                continue;
            }
            position += 2;
            length += 2;
            callStack.push_back(start);
            bool ok = scan(target, false);
            callStack.pop_back();
            if (!ok || gaveUp) {
                return ok;
            }
        }
        if (api && !longReturn) {
            tables.retInApi.emplace(start, static_cast<uint16_t>(start + length - 1));
        }
        if (!api && longReturn) {
            tables.lretInNonApi.emplace(start, static_cast<uint16_t>(start + length - 2));
        }
        tables.functions.emplace(start, length);
        return true;
    }
};

bool entryPointsValid(const DriverRecord& record) {
    for (uint16_t entry : record.entryPoints) {
        if (entry != 0 && entry < kWindowBase) {
            return false;
        }
    }
    return true;
}

void expectSame(const AddressTable& scanner, const AddressTable& plain, const char* name, int k) {
    if (scanner == plain) {
        return;
    }
    std::fprintf(stderr, "driver %d: table %s differs (scanner %zu entries, re-scan %zu)\n", k,
                 name, scanner.size(), plain.size());
    for (const auto& [key, value] : scanner) {
        auto other = plain.find(key);
        if (other == plain.end() || other->second != value) {
            std::fprintf(stderr, "  scanner %04x -> %04x\n", key, value);
        }
    }
    for (const auto& [key, value] : plain) {
        auto other = scanner.find(key);
        if (other == scanner.end() || other->second != value) {
            std::fprintf(stderr, "  re-scan %04x -> %04x\n", key, value);
        }
    }
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kTableReadBytes) {
        return 0;
    }
    ImageFile image;
    image.bytes.assign(data, data + size);
    DriverTable table = decodeImageTable(image);
    // Only images that drvlens goes on to scan.
    if (table.driverCount > kMaxDriverRecords) {
        return 0;
    }
    for (int k = 0; k < table.driverCount; ++k) {
        if (!entryPointsValid(table.records[k])) {
            return 0;
        }
    }
    DriverScan scan;
    for (int k = 0; k < table.driverCount; ++k) {
        const DriverRecord& record = table.records[k];
        int pageDelta = static_cast<int>(record.compiledBaseXpc) - static_cast<int>(table.tableXpc);
        PlainRescan plain{image, pageDelta, {}, {}};
        bool plainOk = true;
        for (uint16_t entry : record.entryPoints) {
            if (plainOk && !plain.gaveUp) {
                plainOk = plain.scan(entry, true);
            }
        }
        if (plain.gaveUp) {
            continue;
        }
        resetDriverScan(scan, image);
        bool ok = true;
        for (uint16_t entry : record.entryPoints) {
            ok = ok && scanFunction(image, entry, pageDelta, true, scan);
        }
        if (ok != plainOk) {
            std::fprintf(stderr, "driver %d: scanner %s, re-scan %s\n", k,
                         ok ? "ends in the file" : "runs beyond the file",
                         plainOk ? "ends in the file" : "runs beyond the file");
            std::abort();
        }
        if (!ok) {
            continue;
        }
        expectSame(scan.tables.functions, plain.tables.functions, "functions", k);
        expectSame(scan.tables.badCalls, plain.tables.badCalls, "badCalls", k);
        expectSame(scan.tables.retInApi, plain.tables.retInApi, "retInApi", k);
        expectSame(scan.tables.lretInNonApi, plain.tables.lretInNonApi, "lretInNonApi", k);
        AddressTable plainGaps;
        findGaps(plain.tables.functions, plainGaps);
        findGaps(scan.tables.functions, scan.tables.gaps);
        expectSame(scan.tables.gaps, plainGaps, "gaps", k);
    }
    return 0;
}
