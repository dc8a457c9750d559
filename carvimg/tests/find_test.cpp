// carvimg -find run as a user runs it: memory images with no, one and two driver tables, a
// 16 MiB one, and the ways the command line and the file can fail.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/run_program.h"
#include "testsupport/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// A table with `count` drivers, each entered at 0xE0A6, stored at page `page`'s driver image
// start; `count` 0 leaves the memory as it is. The version is the page plus one, so a line names
// the table it came from.
void putTable(Bytes& memory, uint8_t page, uint16_t count) {
    const size_t start = page * size_t{4096} + 0xE000;
    const uint16_t version = page + 1;
    const uint8_t header[] = {uint8_t(version), uint8_t(version >> 8), uint8_t(count),
                              uint8_t(count >> 8), page, 0};
    std::copy(std::begin(header), std::end(header), memory.begin() + start);
    for (int k = 0; k < count && k < 8; ++k) {
        const size_t record = start + 6 + 20 * k;
        std::fill(memory.begin() + record, memory.begin() + record + 20, 0);
        memory[record + 6] = 0xA6;
        memory[record + 7] = 0xE0;
    }
}

// Each case works in a folder of its own: builds in other checkouts run the same tests at once.
class CarvimgFind : public ::testing::Test {
  protected:
    std::string writeTemp(const std::string& name, const Bytes& bytes) const {
        return folder_.write(name, bytes);
    }

    testsupport::TempFolder folder_{"carvimg-find"};
};

testsupport::RunResult carvimg(const std::vector<std::string>& args) {
    return testsupport::runProgram(CARVIMG_BIN, args, "", 60000);
}

TEST_F(CarvimgFind, ListsEveryPageWithATableDrvlensAccepts) {
    const size_t oneMiB = size_t{1} << 20;
    const struct {
        const char* name;
        size_t size;
        uint8_t fill;
        std::vector<std::pair<uint8_t, uint16_t>> tables; // page, driver count
        std::string out;
    } cases[] = {
        {"erased memory", oneMiB, 0xFF, {}, ""},
        {"zeroed memory", oneMiB, 0x00, {}, ""},
        {"nine drivers is no table", oneMiB, 0xFF, {{0x10, 9}}, ""},
        {"one table", oneMiB, 0xFF, {{0x10, 1}}, "10: driver count 1, table version 17\n"},
        {"two tables",
         oneMiB + 0x20000,
         0xFF,
         {{0xFF, 8}, {0x00, 2}},
         "00: driver count 2, table version 1\nff: driver count 8, table version 256\n"},
        {"16 MiB", 16 * oneMiB, 0xFF, {{0x2A, 3}}, "2a: driver count 3, table version 43\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes memory(c.size, c.fill);
        for (const auto& [page, count] : c.tables) {
            putTable(memory, page, count);
        }
        const std::string path = writeTemp("memory.img", memory);
        const testsupport::RunResult run = carvimg({"-find", path});
        EXPECT_EQ(run.out, c.out);
        if (c.out.empty()) {
            EXPECT_EQ(run.exitCode, 4);
            EXPECT_EQ(run.err, "carvimg: " + path + ": no page holds a driver information table\n");
        } else {
            EXPECT_EQ(run.exitCode, 0);
            EXPECT_EQ(run.err, "");
        }
    }
}

TEST_F(CarvimgFind, SampleMemoryImageNamesPage10) {
    const testsupport::RunResult run =
        carvimg({"-find", std::string(SAMPLES_DIR) + "/memory/board-memory.img"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "10: driver count 1, table version 1\n");
    EXPECT_EQ(run.err, "");
}

TEST_F(CarvimgFind, CommandLineAndFileFailures) {
    const std::string usage = "Usage: carvimg filename.bin xpc newfilename.bin\n";
    const std::string missing = (folder_.path() / "missing.img").string();
    const std::string folder = folder_.path().string();
    const struct {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
    } cases[] = {
        {{"-find"}, 1, usage, ""},
        {{"-find", missing, "more"}, 1, usage, ""},
        {{"-find", missing}, 2, "", "carvimg: " + missing + ": cannot be opened: No such file or directory\n"},
        {{"-find", folder}, 3, "", "carvimg: " + folder + ": cannot be read: Is a directory\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        const testsupport::RunResult run = carvimg(c.args);
        EXPECT_EQ(run.exitCode, c.status);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
    }
}

} // namespace
