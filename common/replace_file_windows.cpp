// Windows side of the file replacement: write, flush, MoveFileEx with replace. A reader that
// opened the file without sharing deletion makes the move fail with a sharing or access error
// for as long as it holds it; the move is tried again for a while.

#include <windows.h>

#include <algorithm>

#include "common/replace_file.h"

namespace kit {

namespace {

constexpr int kMoveAttempts = 200;
constexpr DWORD kMoveRetryMs = 50; // 10 s in all

std::string errorText(DWORD error) {
    char text[256] = {};
    const DWORD length =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                       0, text, sizeof text, nullptr);
    std::string message(text, length);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.'))
        message.pop_back();
    return message.empty() ? "error " + std::to_string(error) : message;
}

// A folder in the file's place also gives "access denied", but no waiting makes it go.
bool heldByReader(DWORD error, const std::string& path) {
    if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION &&
        error != ERROR_LOCK_VIOLATION)
        return false;
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool writeWhole(HANDLE file, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr) || written == 0)
            return false;
        done += written;
    }
    return true;
}

} // namespace

bool replaceFile(const std::string& path, std::string_view bytes, const char* program, FILE* notes,
                 std::string& problem) {
    const std::string temporary = temporaryPathBeside(path, GetCurrentProcessId());
    HANDLE file = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        problem = "cannot create " + temporary + ": " + errorText(GetLastError());
        return false;
    }
    bool written = writeWhole(file, bytes) && FlushFileBuffers(file);
    DWORD error = GetLastError();
    if (!CloseHandle(file) && written) {
        written = false;
        error = GetLastError();
    }
    if (!written) {
        problem = "cannot write " + temporary + ": " + errorText(error);
        DeleteFileA(temporary.c_str());
        return false;
    }
    bool told = false;
    for (int attempt = 1;; ++attempt) {
        if (MoveFileExA(temporary.c_str(), path.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return true;
        error = GetLastError();
        if (!heldByReader(error, path) || attempt == kMoveAttempts)
            break;
        if (!told && notes != nullptr) {
            std::fprintf(notes, "%s: %s is held open by another program; trying again\n", program,
                         path.c_str());
            std::fflush(notes);
            told = true;
        }
        Sleep(kMoveRetryMs);
    }
    problem = "cannot replace " + path + ": " + errorText(error);
    DeleteFileA(temporary.c_str());
    return false;
}

} // namespace kit
