// File system services on Windows.

#include "carvimg/file_platform.h"

#include <io.h>
#include <windows.h>

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::string folderOf(const std::string& path) {
    size_t separator = path.find_last_of("/\\");
    bool hasDrive = path.size() >= 2 && path[1] == ':';
    if (separator == std::string::npos) {
        return hasDrive ? path.substr(0, 2) : ".";
    }
    if (separator == 0 || (hasDrive && separator == 2)) {
        return path.substr(0, separator + 1);
    }
    return path.substr(0, separator);
}

// \\.\ and \\?\ paths reach devices and pipes; even opening one to look at it may act on it.
bool isDevicePath(const char* path) {
    return (path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/') &&
           (path[2] == '.' || path[2] == '?');
}

// What CreateFile with CREATE_ALWAYS, as under fopen, refuses to overwrite; a link (reparse point)
// is written through as before rather than replaced by a file.
constexpr DWORD kWrittenInPlace = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT |
                                  FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                  FILE_ATTRIBUTE_SYSTEM;

bool isPlainDiskFile(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info{};
    return GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info) != 0 &&
           (info.dwFileAttributes & kWrittenInPlace) == 0;
}

// Whether the output may be written and replaced now; a program holding it open without
// allowing that would make the final move fail after the whole copy.
bool canReplace(const char* path) {
    HANDLE file = CreateFileA(path, GENERIC_WRITE | DELETE, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    CloseHandle(file);
    return true;
}

} // namespace

OutputTarget findOutputTarget(const char* path) {
    OutputTarget target;
    if (isDevicePath(path)) {
        return target;
    }
    HANDLE file = CreateFileA(path, FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        if (GetLastError() == ERROR_FILE_NOT_FOUND) {
            target.kind = OutputKind::Replaceable;
            target.path = path;
        }
        return target;
    }
    bool plain = isPlainDiskFile(file);
    CloseHandle(file);
    if (plain && canReplace(path)) {
        target.kind = OutputKind::Replaceable;
        target.path = path;
        target.exists = true;
    }
    return target;
}

FILE* createTempBeside(const OutputTarget& target, std::string& tempPath) {
    // Makes a file of a name not yet taken in the folder, as the new file would be made there: it
    // takes the folder's inherited permissions.
    char name[MAX_PATH];
    if (GetTempFileNameA(folderOf(target.path).c_str(), "cvi", 0, name) == 0) {
        return nullptr;
    }
    FILE* file = fopen(name, "wb");
    if (file == nullptr) {
        DeleteFileA(name);
        return nullptr;
    }
    tempPath = name;
    return file;
}

bool replaceFile(const std::string& from, const std::string& to) {
    return MoveFileExA(from.c_str(), to.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

// A console control event ends the program from another thread while the temporary file is still
// open, and an open file cannot be removed: the file may stay behind.
void removeOnSignal(const char*) {}

bool isSameFile(FILE* input, const char* path) {
    HANDLE in = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(input)));
    BY_HANDLE_FILE_INFORMATION inInfo{};
    // Only a file on disk can be lost this way; NUL as both input and output is harmless.
    if (in == INVALID_HANDLE_VALUE || GetFileType(in) != FILE_TYPE_DISK ||
        GetFileInformationByHandle(in, &inInfo) == 0) {
        return false;
    }
    HANDLE out =
        CreateFileA(path, 0, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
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
