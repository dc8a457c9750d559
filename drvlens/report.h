// The inspector's report: the entry point check, the memory map of the image with its totals,
// and the per-driver report.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "drvlens/exit_status.h"
#include "image_file.h"
#include "scanner.h"

inline constexpr char kCodeBeyondFileMessage[] =
    "File read failure while attempting to determine length of driver\n";
inline constexpr char kOutOfMemoryMessage[] = "Not enough memory to follow the drivers' code\n";

// Reads the file named `path` into `image` and checks that it holds the table. Returns kExitSuccess,
// or the exit status with the line that says why in `refusal`.
int readImage(const char* path, ImageFile& image, std::string& refusal);

// The checks of the table before any code is followed: at most eight drivers, and every entry
// point in the window. Returns kExitSuccess, or kExitInvalidImage with the lines that say why in
// `refusal`.
int checkImageTable(const ImageFile& image, const DriverTable& table, std::string& refusal);

// The logical address of the table's last byte.
unsigned tableLastAddress(const DriverTable& table);

void printTableBox(const DriverTable& table, FILE* out);

// Page delta of driver `k`: its compiled page minus the table's page.
int pageDeltaOf(const DriverTable& table, int k);

// Empties the tables, scans the seven entry points of driver `k` and finds its gaps. False when
// its code runs beyond the end of the file.
bool fillDriverTables(const ImageFile& image, const DriverTable& table, int k, DriverScan& scan);

// After fillDriverTables failed: the exit status, with the line that says why in `refusal`.
int scanFailure(const DriverScan& scan, std::string& refusal);

// True when the driver calls below the window or ends a function with the wrong kind of return:
// what --strict fails a build on.
bool hasBadCode(const AddressTables& tables);

// Bytes of the driver's functions and of the gaps between them.
long driverLength(const AddressTables& tables);

// The address of the last byte of the driver's code: the end of its function with the highest
// start, modulo 65536. `functions` must not be empty.
uint16_t lastCodeAddress(const AddressTable& functions);

// Device type, vendor and version number as the report names them; a device type or vendor
// without a name shows as "unknown (N)".
std::string deviceTypeName(const DriverRecord& record);
std::string vendorName(const DriverRecord& record);
std::string versionNumber(const DriverRecord& record);

// One box per driver below the table box; adds the driver lengths to `total` and keeps each
// driver's tables in `drivers` for the report, which would only build the same tables again.
// Returns kExitSuccess, or the exit status after printing why a driver could not be scanned: its code
// runs beyond the end of the file or memory ran out.
int printDriverMap(const ImageFile& image, const DriverTable& table,
                   std::vector<AddressTables>& drivers, long& total, FILE* out);

// The table, the drivers' functions and their gaps; and the length of the file.
long bytesRequired(const DriverTable& table, long total);
size_t bytesUsed(const ImageFile& image);

void printTotals(const ImageFile& image, const DriverTable& table, long total, FILE* out);

// Properties, warnings, entry points, internal functions and gaps of driver `k`, from its tables.
void printDriverReport(const ImageFile& image, const DriverTable& table, int k,
                       const AddressTables& tables, FILE* out);

// An image file read, its table checked and every driver scanned: for the forms that print only
// once the whole image is known.
struct ScannedDriver {
    AddressTables tables;
    std::vector<FunctionExtent> extents;
};
struct ScannedImage {
    ImageFile image;
    DriverTable table{};
    std::vector<ScannedDriver> drivers;
    long total = 0; // the driver lengths added up
};

// Reads the file named `path` and scans its drivers into `scanned`. Returns kExitSuccess, or the
// exit status with the lines that say why in `refusal`. A caller that scans several images passes
// one `scan`, whose bookkeeping (as large as four bytes per image byte) is then made only once.
int scanImageFile(const char* path, ScannedImage& scanned, std::string& refusal, DriverScan& scan);
int scanImageFile(const char* path, ScannedImage& scanned, std::string& refusal);

// The two steps of scanImageFile: reading the file and checking its table, then scanning the
// driver that follows those in `scanned.drivers`. Each returns as scanImageFile does.
int readCheckedImage(const char* path, ScannedImage& scanned, std::string& refusal);
int scanNextDriver(ScannedImage& scanned, DriverScan& scan, std::string& refusal);

// The whole report on the driver image file `path`, from reading the file on: prints it to `out`
// and returns the exit status. When the whole report was printed and `badCode` is given, it tells
// whether any driver has bad code.
int reportImageFile(const char* path, FILE* out, bool* badCode = nullptr);
