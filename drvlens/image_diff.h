// The comparison of two driver images as drvlens reads them: the table and the totals, then driver
// by driver, paired by position in the table, the fields of its record and report, its bad calls
// and wrong returns, its functions with their code bytes and its gaps with their bytes. Bytes that
// no scan reads and no gap dump shows never make two images differ.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "report.h"

// How the report shows a value: a number in decimal, an address (four hex digits), a page (two hex
// digits), or a name.
enum class ValueFormat { Decimal, Address, Page, Text };

struct FieldValue {
    bool present = false; // false where the report shows none: no code, no entry point, no driver
    long number = 0;
    std::string text; // for ValueFormat::Text

    bool operator==(const FieldValue&) const = default;
};

struct FieldChange {
    const char* field; // the key of the JSON report
    const char* label; // the name in the text
    ValueFormat format;
    FieldValue oldValue;
    FieldValue newValue;
};

// Changed bytes from `from` to `to`, both included, as logical addresses (a range that runs over
// 0xffff has `from` above `to`).
struct ByteRange {
    uint16_t from;
    uint16_t to;
};

// No list of changed ranges grows beyond this; the rest are counted. Code changed all over stays a
// readable line, and the output stays bounded when many overlapping functions share the bytes.
inline constexpr size_t kMaxListedRanges = 64;

enum class RegionStatus { Added, Removed, Resized, BytesChanged };

// A function or a gap that differs. Lengths are -1 on the side where it does not exist. The ranges
// cover the bytes both sides have: all of them, or for a resized region, its shorter length.
struct RegionChange {
    uint16_t address;
    RegionStatus status;
    long oldLength;
    long newLength;
    std::vector<ByteRange> ranges;
    size_t unlistedRanges = 0;
};

enum class EntryStatus { Added, Removed };

struct BadCallChange {
    EntryStatus status;
    uint16_t target;
    uint16_t from;
};

struct WrongReturnChange {
    EntryStatus status;
    bool retInApi; // else an LRET in an internal function
    uint16_t function;
    uint16_t at;
};

enum class DriverStatus { Same, Changed, Added, Removed };

struct DriverDiff {
    int index;
    DriverStatus status;
    std::vector<FieldChange> changes;
    std::vector<BadCallChange> badCalls;
    std::vector<WrongReturnChange> wrongReturns;
    std::vector<RegionChange> functions;
    std::vector<RegionChange> gaps;
};

struct ImageDiff {
    std::vector<FieldChange> table;
    std::vector<DriverDiff> drivers; // one per driver of the longer table
    bool same = true;
};

// Reads the file named `path` into `newImage` and scans its drivers, as scanImageFile does. A
// driver whose scan in `oldImage` would walk the new bytes the same way (same page delta and entry
// points, and no changed byte that turns a step) takes the old scan's results instead of a new
// scan: two builds of one image mostly differ in a few drivers, or in bytes that steer no scan.
int scanImageFileBeside(const ScannedImage& oldImage, const char* path, ScannedImage& newImage,
                        std::string& refusal, DriverScan& scan);

ImageDiff compareImages(const ScannedImage& oldImage, const ScannedImage& newImage);
