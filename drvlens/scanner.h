// The code scanner: follows a driver's machine code byte by byte from an entry point, through
// every CALL into the window, and records what it finds in the address tables.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "image_file.h"

// Logical address -> 16-bit value. Keys are unique and the first value added for a key stays
// (add with emplace); iteration runs in ascending address order.
using AddressTable = std::map<uint16_t, uint16_t>;

struct AddressTables {
    AddressTable functions;    // function start -> length in bytes
    AddressTable gaps;         // gap start -> length in bytes
    AddressTable badCalls;     // CALL target below the window -> address after that 0xCD
    AddressTable retInApi;     // API function start -> address of its closing RET
    AddressTable lretInNonApi; // internal function start -> address of the 0xED of its LRET
};

// The image bytes that a function's scan reads: from `begin` up to `end`, image offsets. Its length
// in the function table is the same count taken modulo 65536.
struct FunctionExtent {
    uint16_t start;
    uint32_t begin;
    uint32_t end;
};

// What the scans of one driver share: the tables, plus bookkeeping that lets each byte of the
// image be walked once however many scans pass over it.
struct DriverScan {
    AddressTables tables;
    // One per entry of the function table, in the order the scans finished them.
    std::vector<FunctionExtent> extents;
    // Per logical address: bit 0 once scanned as an API function, bit 1 as an internal one.
    std::vector<uint8_t> started;
    // Per image offset, the forest that leads from walked bytes to the next unwalked byte of their
    // path (scanner.cpp); grown on demand up to one entry per byte of the image and one more.
    std::vector<uint32_t> walked;
    bool outOfMemory = false; // a scan stopped because memory ran out
};

// Empties the tables and the bookkeeping, ready for the next driver of `image`.
void resetDriverScan(DriverScan& scan, const ImageFile& image);

// True when a scan that reads the byte at image offset `offset` takes the same step in both images:
// on to the same offset, through the same call, or to the same end.
bool sameStepAt(const ImageFile& a, const ImageFile& b, uint32_t offset);

// Scans the function at `start` of a driver whose compiled page lies `pageDelta` pages from the
// table's page, and through its calls every function it reaches. An entry point (`api` true)
// should end with LRET, a CALL target with RET. A start of 0 is no function and scans nothing.
// Returns false when the code runs beyond the end of the file, or when memory runs out (then
// `scan.outOfMemory` is set).
bool scanFunction(const ImageFile& image, uint16_t start, int pageDelta, bool api,
                  DriverScan& scan);
