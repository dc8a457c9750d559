// The address tables by their plain definition, for comparison with the scanner in the tests and
// the fuzz targets: each function is read from its start to its first RET or LRET, and every CALL
// into the window is read again in full wherever it is met, with no bookkeeping. Only a call to a
// function that is still being scanned is not followed, which ends call cycles.
#pragma once

#include <climits>
#include <cstdint>
#include <vector>

#include "driver_image.h"
#include "image_file.h"
#include "scanner.h"

struct PlainRescan {
    const ImageFile& image;
    int pageDelta;
    AddressTables tables = {};
    // Bounds of the work: the plain definition takes exponential time on deep call graphs.
    long callsLeft = 200000;
    long bytesLeft = LONG_MAX;
    size_t maxDepth = 256;
    std::vector<uint16_t> beingScanned = {};
    bool gaveUp = false; // a bound was reached: the tables are incomplete

    // False when the code runs beyond the end of the file.
    bool scan(uint16_t start, bool api);
    // The seven entry points in order, up to the first failure; false as scan().
    bool scanEntryPoints(const uint16_t (&entries)[kEntryPointCount]);
};
