// The streams and folders every test builds on: bytes come back exactly as written on every system
// (no line end or end-of-file byte changed), and no two folders are ever the same.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <list>
#include <set>
#include <string>

#include "testsupport/capture_output.h"
#include "testsupport/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// CR LF, a bare LF, NUL and the byte a text-mode reader on Windows takes for the end of the file.
const std::string kAwkwardBytes("a\r\nb\nc\0d\x1a"
                                "e\xff",
                                11);

TEST(OutputCapture, GivesBackEveryByteAndKeepsTakingOutputAfterARead) {
    testsupport::OutputCapture out;
    EXPECT_EQ(out.text(), "");
    std::fwrite(kAwkwardBytes.data(), 1, kAwkwardBytes.size(), out.file());
    EXPECT_EQ(out.text(), kAwkwardBytes);
    std::fputs("more\n", out.file());
    EXPECT_EQ(out.text(), kAwkwardBytes + "more\n");
    EXPECT_EQ(testsupport::captureOutput([](FILE* f) { std::fputs("x\r\n", f); }), "x\r\n");
}

TEST(InputText, ReadsEveryByteThenTheEnd) {
    const testsupport::InputText in(kAwkwardBytes);
    std::string read;
    for (int c; (c = std::fgetc(in.file())) != EOF;)
        read += static_cast<char>(c);
    EXPECT_EQ(read, kAwkwardBytes);
    const testsupport::InputText empty("");
    EXPECT_EQ(std::fgetc(empty.file()), EOF);
}

TEST(TempFolder, EachIsNewAndGoesWithEverythingInIt) {
    std::set<fs::path> made;
    {
        std::list<testsupport::TempFolder> folders;
        for (int i = 0; i < 50; ++i) {
            const testsupport::TempFolder& folder = folders.emplace_back("support-test");
            EXPECT_TRUE(fs::is_directory(folder.path()));
            EXPECT_TRUE(folder.path().string().starts_with(fs::temp_directory_path().string()))
                << folder.path();
            EXPECT_TRUE(made.insert(folder.path()).second) << folder.path();
        }
        testsupport::TempFolder& folder = folders.front();
        const std::string name = folder.newName("apply", ".csv");
        EXPECT_NE(folder.newName("apply", ".csv"), name);
        EXPECT_EQ(fs::file_size(folder.write(name, kAwkwardBytes)), kAwkwardBytes.size());
        fs::create_directories(folder.path() / "inner" / "deeper");
        folder.write("inner/deeper/file", std::string("x"));
    }
    for (const fs::path& path : made)
        EXPECT_FALSE(fs::exists(path)) << path;
}

} // namespace
