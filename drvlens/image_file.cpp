#include "image_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

LoadStatus loadImageFile(const char* path, ImageFile& image) {
    image.bytes.clear();
    image.length = 0;
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        return LoadStatus::OpenFailed;
    }
    // Room for the whole file at once when its length can be asked (not so for a stream, and a
    // folder may claim any length).
    size_t claimedLength = 0;
    if (std::fseek(file, 0, SEEK_END) == 0) {
        long length = std::ftell(file);
        if (length > 0) {
            claimedLength = static_cast<size_t>(length);
            image.bytes.reserve(std::min(claimedLength, kMaxImageFileBytes));
        }
    }
    std::rewind(file);
    static uint8_t chunk[64 * 1024];
    while (image.bytes.size() < kMaxImageFileBytes) {
        size_t want = std::min(sizeof chunk, kMaxImageFileBytes - image.bytes.size());
        size_t got = std::fread(chunk, 1, want, file);
        image.bytes.insert(image.bytes.end(), chunk, chunk + got);
        if (got < want) {
            break; // end of file, or a read error: what was read is the image
        }
    }
    std::fclose(file);
    if (image.bytes.size() == kMaxImageFileBytes) {
        image.length = claimedLength;
    }
    return LoadStatus::Loaded;
}

DriverTable decodeImageTable(const ImageFile& image) {
    uint8_t head[kTableReadBytes] = {};
    std::memcpy(head, image.bytes.data(), std::min(image.bytes.size(), kTableReadBytes));
    return decodeDriverTable(head);
}
