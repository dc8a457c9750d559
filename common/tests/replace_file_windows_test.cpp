// Windows: a reader that holds the file open, without letting others delete it, holds up the
// replacement only until it lets go.

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "common/replace_file.h"

namespace {

TEST(ReplaceFileWindowsTest, ReaderHoldingTheFileDelaysButDoesNotStopTheReplacement) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / "replace_file_windows_test";
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    fs::create_directories(folder);
    const std::string path = (folder / "fleet.prom").string();
    std::string problem;
    ASSERT_TRUE(kit::replaceFile(path, "old\n", "test", stderr, problem)) << problem;

    HANDLE reader = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    std::thread letGo([reader] {
        Sleep(500);
        CloseHandle(reader);
    });
    FILE* notes = std::tmpfile();
    ASSERT_NE(notes, nullptr);
    const bool replaced = kit::replaceFile(path, "new\n", "test", notes, problem);
    letGo.join();
    EXPECT_TRUE(replaced) << problem;
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    in.close(); // an open file keeps its folder from being removed on Windows
    EXPECT_EQ(text.str(), "new\n");
    // A reader that does not share deletion refuses the rename: the wait was told, once.
    std::rewind(notes);
    char line[512] = {};
    ASSERT_NE(std::fgets(line, sizeof line, notes), nullptr);
    EXPECT_EQ(std::string(line), "test: " + path + " is held open by another program; trying again\n");
    EXPECT_EQ(std::fgets(line, sizeof line, notes), nullptr) << line;
    std::fclose(notes);
    fs::remove_all(folder, ignored);
}

// A folder in the file's place also refuses the rename with "access denied", but no reader holds
// it: refused at once, with no note about waiting.
TEST(ReplaceFileWindowsTest, AFolderInThePlaceOfTheFileIsNotWaitedFor) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / "replace_file_windows_folder_test";
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    fs::create_directories(folder / "fleet.prom" / "inside");
    FILE* notes = std::tmpfile();
    ASSERT_NE(notes, nullptr);
    std::string problem;
    const DWORD started = GetTickCount();
    EXPECT_FALSE(kit::replaceFile((folder / "fleet.prom").string(), "new\n", "test", notes, problem));
    EXPECT_LT(GetTickCount() - started, 2000u);
    EXPECT_EQ(std::ftell(notes), 0L);
    EXPECT_NE(problem.find("fleet.prom"), std::string::npos) << problem;
    std::fclose(notes);
    fs::remove_all(folder, ignored);
}

} // namespace
