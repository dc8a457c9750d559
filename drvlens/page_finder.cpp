/*
 * Looks through a full memory image for the pages, 0x00 to 0xFF, whose driver image start holds a
 * driver table drvlens accepts. It turns those pages into the carvimg commands that end drvlens's
 * refusal of such a file. findDriverTables decodes each candidate table and keeps the ones that
 * are accepted and have drivers; carveHint words the result by how many were found.
 */
#include "page_finder.h"

#include <cstdio>
#include <cstring>

namespace {

// Pages named one by one in the hint; carvimg -find lists any beyond.
constexpr size_t kHintPages = 4;

// %02x of an 8-bit page always gives two digits, so the command stays well inside 48 characters.
std::string carveCommand(uint8_t page) {
    char line[48];
    std::snprintf(line, sizeof line, "carvimg FILE %02x driver.bin", page);
    return line;
}

} // namespace

std::vector<FoundDriverTable> findDriverTables(std::span<const uint8_t> memory) {
    std::vector<FoundDriverTable> found;
    // The counter is unsigned rather than uint8_t, which would wrap after 0xFF and never end the
    // loop.
    for (unsigned page = 0; page <= UINT8_MAX; ++page) {
        const size_t start = imageStartInMemory(static_cast<uint8_t>(page));
        // Testing `size < start` first keeps the subtraction from wrapping when the memory ends
        // before this page's start.
        if (memory.size() < start || memory.size() - start < kTableReadBytes) {
            break; // later pages start later still
        }
        uint8_t bytes[kTableReadBytes];
        std::memcpy(bytes, memory.data() + start, kTableReadBytes);
        const DriverTable table = decodeDriverTable(bytes);
        if (table.driverCount > 0 && tableAccepted(table)) {
            found.push_back({static_cast<uint8_t>(page), table.version, table.driverCount});
        }
    }
    return found;
}

std::string carveHint(std::span<const uint8_t> memory) {
    const std::vector<FoundDriverTable> found = findDriverTables(memory);
    if (found.empty()) {
        return "A full memory image? Cut the driver image out first: carvimg FILE XPC driver.bin\n";
    }
    if (found.size() == 1) {
        return "A full memory image? Cut the driver image out first: " +
               carveCommand(found[0].page) + "\n";
    }
    std::string hint = "A full memory image? Cut a driver image out first; " +
                       std::to_string(found.size()) + " pages hold a driver table:\n";
    // At most kHintPages commands are named: with six pages found, four lines follow and then "and
    // 2 more".
    for (size_t i = 0; i < found.size() && i < kHintPages; ++i) {
        hint += "  " + carveCommand(found[i].page) + "\n";
    }
    if (found.size() > kHintPages) {
        hint += "  and " + std::to_string(found.size() - kHintPages) +
                " more: carvimg -find FILE lists them all\n";
    }
    return hint;
}
