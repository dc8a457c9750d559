// drvlens --diff end to end: pairs made by changing the worked example one way each, through the
// built program as text and as JSON. The JSON document must rebuild the text line for line, match
// its published schema, and say `same` exactly when the exit status is 0.
#include <gtest/gtest.h>

#include <functional>

#include "json_reading.h"
#include "test_support.h"
#include "testsupport/validate_json.h"

namespace {

std::vector<uint8_t> example() {
    std::string bytes = readTextFile(std::string(DRVLENS_SAMPLES_DIR) + "/example.bin");
    return {bytes.begin(), bytes.end()};
}

// The worked example with `change` applied: byte k of the file is the byte at logical 0xE000 + k.
std::vector<uint8_t> changed(const std::function<void(std::vector<uint8_t>&)>& change) {
    // Every call starts from a fresh copy of the sample, so no case sees another case's edit.
    std::vector<uint8_t> bytes = example();
    change(bytes);
    return bytes;
}

// Stores `value` low byte first at `at` and `at + 1`, with no bounds check. Example: put16(b, 16,
// 0xE0C1) writes 0xC1 at 16 and 0xE0 at 17.
void put16(std::vector<uint8_t>& bytes, size_t at, uint16_t value) {
    bytes[at] = static_cast<uint8_t>(value);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

// The example with a second driver whose pld_init is the first driver's pld_ioctl.
std::vector<uint8_t> withSecondDriver() {
    return changed([](std::vector<uint8_t>& b) {
        // Sets the word at offset 2 to 2, which the "driver added" case expects to read as "driver
        // count 1 -> 2".
        put16(b, 2, 2);
        // Four words written at offsets 26, 28, 30 and 32 form the second driver's record. The
        // expected lines read them as page 10 with pld_init at e0c0, the first driver's pld_ioctl.
        const uint16_t record[] = {1, 0x0312, 0x10, 0xE0C0};
        for (size_t i = 0; i < std::size(record); ++i) {
            put16(b, 26 + 2 * i, record[i]);
        }
    });
}

// Replaces each "%o" with the old path first, then each "%n" with the new path. The 2 in replace
// is the length of a mark.
std::string withPaths(std::string text, const std::string& oldPath, const std::string& newPath) {
    for (const auto& [mark, path] : {std::pair{"%o", oldPath}, std::pair{"%n", newPath}}) {
        for (size_t at; (at = text.find(mark)) != std::string::npos;) {
            text.replace(at, 2, path);
        }
    }
    return text;
}

// Runs `--diff` and `--json --diff` on the two files; returns the text run after checking that
// the JSON run agrees with it and with the schema.
RunResult runDiff(const std::string& oldPath, const std::string& newPath) {
    // Both runs use the same two files, so their outputs and statuses can be compared directly.
    RunResult text = runDrvlensBinary({"--diff", oldPath, newPath});
    RunResult json = runDrvlensBinary({"--json", "--diff", oldPath, newPath});
    // An empty string means the JSON rebuilt the text line for line and ended with the same
    // status; on failure the JSON is printed.
    EXPECT_EQ(compareJsonDiffWithText(json.out, json.exitCode, text.out, text.exitCode), "")
        << json.out;
    // The diff document must also match the "drvlens-diff" schema.
    EXPECT_EQ(testsupport::checkJsonSchema("drvlens-diff", json.out).faults, "") << json.out;
    EXPECT_EQ(text.err, "");
    EXPECT_EQ(json.err, "");
    return text;
}

TEST(DrvlensDiff, OneChangePerRow) {
    // Each case names one change. Statuses: 0 for no differences, 7 for differences, 4 for an
    // invalid image, 3 for a file too short for the table, 2 for a file that cannot be opened. The
    // "bytes after the code" case shows that bytes used follows the file's length: one byte
    // appended makes it 194 -> 195.
    const struct {
        const char* name;
        std::vector<uint8_t> oldImage;
        std::vector<uint8_t> newImage; // none: the file does not exist
        std::string expected;          // %o and %n stand for the two paths
        int exitCode;
    } cases[] = {
        {"identical images", example(), example(), "No differences between %o and %n\n", 0},
        {"bytes that drvlens never reads: a table slot past the count",
         example(), changed([](std::vector<uint8_t>& b) { b[100] = 0x55; }),
         "No differences between %o and %n\n", 0},
        {"one code byte, named by its function",
         example(), changed([](std::vector<uint8_t>& b) { b[0xB1] = 0x06; }),
         "driver 0: function e0b0 code changed at e0b1\n", 7},
        {"gap bytes, which the report dumps",
         example(), changed([](std::vector<uint8_t>& b) { b[0xB5] = 0x00, b[0xB6] = 0x00; }),
         "driver 0: gap e0b3 bytes changed at e0b5-e0b6\n", 7},
        {"a bad call added",
         example(), changed([](std::vector<uint8_t>& b) { b[0xB0] = 0xCD; }),
         "driver 0: bad call to c905 from e0b1 added\n"
         "driver 0: function e0b0 code changed at e0b0\n",
         7},
        {"a bad call's address byte just behind its function's RET",
         changed([](std::vector<uint8_t>& b) { b[0xB0] = 0xCD, b[0xB1] = 0xC9, b[0xB2] = 0x01; }),
         changed([](std::vector<uint8_t>& b) { b[0xB0] = 0xCD, b[0xB1] = 0xC9, b[0xB2] = 0x02; }),
         "driver 0: bad call to 01c9 from e0b1 removed\n"
         "driver 0: bad call to 02c9 from e0b1 added\n"
         "driver 0: gap e0b2 bytes changed at e0b2\n",
         7},
        {"entry point moved",
         example(), changed([](std::vector<uint8_t>& b) { put16(b, 16, 0xE0C1); }),
         "driver 0: pld_ioctl e0c0 -> e0c1\n"
         "driver 0: RET in API function e0c0 at e0c1 removed\n"
         "driver 0: RET in API function e0c1 at e0c1 added\n"
         "driver 0: function e0c0 removed, 2 bytes\n"
         "driver 0: function e0c1 added, 1 bytes\n"
         "driver 0: gap e0b3 resized 13 -> 14 bytes\n",
         7},
        {"function resized: its RET overwritten, it runs on into the next one",
         example(), changed([](std::vector<uint8_t>& b) { b[0xB2] = 0x00; }),
         "table: bytes required 54 -> 56\n"
         "driver 0: length 28 -> 30\n"
         "driver 0: function e0b0 resized 3 -> 18 bytes, code changed at e0b2\n"
         "driver 0: gap e0b3 removed, 13 bytes\n",
         7},
        {"driver added", example(), withSecondDriver(),
         "table: driver count 1 -> 2\n"
         "table: bytes required 54 -> 76\n"
         "driver 1: added\n"
         "driver 1: device type none -> ETHERNET\n"
         "driver 1: vendor none -> SMSC\n"
         "driver 1: driver version none -> 1.2\n"
         "driver 1: length none -> 2\n"
         "driver 1: page none -> 10\n"
         "driver 1: first address none -> e0c0\n"
         "driver 1: last address none -> e0c1\n"
         "driver 1: pld_init none -> e0c0\n"
         "driver 1: RET in API function e0c0 at e0c1 added\n"
         "driver 1: function e0c0 added, 2 bytes\n",
         7},
        {"driver removed", withSecondDriver(), example(),
         "table: driver count 2 -> 1\n"
         "table: bytes required 76 -> 54\n"
         "driver 1: removed\n"
         "driver 1: device type ETHERNET -> none\n"
         "driver 1: vendor SMSC -> none\n"
         "driver 1: driver version 1.2 -> none\n"
         "driver 1: length 2 -> none\n"
         "driver 1: page 10 -> none\n"
         "driver 1: first address e0c0 -> none\n"
         "driver 1: last address e0c1 -> none\n"
         "driver 1: pld_init e0c0 -> none\n"
         "driver 1: RET in API function e0c0 at e0c1 removed\n"
         "driver 1: function e0c0 removed, 2 bytes\n",
         7},
        {"bytes after the code: only the file's length differs",
         example(), changed([](std::vector<uint8_t>& b) { b.push_back(0xC9); }),
         "table: bytes used 194 -> 195\n", 7},
        {"an invalid second image, named in every line",
         example(), changed([](std::vector<uint8_t>& b) { put16(b, 14, 0x1234); }),
         "%n: Driver 0 entry point pld_open  is not in xmem (1234)\n"
         "%n: Preloaded driver binary file is invalid\n",
         4},
        {"a second image too short for the table", example(),
         changed([](std::vector<uint8_t>& b) { b.resize(100); }),
         "%n: File read failed (got 100, expected 166)\n", 3},
        {"a second image whose code runs past its end", example(),
         changed([](std::vector<uint8_t>& b) { b.resize(0xC1); }),
         "%n: File read failure while attempting to determine length of driver\n", 4},
        {"a missing first image", {}, example(), "%o: File open failed\n", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty old image means a path under /nonexistent that is never written, so the run
        // refuses with "%o: File open failed" and status 2.
        std::string oldPath = c.oldImage.empty() ? "/nonexistent/folder/old.bin"
                                                 : writeTempFile("old.bin", c.oldImage);
        // The new image is always written to a file, even when it is empty.
        std::string newPath = writeTempFile("new.bin", c.newImage);
        RunResult run = runDiff(oldPath, newPath);
        // The marks are replaced only now, because writeTempFile picks the paths.
        EXPECT_EQ(run.out, withPaths(c.expected, oldPath, newPath));
        EXPECT_EQ(run.exitCode, c.exitCode);
    }
}

// Shows that a byte inside two overlapping functions is reported once under each of them.
TEST(DrvlensDiff, OverlappingFunctionsEachNameTheirChangedBytes) {
    // pld_init, 0xE0A6-0xE0AF, calls 0xE0AC, inside itself; the callee runs to the same LRET. A
    // byte at 0xE0AC belongs to both.
    std::vector<uint8_t> before = ImageBuilder()
                                      .header(1, 1, 0x10)
                                      .driver(0, 1, 0x0312, 0x10, {0xE0A6})
                                      .place(0xA6, {0xCD, 0xAC, 0xE0, 0x00, 0x00, 0x00, 0x11,
                                                    0x22, 0xED, 0x45})
                                      .bytes;
    std::vector<uint8_t> after = before;
    // File offset 0xAC is logical 0xE0AC, inside both pld_init (0xE0A6-0xE0AF) and the callee that
    // starts at 0xE0AC.
    after[0xAC] = 0x12;
    RunResult run = runDiff(writeTempFile("old.bin", before), writeTempFile("new.bin", after));
    EXPECT_EQ(run.out, "driver 0: function e0a6 code changed at e0ac\n"
                       "driver 0: function e0ac code changed at e0ac\n");
    EXPECT_EQ(run.exitCode, 7);
}

TEST(DrvlensDiff, LongListsOfRangesAreCounted) {
    // One function of 200 bytes with every other byte changed: 100 ranges, 64 listed.
    std::vector<uint8_t> code(200, 0x00);
    // The function ends in kOpRet, so it spans all 200 bytes, 0xE0A6 to 0xE16D.
    code.back() = kOpRet;
    std::vector<uint8_t> before =
        ImageBuilder().header(1, 1, 0x10).driver(0, 1, 0x0312, 0x10, {0xE0A6}).place(0xA6, code).bytes;
    std::vector<uint8_t> after = before;
    std::string listed;
    for (size_t i = 0; i < 100; ++i) {
        // Only even offsets change, 0xE0A6, 0xE0A8 and so on up to 0xE16C. The untouched odd bytes
        // between them keep each change a one-byte range, giving 100 ranges.
        after[0xA6 + 2 * i] = 0x01;
        if (i < 64) {
            char address[8];
            // %zx because the address is a size_t.
            std::snprintf(address, sizeof address, "%04zx", 0xE0A6 + 2 * i);
            listed += (listed.empty() ? "" : ", ") + std::string(address);
        }
    }
    RunResult run = runDiff(writeTempFile("old.bin", before), writeTempFile("new.bin", after));
    // 100 ranges with 64 listed leaves 36 to be counted.
    EXPECT_EQ(run.out, "driver 0: function e0a6 code changed at " + listed + " and 36 more ranges\n");
    EXPECT_EQ(run.exitCode, 7);
}

// Command lines that --diff refuses: too few files, or --strict combined with --diff.
TEST(DrvlensDiff, CommandLine) {
    const std::string path = writeTempFile("old.bin", example());
    const std::string usage = "Usage: drvlens [--json] --diff old.bin new.bin\n";
    const std::vector<std::vector<std::string>> refused = {
        {"--diff"}, {"--diff", path}, {"--strict", "--diff", path, path}};
    for (const auto& args : refused) {
        RunResult run = runDrvlensBinary(args);
        EXPECT_EQ(run.out, usage);
        EXPECT_EQ(run.exitCode, 1);
    }
    // --json also takes effect after --diff, and the usage refusal then comes out as a JSON
    // document.
    RunResult json = runDrvlensBinary({"--diff", "--json", path});
    EXPECT_EQ(json.out, "{\"version\": 1, \"error\": \"Usage: drvlens [--json] --diff old.bin "
                        "new.bin\", \"status\": 1}\n");
    // Words after the two files are ignored, as after the one file of a report.
    RunResult extra = runDrvlensBinary({"--diff", path, path, "more"});
    // The same file on both sides gives no differences, and the extra word changes nothing.
    EXPECT_EQ(extra.out, "No differences between " + path + " and " + path + "\n");
    EXPECT_EQ(extra.exitCode, 0);
}

} // namespace
