// A file that lives in memory, for the targets that hand bytes to a program's own file reading:
// an anonymous memory file, reached by its /proc/self/fd name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Replaces the contents of memory file `slot` (0 or 1: a target may need two files at once) with
// `bytes` and returns its name.
std::string storeInMemoryFile(const uint8_t* bytes, size_t size, int slot = 0);
