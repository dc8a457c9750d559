/*
 * Holds the text report and the steps the other reports share. readImage loads the file and
 * refuses a short one, checkImageTable refuses a table it does not accept, and fillDriverTables
 * follows one driver's code from its entry points into a DriverScan. The totals, lengths and names
 * come from the AddressTables that result. reportImageFile runs these steps in order and prints as
 * it goes: the table box, a map box per driver, the totals, then each driver's report.
 * scanImageFile runs the same read, check and scans into a ScannedImage for the other reports. A
 * scan failure ends either path with its own status.
 */
#include "report.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "common/text.h"
#include "gaps.h"
#include "page_finder.h"

namespace {

constexpr char kDashLine[] = "-----------------------------------------\n";
constexpr char kInvalidMessage[] = "Preloaded driver binary file is invalid\n";

// Device type and vendor names; a value without a name shows as its number.
std::string nameOrNumber(const char* const* names, size_t count, unsigned value) {
    // A value past the names shows as, for example, "unknown (200)".
    if (value < count) {
        return names[value];
    }
    return "unknown (" + std::to_string(value) + ")";
}

// Writes "0x%04x             %4d(0x%04x)\n" for a function's address and length. Formatted by hand:
// a listing can hold thousands of functions.
void printAddressAndLength(uint16_t address, uint16_t length, FILE* out) {
    // The longest line is 33 characters: six for the address, 13 blanks, at most five digits, then
    // "(0x....)" and the line end.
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
    // A do-while writes "0" for length zero. Digits come lowest first and are copied out in
    // reverse: length 300 gives "003", then " 300" after one pad blank.
    do {
        decimal[digits++] = static_cast<char>('0' + rest % 10);
        rest /= 10;
    } while (rest != 0);
    // Pads to four columns as %4d would; a five-digit length simply takes five.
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

// Adds a line for every entry point below the window.
void describeEntryPointsOutside(const DriverTable& table, std::string& lines) {
    // Bounding k by kMaxDriverRecords keeps records[k] in range whatever the count.
    for (int k = 0; k < table.driverCount && k < kMaxDriverRecords; ++k) {
        for (int j = 0; j < kEntryPointCount; ++j) {
            uint16_t entry = table.records[k].entryPoints[j];
            if (!entryPointAccepted(entry)) {
                char line[80];
                std::snprintf(line, sizeof line, "Driver %d entry point %s is not in xmem (%04x)\n",
                              k, kEntryPointNames[j], entry);
                lines += line;
            }
        }
    }
}

// A driver image is at most 64 KiB; a longer file is most likely the whole memory of a board.
constexpr size_t kLongestDriverImageBytes = 0x10000;

} // namespace

// Returns the exit status and fills `refusal` on failure. A file shorter than kTableReadBytes is
// refused because decodeImageTable copies that many bytes.
int readImage(const char* path, ImageFile& image, std::string& refusal) {
    if (loadImageFile(path, image) == LoadStatus::OpenFailed) {
        refusal = "File open failed\n";
        return drvlens::kExitOpenFailed;
    }
    if (image.bytes.size() < kTableReadBytes) {
        char line[64];
        std::snprintf(line, sizeof line, "File read failed (got %d, expected %d)\n",
                      static_cast<int>(image.bytes.size()), static_cast<int>(kTableReadBytes));
        refusal = line;
        return drvlens::kExitShortFile;
    }
    return drvlens::kExitSuccess;
}

// Clears `refusal`, then builds it only for a table that is not accepted. It holds either the line
// about the driver count or one line per rejected entry point, then the invalid message, then a
// carve hint for a file longer than 64 KiB.
int checkImageTable(const ImageFile& image, const DriverTable& table, std::string& refusal) {
    refusal.clear();
    if (tableAccepted(table)) {
        return drvlens::kExitSuccess;
    }
    if (table.driverCount > kMaxDriverRecords) {
        refusal = "Driver count " + std::to_string(table.driverCount) + " is more than 8\n";
    } else {
        describeEntryPointsOutside(table, refusal);
    }
    refusal += kInvalidMessage;
    // A full memory image fails the check; the user has to cut it first, at a page that holds a
    // driver table.
    if (bytesUsed(image) > kLongestDriverImageBytes) {
        // carveHint sees only the bytes read, which are at most kMaxImageFileBytes.
        refusal += carveHint(image.bytes);
    }
    return drvlens::kExitInvalidImage;
}

unsigned tableLastAddress(const DriverTable& table) {
    // The last table byte, counted inclusively: the header plus one record per driver starts at
    // kWindowBase, so the sum less one is the final address.
    return kWindowBase + kDriverRecordBytes * table.driverCount + kTableHeaderBytes - 1;
}

void printTableBox(const DriverTable& table, FILE* out) {
    unsigned lastByte = tableLastAddress(table);
    std::fputs(kDashLine, out);
    std::fprintf(out, "| %02x:e000   Driver information table    |\n", table.tableXpc);
    std::fprintf(out, "| %02x:%04x   version %d, driver count %d   |\n", table.tableXpc, lastByte,
                 table.version, table.driverCount);
    std::fputs(kDashLine, out);
}

// Signed and possibly negative: a driver compiled for page 0x12 in a table at page 0x10 gives 2.
int pageDeltaOf(const DriverTable& table, int k) {
    return static_cast<int>(table.records[k].compiledBaseXpc) - static_cast<int>(table.tableXpc);
}

// The scan is reset first, so one DriverScan can serve driver after driver. It stops at the first
// entry point whose scan fails. Gaps are found only once every entry point's functions are known.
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

bool hasBadCode(const AddressTables& tables) {
    return !tables.badCalls.empty() || !tables.retInApi.empty() || !tables.lretInNonApi.empty();
}

// Summed in long, so many 16-bit lengths cannot overflow.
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

// A shortage of memory wins over any other cause; every other failure is reported as code beyond
// the file.
int scanFailure(const DriverScan& scan, std::string& refusal) {
    if (scan.outOfMemory) {
        refusal = kOutOfMemoryMessage;
        return drvlens::kExitOutOfMemory;
    }
    refusal = kCodeBeyondFileMessage;
    return drvlens::kExitInvalidImage;
}

// Needs a non-empty table. The highest start plus its length less one, cut to 16 bits: start
// 0xf000 with length 0x100 gives 0xf0ff.
uint16_t lastCodeAddress(const AddressTable& functions) {
    auto highest = std::prev(functions.end());
    return static_cast<uint16_t>(highest->first + highest->second - 1);
}

std::string deviceTypeName(const DriverRecord& record) {
    return nameOrNumber(kDeviceTypeNames, std::size(kDeviceTypeNames), record.deviceType);
}

std::string vendorName(const DriverRecord& record) {
    // The vendor is the high byte of driverVersion; versionNumber reads bits 4 to 7 and 0 to 3, so
    // 0x0312 means vendor 3 and version "1.2".
    return nameOrNumber(kVendorNames, std::size(kVendorNames), record.driverVersion >> 8);
}

std::string versionNumber(const DriverRecord& record) {
    return std::to_string((record.driverVersion >> 4) & 0x0f) + "." +
           std::to_string(record.driverVersion & 0x0f);
}

// Prints a map box as each driver is scanned. A failure prints the refusal after the boxes already
// printed and returns its status, so the totals and driver reports never appear.
int printDriverMap(const ImageFile& image, const DriverTable& table,
                   std::vector<AddressTables>& drivers, long& total, FILE* out) {
    DriverScan scan;
    for (int k = 0; k < table.driverCount; ++k) {
        if (!fillDriverTables(image, table, k, scan)) {
            std::string refusal;
            int status = scanFailure(scan, refusal);
            std::fputs(refusal.c_str(), out);
            return status;
        }
        total += driverLength(scan.tables);
        unsigned xpc = table.records[k].compiledBaseXpc;
        const AddressTable& functions = scan.tables.functions;
        if (functions.empty()) {
            // No entry points, no code: dashes keep the box's width.
            std::fprintf(out, "| %02x:----   Driver %d                    |\n", xpc, k);
            std::fprintf(out, "| %02x:----                               |\n", xpc);
        } else {
            unsigned end = lastCodeAddress(functions);
            std::fprintf(out, "| %02x:%04x   Driver %d                    |\n", xpc,
                         functions.begin()->first, k);
            std::fprintf(out, "| %02x:%04x                               |\n", xpc, end);
        }
        std::fputs(kDashLine, out);
        // Moving the tables out leaves `scan` to be cleared by the next fillDriverTables.
        drivers.push_back(std::move(scan.tables));
    }
    return drvlens::kExitSuccess;
}

// The table's header and records plus every driver's functions and gaps.
long bytesRequired(const DriverTable& table, long total) {
    return static_cast<long>(kDriverRecordBytes * table.driverCount + kTableHeaderBytes) + total;
}

size_t bytesUsed(const ImageFile& image) {
    // image.length is nonzero only past the read limit, so the larger value is the file's real
    // length.
    return std::max(image.length, image.bytes.size());
}

void printTotals(const ImageFile& image, const DriverTable& table, long total, FILE* out) {
    std::fprintf(out, "Total bytes required: %ld\n", bytesRequired(table, total));
    std::fprintf(out, "Total bytes used:     %zu\n", bytesUsed(image));
}

void printDriverReport(const ImageFile& image, const DriverTable& table, int k,
                       const AddressTables& tables, FILE* out) {
    const DriverRecord& record = table.records[k];
    std::fprintf(out, "\n");
    std::fprintf(out, "  Device type      : %s\n", deviceTypeName(record).c_str());
    std::fprintf(out, "  Driver version   : %s, %s\n", vendorName(record).c_str(),
                 versionNumber(record).c_str());
    std::fprintf(out, "  Driver length    : %ld\n", driverLength(tables));
    std::fprintf(out, "  Compiled base xpc: %02x\n", record.compiledBaseXpc);

    // Each bad call is stored as (target, from).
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
        // **** marks a zero entry point, or one at which no function starts.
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

    // The gaps' bytes are read at this driver's page delta.
    dumpGaps(tables.gaps, image, pageDeltaOf(table, k), out);
}

int readCheckedImage(const char* path, ScannedImage& scanned, std::string& refusal) {
    if (int status = readImage(path, scanned.image, refusal); status != drvlens::kExitSuccess) {
        return status;
    }
    // The bytes are known to hold kTableReadBytes here, as readImage requires.
    scanned.table = decodeImageTable(scanned.image);
    return checkImageTable(scanned.image, scanned.table, refusal);
}

int scanNextDriver(ScannedImage& scanned, DriverScan& scan, std::string& refusal) {
    // The next driver is the one after those already scanned, so calls must come one per driver,
    // in order from 0.
    int k = static_cast<int>(scanned.drivers.size());
    if (!fillDriverTables(scanned.image, scanned.table, k, scan)) {
        return scanFailure(scan, refusal);
    }
    scanned.total += driverLength(scan.tables);
    // Keeps the extents as well as the tables, which the text report's own path does not.
    scanned.drivers.push_back({std::move(scan.tables), std::move(scan.extents)});
    return drvlens::kExitSuccess;
}

// The same read, check and scans with a DriverScan of its own.
int scanImageFile(const char* path, ScannedImage& scanned, std::string& refusal) {
    DriverScan scan;
    return scanImageFile(path, scanned, refusal, scan);
}

// Takes the caller's DriverScan, so a caller can keep one across images. Drivers are scanned in
// order, and the first failure returns its status with ScannedImage filled up to that driver.
int scanImageFile(const char* path, ScannedImage& scanned, std::string& refusal, DriverScan& scan) {
    if (int status = readCheckedImage(path, scanned, refusal); status != drvlens::kExitSuccess) {
        return status;
    }
    for (int k = 0; k < scanned.table.driverCount; ++k) {
        if (int status = scanNextDriver(scanned, scan, refusal); status != drvlens::kExitSuccess) {
            return status;
        }
    }
    return drvlens::kExitSuccess;
}

int reportImageFile(const char* path, FILE* out, bool* badCode) {
    ImageFile image;
    std::string refusal;
    if (int status = readImage(path, image, refusal); status != drvlens::kExitSuccess) {
        std::fputs(refusal.c_str(), out);
        return status;
    }
    DriverTable table = decodeImageTable(image);
    // The title comes after a read refusal but before a table refusal, so only a file that could
    // be read gets it.
    std::fprintf(out, "Overview of preloaded drivers contained in %s\n", path);
    if (int status = checkImageTable(image, table, refusal); status != drvlens::kExitSuccess) {
        std::fputs(refusal.c_str(), out);
        return status;
    }
    printTableBox(table, out);

    std::vector<AddressTables> drivers;
    long total = 0;
    if (int status = printDriverMap(image, table, drivers, total, out);
        status != drvlens::kExitSuccess) {
        return status;
    }
    printTotals(image, table, total, out);
    for (int k = 0; k < table.driverCount; ++k) {
        printDriverReport(image, table, k, drivers[k], out);
    }
    // Set only on success: true when any driver has a bad call or a wrong return.
    if (badCode != nullptr) {
        *badCode = std::any_of(drivers.begin(), drivers.end(), hasBadCode);
    }
    return drvlens::kExitSuccess;
}
