// A driver image file held in memory: read once, then addressed by image offset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "driver_image.h"

// Longest file read into memory. A driver image is at most 64 KB; the limit only keeps a stream
// that never ends (a device file, an endless pipe) from filling the memory. A longer file counts
// as its first bytes up to this limit, though its real length is still reported.
inline constexpr size_t kMaxImageFileBytes = size_t{16} << 20;

struct ImageFile {
    std::vector<uint8_t> bytes;
    size_t length = 0; // the file's real length when beyond the read limit, else 0
};

enum class LoadStatus { Loaded, OpenFailed };

// Reads the whole file named `path` into `image` (up to kMaxImageFileBytes).
LoadStatus loadImageFile(const char* path, ImageFile& image);

// The driver information table from the first kTableReadBytes of the image, which must hold them.
DriverTable decodeImageTable(const ImageFile& image);
