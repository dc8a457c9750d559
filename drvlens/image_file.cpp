#include "image_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

LoadStatus loadImageFile(const char* path, ImageFile& image) {
    image.bytes.clear();
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        return LoadStatus::OpenFailed;
    }
    // Room for the whole file in one read when its length can be asked; streams grow in chunks.
    if (std::fseek(file, 0, SEEK_END) == 0) {
        long length = std::ftell(file);
        if (length >= 0) {
            image.bytes.reserve(std::min(static_cast<size_t>(length) + 1, kMaxImageFileBytes));
        }
    }
    std::rewind(file);
    constexpr size_t kChunk = 64 * 1024;
    while (image.bytes.size() < kMaxImageFileBytes) {
        size_t have = image.bytes.size();
        size_t room = image.bytes.capacity() - have;
        size_t want = std::min(room > 0 ? room : kChunk, kMaxImageFileBytes - have);
        image.bytes.resize(have + want);
        size_t got = std::fread(image.bytes.data() + have, 1, want, file);
        image.bytes.resize(have + got);
        if (got < want) {
            break; // end of file, or a read error: what was read is the image
        }
    }
    std::fclose(file);
    return LoadStatus::Loaded;
}

DriverTable decodeImageTable(const ImageFile& image) {
    uint8_t head[kTableReadBytes] = {};
    std::memcpy(head, image.bytes.data(), std::min(image.bytes.size(), kTableReadBytes));
    return decodeDriverTable(head);
}
