// Windows: a reader that holds the file open, without letting others delete it, holds up the
// replacement only until it lets go.

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "common/replace_file.h"
#include "testsupport/capture_output.h"
#include "testsupport/temp_folder.h"

namespace {

TEST(ReplaceFileWindowsTest, ReaderHoldingTheFileDelaysButDoesNotStopTheReplacement) {
    const testsupport::TempFolder folder("replace-file-windows-test");
    const std::string path = folder.file("fleet.prom");
    std::string problem;
    ASSERT_TRUE(kit::replaceFile(path, "old\n", "test", stderr, problem)) << problem;

    HANDLE reader = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    std::thread letGo([reader] {
        Sleep(500);
        CloseHandle(reader);
    });
    const testsupport::OutputCapture notes;
    const bool replaced = kit::replaceFile(path, "new\n", "test", notes.file(), problem);
    letGo.join();
    EXPECT_TRUE(replaced) << problem;
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    in.close(); // an open file keeps its folder from being removed on Windows
    EXPECT_EQ(text.str(), "new\n");
    // A reader that does not share deletion refuses the rename: the wait was told, once.
    EXPECT_EQ(notes.text(), "test: " + path + " is held open by another program; trying again\n");
}

// A folder in the file's place also refuses the rename with "access denied", but no reader holds
// it: refused at once, with no note about waiting.
TEST(ReplaceFileWindowsTest, AFolderInThePlaceOfTheFileIsNotWaitedFor) {
    const testsupport::TempFolder folder("replace-file-windows-test");
    std::filesystem::create_directories(folder.path() / "fleet.prom" / "inside");
    const testsupport::OutputCapture notes;
    std::string problem;
    const DWORD started = GetTickCount();
    EXPECT_FALSE(
        kit::replaceFile(folder.file("fleet.prom"), "new\n", "test", notes.file(), problem));
    EXPECT_LT(GetTickCount() - started, 2000u);
    EXPECT_EQ(notes.text(), "");
    EXPECT_NE(problem.find("fleet.prom"), std::string::npos) << problem;
}

} // namespace
