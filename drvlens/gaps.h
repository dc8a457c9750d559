// Gaps: stretches of a driver's code area between two scanned functions that neither covers.
#pragma once

#include <cstdio>
#include <span>

#include "image_file.h"
#include "scanner.h"

// Adds to `gaps` the space between each function and the next one by start address, measured
// from the end of that immediately preceding function. No gap before the first or after the last.
void findGaps(const AddressTable& functions, AddressTable& gaps);

// The bytes of the gap at `start` that the file holds: all `length` of them, or those up to the
// end of the file.
std::span<const uint8_t> gapBytesInFile(const ImageFile& image, int pageDelta, uint16_t start,
                                        uint16_t length);

// Prints each gap with its bytes in hexadecimal, 16 to a line. A gap that runs past the end of
// the file is dumped up to the end of the file.
void dumpGaps(const AddressTable& gaps, const ImageFile& image, int pageDelta, FILE* out);
