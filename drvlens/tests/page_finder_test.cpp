// The page finder on memory images made of erased or zeroed memory with tables placed at chosen
// pages, and the hint that drvlens builds from what it finds.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "page_finder.h"
#include "test_support.h"

namespace {

// Memory of `size` bytes of `fill`, with the table of `table` at the driver image start of `page`
// (as much of it as fits).
void putTable(std::vector<uint8_t>& memory, uint8_t page, const ImageBuilder& table) {
    const size_t start = imageStartInMemory(page);
    // Only the first kTableReadBytes of the built table are copied, and copying stops at the end
    // of memory, so the table at the last page can be left one byte short, as the cut-off case
    // needs.
    for (size_t i = 0; i < kTableReadBytes && start + i < memory.size(); ++i) {
        memory[start + i] = table.bytes[i];
    }
}

// The header claims count drivers, but at most kMaxDriverRecords records are written, so a count
// of 9 still builds; every record gets the same in-window entry points.
ImageBuilder validTable(uint16_t version, uint16_t count, uint8_t page) {
    ImageBuilder table;
    table.header(version, count, page);
    for (int k = 0; k < count && k < kMaxDriverRecords; ++k) {
        table.driver(k, 1, 0x0312, page, {0xE0A6, 0, 0xE0C0});
    }
    return table;
}

// Each found table becomes its page in two hex digits, its version and its count, plus a space,
// e.g. "10:v1:n1 "; finding nothing gives the empty string.
std::string pagesOf(const std::vector<FoundDriverTable>& found) {
    std::string text;
    for (const FoundDriverTable& f : found) {
        char item[40];
        std::snprintf(item, sizeof item, "%02x:v%u:n%u ", f.page, f.tableVersion, f.driverCount);
        text += item;
    }
    return text;
}

TEST(PageFinder, FindsEveryAcceptedTableAndNothingElse) {
    const size_t oneMiB = size_t{1} << 20;
    // kMemoryBytesForTables is the size at which page FF's table exactly ends memory, so one byte
    // less must hide it.
    const size_t allPages = kMemoryBytesForTables;
    const struct {
        const char* name;
        size_t size;
        uint8_t fill;
        std::vector<std::pair<uint8_t, ImageBuilder>> tables;
        std::string expected;
    } cases[] = {
        {"erased memory", oneMiB, 0xFF, {}, ""},
        {"zeroed memory: empty tables everywhere", oneMiB, 0x00, {}, ""},
        {"one table", oneMiB, 0xFF, {{0x10, validTable(1, 1, 0x10)}}, "10:v1:n1 "},
        {"two tables, in page order",
         oneMiB,
         0x00,
         {{0x2A, validTable(3, 8, 0x2A)}, {0x00, validTable(1, 2, 0x00)}},
         "00:v1:n2 2a:v3:n8 "},
        {"nine drivers", oneMiB, 0xFF, {{0x10, validTable(1, 9, 0x10)}}, ""},
        {"an entry point below the window",
         oneMiB,
         0xFF,
         {{0x10, ImageBuilder().header(1, 1, 0x10).driver(0, 1, 0, 0x10, {0xE0A6, 0xDFFF})}},
         ""},
        {"an unused record's entry point below the window does not count",
         oneMiB,
         0xFF,
         {{0x10, validTable(1, 1, 0x10).driver(1, 1, 0, 0x10, {0x1234})}},
         "10:v1:n1 "},
        {"page FF's table ends the memory", allPages, 0xFF, {{0xFF, validTable(1, 1, 0xFF)}},
         "ff:v1:n1 "},
        {"page FF's table cut off by one byte",
         allPages - 1,
         0xFF,
         {{0xFF, validTable(1, 1, 0xFF)}},
         ""},
        {"memory ends before page 0's driver image", 0xE000, 0x00, {}, ""},
    };
    // Tables are placed in list order, but the expected string runs by ascending page: the
    // two-table case places page 2A before page 00.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> memory(c.size, c.fill);
        for (const auto& [page, table] : c.tables) {
            putTable(memory, page, table);
        }
        EXPECT_EQ(pagesOf(findDriverTables(memory)), c.expected);
    }
}

// An unreadable sample gives an empty vector, which the size assertion catches before the finder
// runs.
TEST(PageFinder, SampleMemoryImageHoldsItsDriversAtPage10) {
    std::ifstream file(std::string(DRVLENS_SAMPLES_DIR) + "/memory/board-memory.img",
                       std::ios::binary);
    std::vector<uint8_t> memory((std::istreambuf_iterator<char>(file)),
                                std::istreambuf_iterator<char>());
    ASSERT_EQ(memory.size(), 0x20000u);
    EXPECT_EQ(pagesOf(findDriverTables(memory)), "10:v1:n1 ");
}

// No page gives the XPC placeholder, one page gives that page in two hex digits, and past four
// pages only the first four are listed while the rest are counted.
TEST(PageFinder, HintNamesEachPageUpToFour) {
    const std::string lead = "A full memory image? ";
    const struct {
        std::vector<uint8_t> pages;
        std::string expected;
    } cases[] = {
        {{}, lead + "Cut the driver image out first: carvimg FILE XPC driver.bin\n"},
        {{0x0A}, lead + "Cut the driver image out first: carvimg FILE 0a driver.bin\n"},
        {{0x10, 0x2A},
         lead + "Cut a driver image out first; 2 pages hold a driver table:\n"
                "  carvimg FILE 10 driver.bin\n"
                "  carvimg FILE 2a driver.bin\n"},
        {{1, 2, 3, 4, 5, 6},
         lead + "Cut a driver image out first; 6 pages hold a driver table:\n"
                "  carvimg FILE 01 driver.bin\n"
                "  carvimg FILE 02 driver.bin\n"
                "  carvimg FILE 03 driver.bin\n"
                "  carvimg FILE 04 driver.bin\n"
                "  and 2 more: carvimg -find FILE lists them all\n"},
    };
    for (const auto& c : cases) {
        // Every case starts from 1 MiB of erased memory, so only the tables placed here can be
        // found.
        std::vector<uint8_t> memory(size_t{1} << 20, 0xFF);
        for (uint8_t page : c.pages) {
            putTable(memory, page, validTable(1, 1, page));
        }
        EXPECT_EQ(carveHint(memory), c.expected);
    }
}

} // namespace
