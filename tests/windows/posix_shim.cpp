/*
 * Stands in for the POSIX calls with Windows C runtime ones: a read stream backed by a temporary
 * file, and a folder named by _mktemp_s.
 */
#include "posix_shim.h"

#include <cstdlib>
#include <cstring>
#include <direct.h>
#include <io.h>

FILE* fmemopen(void* buffer, size_t size, const char* mode) {
    if (mode == nullptr || mode[0] != 'r')
        return nullptr;
    FILE* stream = std::tmpfile();
    if (stream == nullptr)
        return nullptr;
    // The stream holds a copy, so later changes to buffer go unseen.
    if (std::fwrite(buffer, 1, size, stream) != size) {
        std::fclose(stream);
        return nullptr;
    }
    std::rewind(stream);
    return stream;
}

char* mkdtemp(char* pattern) {
    const size_t length = std::strlen(pattern);
    if (length < 6 || std::strcmp(pattern + length - 6, "XXXXXX") != 0)
        return nullptr;
    char* tail = pattern + length - 6;
    for (int attempt = 0; attempt < 100; ++attempt) {
        // _mktemp_s overwrites the six X's, so they are restored before each of up to 100 tries; a
        // name _mkdir refuses leads to another try.
        std::memcpy(tail, "XXXXXX", 6);
        if (_mktemp_s(pattern, length + 1) != 0)
            return nullptr;
        if (_mkdir(pattern) == 0)
            return pattern;
    }
    return nullptr;
}
