// The two POSIX calls that the test programs use and MinGW-w64 lacks, for the Windows test build
// (included before every test source). Test code only: the programs never use them.
#pragma once

#ifdef _WIN32

#include <cstddef>
#include <cstdio>

// A read-only stream over a copy of `size` bytes of `buffer`; only reading modes are supported.
FILE* fmemopen(void* buffer, size_t size, const char* mode);
// Makes a folder from `pattern` ending in "XXXXXX"; returns `pattern` or nullptr.
char* mkdtemp(char* pattern);

#endif
