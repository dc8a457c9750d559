// Temporary files for tests: a folder of the test's own under the system's temporary folder
// (TMPDIR, or the user's temporary folder on Windows), removed with everything in it at the end.
// Its name is new each time and made exclusively, so test programs running at once, in parallel
// ctest runs, other builds or other checkouts, never share a file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

struct TempFolder {
    // Makes `<temporary folder>/<label>-<random digits>`; a test fails at once (abort) when no
    // folder can be made, as nothing it would do after that could be trusted.
    explicit TempFolder(std::string_view label = "kit-test");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return folder; }
    // The path of `name` in the folder; nothing is made.
    std::string file(std::string_view name) const;
    // Writes `bytes` to `name` in the folder, replacing it; its path.
    std::string write(std::string_view name, std::string_view bytes) const;
    std::string write(std::string_view name, const std::vector<uint8_t>& bytes) const;
    // A file name this folder has not handed out before, e.g. "apply-3.csv" for ("apply", ".csv");
    // nothing is made.
    std::string newName(std::string_view stem, std::string_view extension = "");

  private:
    std::filesystem::path folder;
    unsigned namesHandedOut = 0;
};

// A folder that lasts as long as the test program, for helpers that hand out paths with no owner
// to remove them (made on first use, removed when the program ends normally).
TempFolder& programTempFolder();

} // namespace testsupport
