// drvlens scanner: the address tables the scanner builds for each driver of an image against the
// tests' plain re-scan, which follows every call wherever it is met (calls into a function still
// being scanned excepted, as in the scanner). Drivers whose re-scan takes too much work are skipped:
// on deep call ladders it takes exponential time.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "driver_image.h"
#include "gaps.h"
#include "image_file.h"
#include "plain_rescan.h"
#include "scanner.h"

namespace {

// Bounds of the re-scan's work for one driver; a driver that reaches one is not compared.
constexpr size_t kMaxDepth = 200;
constexpr long kMaxBytesRead = 100000;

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
        PlainRescan plain{image, pageDelta};
        plain.bytesLeft = kMaxBytesRead;
        plain.maxDepth = kMaxDepth;
        bool plainOk = plain.scanEntryPoints(record.entryPoints);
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
