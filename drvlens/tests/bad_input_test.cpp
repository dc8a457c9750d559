// Truncated, random and garbage images from 0 to 70,000 bytes: every run must end promptly with
// exit code 0, 3 or 4 and print nothing on standard error, and the JSON report must agree with the
// text report. The longest file that is read gets by in a small multiple of its size, and says so
// on standard output when memory runs out.
#include <gtest/gtest.h>

#include <chrono>
#include <random>

#include "json_reading.h"
#include "program.h"
#include "report.h"
#include "test_support.h"

namespace {

struct BadImage {
    std::string name;
    std::vector<uint8_t> bytes;
};

std::vector<uint8_t> sample(const char* name) {
    std::string text = readTextFile(std::string(DRVLENS_SAMPLES_DIR) + "/" + name);
    return std::vector<uint8_t>(text.begin(), text.end());
}

// A table that passes the entry point check, so that the scanner gets to work on the rest.
void plausibleTable(std::vector<uint8_t>& bytes, std::mt19937& random) {
    if (bytes.size() < kTableReadBytes) {
        return;
    }
    ImageBuilder builder;
    uint16_t tableXpc = static_cast<uint16_t>(random() % 256);
    int count = static_cast<int>(random() % (kMaxDriverRecords + 1));
    builder.header(1, static_cast<uint16_t>(count), tableXpc);
    for (int k = 0; k < count; ++k) {
        auto entry = [&] {
            return static_cast<uint16_t>(random() % 3 == 0 ? 0 : 0xE000 + random() % 0x2000);
        };
        int delta = static_cast<int>(random() % 20) - 4;
        builder.driver(k, static_cast<uint16_t>(random() % 5), static_cast<uint16_t>(random()),
                       static_cast<uint16_t>(tableXpc + delta),
                       {entry(), entry(), entry(), entry(), entry(), entry(), entry()});
    }
    std::copy(builder.bytes.begin(), builder.bytes.end(), bytes.begin());
}

std::vector<BadImage> badImages() {
    std::vector<BadImage> images;
    std::mt19937 random(7);
    // Every cut of the worked example, and cuts of the two-page sample.
    std::vector<uint8_t> example = sample("example.bin");
    for (size_t size = 0; size <= example.size(); ++size) {
        images.push_back({"example cut at " + std::to_string(size),
                          std::vector<uint8_t>(example.begin(), example.begin() + size)});
    }
    std::vector<uint8_t> twoPages = sample("two-pages.bin");
    for (size_t size = 166; size <= twoPages.size(); size += 97) {
        images.push_back({"two pages cut at " + std::to_string(size),
                          std::vector<uint8_t>(twoPages.begin(), twoPages.begin() + size)});
    }
    // Random bytes, as they come and behind a plausible table; code-like bytes are frequent.
    const uint8_t codeLike[] = {0xC9, 0xED, 0x45, 0xCD, 0xE0, 0xF0, 0xFF, 0x00};
    for (int i = 0; i < 150; ++i) {
        size_t size = i < 10 ? 166 + i : random() % 70001;
        std::vector<uint8_t> bytes(size);
        bool codeRich = i % 2 == 0;
        for (uint8_t& byte : bytes) {
            byte = codeRich && random() % 4 != 0 ? codeLike[random() % std::size(codeLike)]
                                                 : static_cast<uint8_t>(random());
        }
        if (i % 3 != 0) {
            plausibleTable(bytes, random);
        }
        images.push_back({"random " + std::to_string(i) + " of " + std::to_string(size), bytes});
    }
    // One byte repeated: code without a return, endless calls, returns everywhere.
    for (uint8_t fill : {0x00, 0xFF, 0xC9, 0xCD, 0xED, 0x45}) {
        for (size_t size : {166u, 4097u, 65536u, 70000u}) {
            std::vector<uint8_t> bytes(size, fill);
            plausibleTable(bytes, random);
            images.push_back(
                {"fill " + std::to_string(fill) + " of " + std::to_string(size), bytes});
        }
    }
    return images;
}

bool expectedExitCode(int code) {
    return code == 0 || code == 3 || code == 4;
}

TEST(DrvlensBadInput, LibraryEndsEveryRunWithAKnownExitCode) {
    FILE* discard = std::fopen("/dev/null", "w");
    ASSERT_NE(discard, nullptr);
    for (const BadImage& image : badImages()) {
        SCOPED_TRACE(image.name);
        std::string path = writeTempFile("bad.bin", image.bytes);
        char program[] = "drvlens";
        char* argv[] = {program, path.data(), nullptr};
        auto started = std::chrono::steady_clock::now();
        int code = drvlens::run(2, argv, stdin, discard);
        auto took = std::chrono::steady_clock::now() - started;
        EXPECT_TRUE(expectedExitCode(code)) << code;
        EXPECT_LT(took, std::chrono::seconds(5));
    }
    std::fclose(discard);
}

TEST(DrvlensBadInput, JsonReportAgreesWithTheTextReport) {
    for (const BadImage& image : badImages()) {
        SCOPED_TRACE(image.name);
        std::string path = writeTempFile("bad.bin", image.bytes);
        char program[] = "drvlens";
        char option[] = "--json";
        char* textArgv[] = {program, path.data(), nullptr};
        char* jsonArgv[] = {program, option, path.data(), nullptr};
        int textStatus = -1;
        int jsonStatus = -1;
        std::string text =
            captureOutput([&](FILE* out) { textStatus = drvlens::run(2, textArgv, stdin, out); });
        std::string json =
            captureOutput([&](FILE* out) { jsonStatus = drvlens::run(3, jsonArgv, stdin, out); });
        EXPECT_EQ(compareJsonWithText(path, json, jsonStatus, text, textStatus), "");
    }
}

TEST(DrvlensBadInput, ProgramEndsPromptlyAndQuietly) {
    std::vector<BadImage> images = badImages();
    for (size_t i = 0; i < images.size(); i += 5) {
        SCOPED_TRACE(images[i].name);
        RunResult run = runDrvlensBinary({writeTempFile("bad.bin", images[i].bytes)}, 10);
        EXPECT_TRUE(expectedExitCode(run.exitCode)) << run.exitCode;
        EXPECT_EQ(run.err, "");
    }
}

// Address space limits do not mix with the sanitizers' shadow memory.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

TEST(DrvlensBadInput, LongestFileScansInASmallMultipleOfItsSizeOrSaysMemoryRanOut) {
    if (kSanitized) {
        GTEST_SKIP() << "address space limits need a build without sanitizers";
    }
#ifdef _WIN32
    // The test runs the program in a job object with a memory cap, which Wine does not enforce.
    GTEST_SKIP() << "memory caps of a job object are not enforced under Wine";
#endif
    // A call ladder as long as a file can be read: its 2,000 callees all run on to the end.
    std::string path = writeTempFile("ladder.bin", ladderImage(kMaxImageFileBytes, 1, 2000));
    const std::string lastFunction =
        "    (internal)                  0xf813             59373(0xe7ed)\n";
    RunResult fits = runDrvlensBinary({path}, 60, size_t{160} << 20);
    EXPECT_EQ(fits.exitCode, 0);
    EXPECT_EQ(fits.err, "");
    EXPECT_TRUE(fits.out.ends_with(lastFunction))
        << fits.out.substr(fits.out.size() > 200 ? fits.out.size() - 200 : 0);

    RunResult tooLittle = runDrvlensBinary({path}, 60, size_t{48} << 20);
    EXPECT_EQ(tooLittle.exitCode, drvlens::kExitOutOfMemory);
    EXPECT_EQ(tooLittle.err, "");
    EXPECT_TRUE(tooLittle.out.ends_with(std::string("-----------------------------------------\n") +
                                        kOutOfMemoryMessage))
        << tooLittle.out;
    // The JSON report says so in its refusal, and holds nothing else.
    RunResult jsonTooLittle = runDrvlensBinary({"--json", path}, 60, size_t{48} << 20);
    EXPECT_EQ(jsonTooLittle.exitCode, drvlens::kExitOutOfMemory);
    EXPECT_EQ(jsonTooLittle.out, "{\"version\": 1, \"error\": \"Not enough memory to follow the "
                                 "drivers' code\", \"status\": 5}\n");
}

} // namespace
