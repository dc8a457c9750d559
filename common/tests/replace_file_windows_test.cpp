// Windows: a reader that holds the file open, without letting others delete it, holds up the
// replacement only until it lets go.

#include <gtest/gtest.h>

#include <windows.h>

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

    HANDLE reader = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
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
    // Whether the reader made it wait depends on the system's sharing rules; when it did, the
    // wait was told.
    const std::string told = notes.text();
    const std::string firstLine = told.substr(0, told.find('\n'));
    if (!told.empty()) {
        EXPECT_NE(firstLine.find("trying again"), std::string::npos) << told;
    }
}

} // namespace
