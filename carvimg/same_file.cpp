// Whether an output path names the memory image that is already open for reading.
#include "carvimg/carvimg.h"

#ifdef _WIN32

#include <io.h>
#include <windows.h>

bool isSameFile(FILE* input, const char* path) {
    HANDLE in = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(input)));
    BY_HANDLE_FILE_INFORMATION inInfo{};
    // Only a file on disk can be lost this way; NUL as both input and output is harmless.
    if (in == INVALID_HANDLE_VALUE || GetFileType(in) != FILE_TYPE_DISK ||
        GetFileInformationByHandle(in, &inInfo) == 0) {
        return false;
    }
    HANDLE out = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION outInfo{};
    bool same = GetFileInformationByHandle(out, &outInfo) != 0 &&
                inInfo.dwVolumeSerialNumber == outInfo.dwVolumeSerialNumber &&
                inInfo.nFileIndexHigh == outInfo.nFileIndexHigh &&
                inInfo.nFileIndexLow == outInfo.nFileIndexLow;
    CloseHandle(out);
    return same;
}

#else

#include <sys/stat.h>

bool isSameFile(FILE* input, const char* path) {
    struct stat in {};
    struct stat out {};
    // Only a regular file can be lost this way; /dev/null as both input and output is harmless.
    return fstat(fileno(input), &in) == 0 && S_ISREG(in.st_mode) && stat(path, &out) == 0 &&
           in.st_dev == out.st_dev && in.st_ino == out.st_ino;
}

#endif
