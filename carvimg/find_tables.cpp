/*
 * Reads at most kMemoryBytesForTables bytes from the start of the memory image, hands them to
 * findDriverTables and prints one line per table found. Open failure, read failure and finding no
 * table each return their own exit status.
 */
#include "carvimg/find_tables.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "carvimg/exit_status.h"
#include "drvlens/page_finder.h"

int findTablesInFile(const char* path, FILE* out, FILE* messages) {
    FILE* input = fopen(path, "rb");
    if (input == nullptr) {
        fprintf(messages, "carvimg: %s: cannot be opened: %s\n", path, strerror(errno));
        return carvimg::kExitOpenFailed;
    }
    // Only the start of a memory image holds tables: 1 MiB and a little, however long it is.
    std::vector<uint8_t> memory(kMemoryBytesForTables);
    size_t got = fread(memory.data(), 1, memory.size(), input);
    const bool readFailed = ferror(input) != 0;
    // Taken right after ferror, before fclose can change errno.
    const int readError = errno;
    fclose(input);
    if (readFailed) {
        fprintf(messages, "carvimg: %s: cannot be read: %s\n", path, strerror(readError));
        return carvimg::kExitCopyFailed;
    }
    // Drops the zero fill past the bytes read, so a short image is searched only as far as it
    // reaches.
    memory.resize(got);

    const std::vector<FoundDriverTable> found = findDriverTables(memory);
    for (const FoundDriverTable& table : found) {
        // Page in at least two lowercase hex digits: page 16 prints "10", page 5 prints "05".
        fprintf(out, "%02x: driver count %u, table version %u\n", table.page, table.driverCount,
                table.tableVersion);
    }
    if (found.empty()) {
        fprintf(messages, "carvimg: %s: no page holds a driver information table\n", path);
        return carvimg::kExitNoDriverTable;
    }
    return carvimg::kExitSuccess;
}
