// The pages of a full memory image of a board whose driver image start (page * 4096 + 0xE000)
// holds a driver information table that drvlens accepts: where to cut the driver image out.
// carvimg -find lists them; drvlens's refusal of a full memory image names them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "driver_image.h"

struct FoundDriverTable {
    uint8_t page;
    uint16_t tableVersion;
    uint16_t driverCount;
};

// The bytes of a memory image that hold every page's table: up to the end of page 0xFF's.
inline constexpr size_t kMemoryBytesForTables = imageStartInMemory(0xFF) + kTableReadBytes;

// Pages 00 to FF, ascending, whose driver image start in `memory` (physical memory from address 0)
// holds the whole table, with 1 to 8 drivers and every entry point accepted. A table without
// drivers is left out: zeroed memory would otherwise match on every page.
std::vector<FoundDriverTable> findDriverTables(std::span<const uint8_t> memory);

// The last line of drvlens's refusal of a full memory image: the carvimg command for the page,
// or each of the pages, found in `memory`.
std::string carveHint(std::span<const uint8_t> memory);
