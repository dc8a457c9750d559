/*
 * Gives each test program one private temporary folder, made on first use under the system
 * temporary directory with a random hexadecimal name and removed, contents and all, when its owner
 * is destroyed. Files inside take names from a per-folder counter, so no name repeats within one
 * folder. Any failure to make or write aborts with a message on standard error.
 */
#include "temp_folder.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>

namespace testsupport {

namespace {

namespace fs = std::filesystem;

constexpr int kNameAttempts = 100;

// Seeds the folder names. The clock is mixed in because a random device may repeat itself on some
// systems; the exclusive creation below settles any clash that remains.
uint64_t nameSeed() {
    std::random_device device;
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    // Two 32-bit draws fill the upper and lower halves, then the clock count is XORed in.
    return (uint64_t{device()} << 32 | device()) ^ static_cast<uint64_t>(now);
}

fs::path makeUniqueFolder(std::string_view label) {
    std::error_code error;
    const fs::path base = fs::temp_directory_path(error);
    if (error) {
        std::fprintf(stderr, "no temporary folder: %s\n", error.message().c_str());
        std::abort();
    }
    std::mt19937_64 names(nameSeed());
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        char digits[17];
        // Sixteen hex digits cover all 64 bits of the draw; the seventeenth byte holds the
        // terminating NUL.
        std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(names()));
        const fs::path folder = base / (std::string(label) + "-" + digits);
        // False without an error when the name is taken: try another.
        if (fs::create_directory(folder, error)) {
            // Limits the folder to its owner; a failure here is not checked.
            fs::permissions(folder, fs::perms::owner_all, error);
            return folder;
        }
        // An error, unlike a taken name, ends the test program at once.
        if (error) {
            std::fprintf(stderr, "cannot make a folder in %s: %s\n", base.string().c_str(),
                         error.message().c_str());
            std::abort();
        }
    }
    std::fprintf(stderr, "no free folder name in %s\n", base.string().c_str());
    std::abort();
}

} // namespace

TempFolder::TempFolder(std::string_view label) : folder(makeUniqueFolder(label)) {}

TempFolder::~TempFolder() {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

std::string TempFolder::file(std::string_view name) const {
    return (folder / name).string();
}

std::string TempFolder::write(std::string_view name, std::string_view bytes) const {
    const std::string path = file(name);
    // trunc replaces any earlier file of that name; a failed write or flush aborts.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::abort();
    }
    return path;
}

std::string TempFolder::write(std::string_view name, const std::vector<uint8_t>& bytes) const {
    return write(name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string TempFolder::newName(std::string_view stem, std::string_view extension) {
    // The counter is raised before use, so the first names are "run-1" then "run-2", with the
    // extension appended unchanged.
    return std::string(stem) + "-" + std::to_string(++namesHandedOut) + std::string(extension);
}

TempFolder& programTempFolder() {
    // Made on the first call and removed by its destructor when the program exits.
    static TempFolder folder("kit-test");
    return folder;
}

} // namespace testsupport
