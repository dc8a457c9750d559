// carvimg -find: lists the pages of a full memory image whose driver image start holds a driver
// information table that drvlens accepts, the pages to cut the driver image out at.
#pragma once

#include <cstdio>

// Reads the memory image named `path` as far as page 0xFF's table reaches and prints one line per
// page found on `out`: "10: driver count 1, table version 1" (page in hexadecimal). Failures and
// "none found" go to `messages`. Returns the exit status.
int findTablesInFile(const char* path, FILE* out, FILE* messages);
