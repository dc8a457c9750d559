#include "report.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "common/text.h"
#include "gaps.h"

namespace {

constexpr char kDashLine[] = "-----------------------------------------\n";
constexpr char kInvalidMessage[] = "Preloaded driver binary file is invalid\n";

// Device type and vendor names; a value without a name shows as its number.
const char* nameOrNumber(const char* const* names, size_t count, unsigned value, char* buffer,
                         size_t size) {
    if (value < count) {
        return names[value];
    }
    std::snprintf(buffer, size, "unknown (%u)", value);
    return buffer;
}

// Writes "0x%04x             %4d(0x%04x)\n" for a function's address and length. Formatted by hand:
// a listing can hold thousands of functions.
void printAddressAndLength(uint16_t address, uint16_t length, FILE* out) {
    char line[48];
    size_t used = 0;
    auto hex4 = [&](uint16_t value) {
        line[used++] = '0';
        line[used++] = 'x';
        for (int shift = 12; shift >= 0; shift -= 4) {
            line[used++] = kit::kLowerHexDigits[(value >> shift) & 0x0f];
        }
    };
    hex4(address);
    for (int i = 0; i < 13; ++i) {
        line[used++] = ' ';
    }
    char decimal[5];
    int digits = 0;
    unsigned rest = length;
    do {
        decimal[digits++] = static_cast<char>('0' + rest % 10);
        rest /= 10;
    } while (rest != 0);
    for (int pad = digits; pad < 4; ++pad) {
        line[used++] = ' ';
    }
    while (digits > 0) {
        line[used++] = decimal[--digits];
    }
    line[used++] = '(';
    hex4(length);
    line[used++] = ')';
    line[used++] = '\n';
    std::fwrite(line, 1, used, out);
}

} // namespace

bool checkEntryPoints(const DriverTable& table, FILE* out) {
    bool valid = true;
    for (int k = 0; k < table.driverCount && k < kMaxDriverRecords; ++k) {
        for (int j = 0; j < kEntryPointCount; ++j) {
            uint16_t entry = table.records[k].entryPoints[j];
            if (entry != 0 && entry < kWindowBase) {
                std::fprintf(out, "Driver %d entry point %s is not in xmem (%04x)\n", k,
                             kEntryPointNames[j], entry);
                valid = false;
            }
        }
    }
    return valid;
}

void printTableBox(const DriverTable& table, FILE* out) {
    unsigned lastByte = kWindowBase + kDriverRecordBytes * table.driverCount + 5;
    std::fputs(kDashLine, out);
    std::fprintf(out, "| %02x:e000   Driver information table    |\n", table.tableXpc);
    std::fprintf(out, "| %02x:%04x   version %d, driver count %d   |\n", table.tableXpc, lastByte,
                 table.version, table.driverCount);
    std::fputs(kDashLine, out);
}

int pageDeltaOf(const DriverTable& table, int k) {
    return static_cast<int>(table.records[k].compiledBaseXpc) - static_cast<int>(table.tableXpc);
}

bool fillDriverTables(const ImageFile& image, const DriverTable& table, int k, DriverScan& scan) {
    resetDriverScan(scan, image);
    int pageDelta = pageDeltaOf(table, k);
    for (uint16_t entry : table.records[k].entryPoints) {
        if (!scanFunction(image, entry, pageDelta, true, scan)) {
            return false;
        }
    }
    findGaps(scan.tables.functions, scan.tables.gaps);
    return true;
}

long driverLength(const AddressTables& tables) {
    long length = 0;
    for (const auto& [start, bytes] : tables.functions) {
        length += bytes;
    }
    for (const auto& [start, bytes] : tables.gaps) {
        length += bytes;
    }
    return length;
}

int printDriverMap(const ImageFile& image, const DriverTable& table,
                   std::vector<AddressTables>& drivers, long& total, FILE* out) {
    DriverScan scan;
    for (int k = 0; k < table.driverCount; ++k) {
        if (!fillDriverTables(image, table, k, scan)) {
            if (scan.outOfMemory) {
                std::fputs(kOutOfMemoryMessage, out);
                return drvlens::kExitOutOfMemory;
            }
            std::fputs(kCodeBeyondFileMessage, out);
            return drvlens::kExitInvalidImage;
        }
        total += driverLength(scan.tables);
        unsigned xpc = table.records[k].compiledBaseXpc;
        const AddressTable& functions = scan.tables.functions;
        if (functions.empty()) {
            // No entry points, no code: dashes keep the box's width.
            std::fprintf(out, "| %02x:----   Driver %d                    |\n", xpc, k);
            std::fprintf(out, "| %02x:----                               |\n", xpc);
        } else {
            auto highest = std::prev(functions.end());
            unsigned end = static_cast<uint16_t>(highest->first + highest->second - 1);
            std::fprintf(out, "| %02x:%04x   Driver %d                    |\n", xpc,
                         functions.begin()->first, k);
            std::fprintf(out, "| %02x:%04x                               |\n", xpc, end);
        }
        std::fputs(kDashLine, out);
        drivers.push_back(std::move(scan.tables));
    }
    return drvlens::kExitOk;
}

void printTotals(const ImageFile& image, const DriverTable& table, long total, FILE* out) {
    std::fprintf(out, "Total bytes required: %ld\n",
                 static_cast<long>(kDriverRecordBytes) * table.driverCount + total + 6);
    std::fprintf(out, "Total bytes used:     %zu\n", std::max(image.length, image.bytes.size()));
}

void printDriverReport(const ImageFile& image, const DriverTable& table, int k,
                       const AddressTables& tables, FILE* out) {
    const DriverRecord& record = table.records[k];
    char typeBuffer[32];
    char vendorBuffer[32];
    const char* typeName = nameOrNumber(kDeviceTypeNames, std::size(kDeviceTypeNames),
                                        record.deviceType, typeBuffer, sizeof typeBuffer);
    const char* vendorName =
        nameOrNumber(kVendorNames, std::size(kVendorNames), record.driverVersion >> 8, vendorBuffer,
                     sizeof vendorBuffer);
    std::fprintf(out, "\n");
    std::fprintf(out, "  Device type      : %s\n", typeName);
    std::fprintf(out, "  Driver version   : %s, %d.%d\n", vendorName,
                 (record.driverVersion >> 4) & 0x0f, record.driverVersion & 0x0f);
    std::fprintf(out, "  Driver length    : %ld\n", driverLength(tables));
    std::fprintf(out, "  Compiled base xpc: %02x\n", record.compiledBaseXpc);

    for (const auto& [target, from] : tables.badCalls) {
        std::fprintf(out, "\n    *** POTENTIAL BAD CALL      TO %04x FROM %04x ***\n", target,
                     from);
    }
    for (const auto& [start, at] : tables.retInApi) {
        std::fprintf(out, "\n    *** FOUND RET IN API FUNCTION      IN %04x FROM %04x ***\n", start,
                     at);
    }
    for (const auto& [start, at] : tables.lretInNonApi) {
        std::fprintf(out, "\n    *** FOUND LRET IN NON-API FUNCTION IN %04x FROM %04x ***\n", start,
                     at);
    }

    std::fputs("\n    External entry points       Address            Length\n"
               "    ---------------------       -------            ------\n",
               out);
    for (int j = 0; j < kEntryPointCount; ++j) {
        uint16_t entry = record.entryPoints[j];
        auto function = tables.functions.find(entry);
        if (entry == 0 || function == tables.functions.end()) {
            std::fprintf(out, "    %s                   ****               ****\n",
                         kEntryPointNames[j]);
        } else {
            std::fprintf(out, "    %s                   ", kEntryPointNames[j]);
            printAddressAndLength(entry, function->second, out);
        }
    }

    std::fputs("\n    Internal functions          Address            Length\n"
               "    ---------------------       -------            ------\n",
               out);
    for (const auto& [start, length] : tables.functions) {
        bool isEntryPoint = false;
        for (uint16_t entry : record.entryPoints) {
            isEntryPoint = isEntryPoint || entry == start;
        }
        if (!isEntryPoint) {
            std::fputs("    (internal)                  ", out);
            printAddressAndLength(start, length, out);
        }
    }

    dumpGaps(tables.gaps, image, pageDeltaOf(table, k), out);
}

namespace {

// A driver image is at most 64 KiB; a longer file is most likely the whole memory of a board.
constexpr size_t kLongestDriverImageBytes = 0x10000;

constexpr char kFullMemoryHint[] =
    "A full memory image? Cut the driver image out first: carvimg FILE XPC driver.bin\n";

// After a failed table check. A full memory image fails it; the user has to cut it first.
void printInvalid(const ImageFile& image, FILE* out) {
    std::fputs(kInvalidMessage, out);
    if (std::max(image.length, image.bytes.size()) > kLongestDriverImageBytes) {
        std::fputs(kFullMemoryHint, out);
    }
}

} // namespace

int reportImageFile(const char* path, FILE* out) {
    ImageFile image;
    if (loadImageFile(path, image) == LoadStatus::OpenFailed) {
        std::fputs("File open failed\n", out);
        return drvlens::kExitOpenFailed;
    }
    if (image.bytes.size() < kTableReadBytes) {
        std::fprintf(out, "File read failed (got %d, expected %d)\n",
                     static_cast<int>(image.bytes.size()), static_cast<int>(kTableReadBytes));
        return drvlens::kExitShortFile;
    }
    DriverTable table = decodeImageTable(image);
    std::fprintf(out, "Overview of preloaded drivers contained in %s\n", path);
    // Only eight driver records fit in the part of the image read as the table.
    if (table.driverCount > kMaxDriverRecords) {
        std::fprintf(out, "Driver count %d is more than 8\n", table.driverCount);
        printInvalid(image, out);
        return drvlens::kExitInvalidImage;
    }
    if (!checkEntryPoints(table, out)) {
        printInvalid(image, out);
        return drvlens::kExitInvalidImage;
    }
    printTableBox(table, out);

    std::vector<AddressTables> drivers;
    long total = 0;
    if (int status = printDriverMap(image, table, drivers, total, out);
        status != drvlens::kExitOk) {
        return status;
    }
    printTotals(image, table, total, out);
    for (int k = 0; k < table.driverCount; ++k) {
        printDriverReport(image, table, k, drivers[k], out);
    }
    return drvlens::kExitOk;
}
