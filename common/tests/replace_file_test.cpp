// Replacing a file in one step: the new contents whole, or the old file as it was.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common/replace_file.h"
#include "testsupport/temp_folder.h"

namespace {

namespace fs = std::filesystem;

std::string readWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class ReplaceFileTest : public ::testing::Test {
protected:
    // Files of the folder besides `kept`: no new file may be left behind.
    size_t strayFiles(const fs::path& kept) const {
        size_t count = 0;
        for (const auto& entry : fs::directory_iterator(folder))
            count += entry.path() == kept ? 0 : 1;
        return count;
    }

    testsupport::TempFolder work{"replace-file-test"};
    const fs::path folder = work.path();
};

TEST_F(ReplaceFileTest, WritesANewFileAndReplacesAnOldOneWhole) {
    const fs::path path = folder / "fleet.prom";
    std::string problem;
    ASSERT_TRUE(kit::replaceFile(path.string(), "first\n", "test", stderr, problem)) << problem;
    EXPECT_EQ(readWhole(path), "first\n");
    // Shorter, then empty, then with every byte value: nothing of the old contents remains.
    std::string everyByte;
    for (int b = 0; b < 256; ++b)
        everyByte += static_cast<char>(b);
    for (const std::string& bytes : {std::string("2\n"), std::string(), everyByte}) {
        ASSERT_TRUE(kit::replaceFile(path.string(), bytes, "test", stderr, problem)) << problem;
        EXPECT_EQ(readWhole(path), bytes);
    }
    EXPECT_EQ(strayFiles(path), 0u);
}

TEST_F(ReplaceFileTest, FailureLeavesTheOldFileAndNoNewOne) {
    const fs::path path = folder / "fleet.prom";
    std::string problem;
    ASSERT_TRUE(kit::replaceFile(path.string(), "old\n", "test", stderr, problem));
    // A folder in the way of the rename.
    const fs::path blocked = folder / "blocked";
    fs::create_directories(blocked / "inside");
    EXPECT_FALSE(kit::replaceFile(blocked.string(), "new\n", "test", stderr, problem));
    EXPECT_NE(problem.find("blocked"), std::string::npos) << problem;
    // A folder that does not exist.
    problem.clear();
    EXPECT_FALSE(kit::replaceFile((folder / "missing" / "x.prom").string(), "new\n", "test",
                                  stderr, problem));
    EXPECT_FALSE(problem.empty());
    EXPECT_EQ(readWhole(path), "old\n");
    EXPECT_TRUE(fs::is_directory(blocked / "inside"));
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1u);
}

} // namespace
