// The file system services carvimg needs beyond the C streams: what the output path names, a
// temporary file beside it, and replacing the output in one step. POSIX and Windows sides.
#pragma once

#include <cstdio>
#include <string>

enum class OutputKind {
    // A regular file, or none yet: written as a temporary file beside it, which then replaces it.
    Replaceable,
    // Anything else (a pipe, a terminal, a device, standard output), or a path that cannot be
    // written: opened directly, so that it behaves, and fails, as it always has.
    Direct,
};

struct OutputTarget {
    OutputKind kind = OutputKind::Direct;
    std::string path; // the file to replace: the output, or the file its links lead to
    bool exists = false;
};

// Decides how the output named `path` is written.
OutputTarget findOutputTarget(const char* path);

// Creates a new, uniquely named file in the folder of `target.path` and opens it for writing,
// binary. It gets the permissions of the existing output, or those a new file gets. Stores its
// name in `tempPath`; nullptr when no file can be made there.
FILE* createTempBeside(const OutputTarget& target, std::string& tempPath);

// Moves `from` over `to` in one step, replacing `to`.
bool replaceFile(const std::string& from, const std::string& to);

// Removes `path` should a signal end the program before it is moved or removed; nullptr forgets
// it again.
void removeOnSignal(const char* path);

// True when `path` names the regular file open as `input`, under its own or another name (a
// link). Writing the driver image there would lose the memory image it is cut from.
bool isSameFile(FILE* input, const char* path);
