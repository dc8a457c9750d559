// Putting a whole new file in place of an old one in one step, so that a program that reads the
// file meanwhile sees the old contents or the new, never part of either.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace kit {

// Writes `bytes` to a new file in the folder of `path` and renames it over `path`. On Windows a
// reader that holds the file open can refuse the rename for a moment: it is tried again for a
// while, and `notes` is told so, as "<program>: ...". False, with `problem` set (no program name,
// no line end), when the file could not be written or put in place; `path` is then as it was and
// the new file is removed.
bool replaceFile(const std::string& path, std::string_view bytes, const char* program, FILE* notes,
                 std::string& problem);

// The new file's name: beside `path`, of this process alone, and not ending in the old name's
// extension, so that a reader of every "*.prom" file of the folder leaves it alone.
inline std::string temporaryPathBeside(const std::string& path, unsigned long processId) {
    return path + "." + std::to_string(processId) + ".tmp";
}

} // namespace kit
