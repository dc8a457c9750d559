// Runs the built drvlens end to end and compares its whole output and exit code.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <filesystem>

#include "test_support.h"

namespace {

// A printf format with one %s for the file path. Its table box runs from e000 to e019, 26 bytes,
// which is 6 header bytes plus one 20-byte record. Total bytes required is that table plus the
// driver's length: 26 + 28 = 54.
const char kWorkedExampleReport[] =
    "Overview of preloaded drivers contained in %s\n"
    "-----------------------------------------\n"
    "| 10:e000   Driver information table    |\n"
    "| 10:e019   version 1, driver count 1   |\n"
    "-----------------------------------------\n"
    "| 10:e0a6   Driver 0                    |\n"
    "| 10:e0c1                               |\n"
    "-----------------------------------------\n"
    "Total bytes required: 54\n"
    "Total bytes used:     194\n"
    "\n"
    "  Device type      : ETHERNET\n"
    "  Driver version   : SMSC, 1.2\n"
    "  Driver length    : 28\n"
    "  Compiled base xpc: 10\n"
    "\n"
    "    *** POTENTIAL BAD CALL      TO 0100 FROM e0aa ***\n"
    "\n"
    "    *** FOUND RET IN API FUNCTION      IN e0c0 FROM e0c1 ***\n"
    "\n"
    "    External entry points       Address            Length\n"
    "    ---------------------       -------            ------\n"
    "    pld_init                    0xe0a6                8(0x0008)\n"
    "    pld_open                    ****               ****\n"
    "    pld_ioctl                   0xe0c0                2(0x0002)\n"
    "    pld_tick                    ****               ****\n"
    "    pld_write                   ****               ****\n"
    "    pld_read                    ****               ****\n"
    "    pld_close                   ****               ****\n"
    "\n"
    "    Internal functions          Address            Length\n"
    "    ---------------------       -------            ------\n"
    "    (internal)                  0xe0b0                3(0x0003)\n"
    "\n"
    "     Gap from e0ae to e0b0 (2 bytes)\n"
    "     00 00 \n"
    "\n"
    "     Gap from e0b3 to e0c0 (13 bytes)\n"
    "     ff ff ff ff ff ff ff ff ff ff ff ff ff \n";

// The report must match byte for byte, including the overview line that holds the path as given.
TEST(DrvlensProgram, WorkedExampleMatchesByteForByte) {
    std::string path = std::string(DRVLENS_SAMPLES_DIR) + "/example.bin";
    RunResult run = runDrvlensBinary({path});
    // Leaves 512 bytes beyond the format for the path; snprintf cuts a longer path, and the
    // comparison then fails.
    char expected[sizeof kWorkedExampleReport + 512];
    std::snprintf(expected, sizeof expected, kWorkedExampleReport, path.c_str());
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "");
}

// For these samples only the exit status and an empty standard error are checked, not the report.
TEST(DrvlensProgram, BundledSamplesRunCleanly) {
    for (const char* name : {"two-pages.bin", "wrong-returns.bin"}) {
        SCOPED_TRACE(name);
        RunResult run = runDrvlensBinary({std::string(DRVLENS_SAMPLES_DIR) + "/" + name});
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.err, "");
    }
}

// The 41-character border between the boxes of the map.
const char kDashes[] = "-----------------------------------------\n";

// One run of drvlens on a written image: the extra arguments placed after its path, the whole
// expected standard output and the exit status.
struct ProgramCase {
    const char* name;
    std::vector<uint8_t> image; // written to a file named after the case; none when empty
    std::vector<std::string> extraArgs;
    std::string expectedAfterPath; // the output; "%s" stands for the image's path
    int exitCode;
};

std::string withPath(const std::string& text, const std::string& path) {
    std::string result = text;
    for (size_t at; (at = result.find("%s")) != std::string::npos;) {
        result.replace(at, 2, path);
    }
    return result;
}

// A header of version 1 at table page xpc that claims count records and writes none.
std::vector<uint8_t> tableOnly(uint16_t count, uint16_t xpc) {
    return ImageBuilder().header(1, count, xpc).bytes;
}

// Status 1 when no file is given, 2 when the file cannot be opened, and 3 when fewer than the 166
// table bytes can be read; the message names how many bytes arrived.
TEST(DrvlensProgram, CommandLineAndFileFailures) {
    RunResult usage = runDrvlensBinary({});
    EXPECT_EQ(usage.out, "Usage: drvlens filename.bin\n");
    EXPECT_EQ(usage.exitCode, 1);

    RunResult missing = runDrvlensBinary({"/nonexistent/folder/driver.bin"});
    EXPECT_EQ(missing.out, "File open failed\n");
    EXPECT_EQ(missing.exitCode, 2);

    // 166 is the largest table, 6 header bytes plus eight 20-byte records, so even 165 bytes is
    // refused, although this header's count is 0.
    for (size_t size : {0, 1, 165}) {
        std::vector<uint8_t> bytes = tableOnly(0, 0x10);
        bytes.resize(size);
        RunResult shortRead = runDrvlensBinary({writeTempFile("short.bin", bytes)});
        EXPECT_EQ(shortRead.out,
                  "File read failed (got " + std::to_string(size) + ", expected 166)\n");
        EXPECT_EQ(shortRead.exitCode, 3);
        EXPECT_EQ(shortRead.err, "");
    }
}

TEST(DrvlensProgram, EightDriversFillTheTable) {
    // The most records that fit the table; a table page above 0xff prints all its digits.
    ImageBuilder builder;
    // Page 0x123 needs three hex digits and prints as 123:. The table ends at e0a5, and the bytes
    // required equal the table's 166.
    builder.header(3, 8, 0x123);
    for (int k = 0; k < 8; ++k) {
        // Records without entry points print ---- in place of an address in their box.
        builder.driver(k, 1, 0, 0x123, {});
    }
    RunResult run = runDrvlensBinary({writeTempFile("eight.bin", builder.bytes)});
    EXPECT_EQ(run.exitCode, 0);
    std::string expectedStart = std::string(kDashes) +
                                "| 123:e000   Driver information table    |\n"
                                "| 123:e0a5   version 3, driver count 8   |\n" +
                                kDashes + "| 123:----   Driver 0                    |\n";
    // Only fragments of the long report are searched; on a mismatch the whole output is printed.
    EXPECT_NE(run.out.find(expectedStart), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("| 123:----   Driver 7                    |\n"
                           "| 123:----                               |\n" +
                           std::string(kDashes) +
                           "Total bytes required: 166\nTotal bytes used:     166\n"),
              std::string::npos)
        << run.out;
}

// Each expected output begins with the overview line, which comes before any check of the image.
TEST(DrvlensProgram, WholeOutputAndExitCode) {
    const std::string overview = "Overview of preloaded drivers contained in %s\n";
    const std::string readFailure =
        "File read failure while attempting to determine length of driver\n";
    const std::string oneDriverTableBox = std::string(kDashes) +
                                          "| 10:e000   Driver information table    |\n"
                                          "| 10:e019   version 1, driver count 1   |\n" +
                                          kDashes;
    // Status 4 covers every refusal of the image itself. Entry points outside the window are all
    // listed before the verdict: e000 passes, dfff and below fail, and zeros are skipped. Other
    // refusals are a count above 8 and code that runs past the end of the file; there the map
    // already printed is kept and the read-failure line follows it.
    const ProgramCase cases[] = {
        {"empty table; arguments after the first are ignored",
         tableOnly(0, 0x10),
         {"more", "args"},
         overview + kDashes +
             "| 10:e000   Driver information table    |\n"
             "| 10:e005   version 1, driver count 0   |\n" +
             kDashes + "Total bytes required: 6\nTotal bytes used:     166\n",
         0},
        {"entry points outside the window, all reported",
         ImageBuilder()
             .header(1, 3, 0x10)
             .driver(0, 1, 0, 0x10, {0xE000, 0, 0, 0, 0, 0, 0})
             .driver(1, 1, 0, 0x10, {0x1234, 0, 0xDFFF})
             .driver(2, 1, 0, 0x10, {0, 0, 0, 0, 0, 0, 0x0010})
             .bytes,
         {},
         overview + "Driver 1 entry point pld_init  is not in xmem (1234)\n"
                    "Driver 1 entry point pld_ioctl is not in xmem (dfff)\n"
                    "Driver 2 entry point pld_close is not in xmem (0010)\n"
                    "Preloaded driver binary file is invalid\n",
         4},
        {"records past the count are not checked",
         ImageBuilder()
             .header(1, 1, 0x10)
             .driver(0, 0, 0, 0x10, {})
             .driver(1, 1, 0, 0x10, {0x1234})
             .bytes,
         {},
         overview + oneDriverTableBox +
             "| 10:----   Driver 0                    |\n"
             "| 10:----                               |\n" +
             kDashes +
             "Total bytes required: 26\nTotal bytes used:     166\n"
             "\n  Device type      : \n  Driver version   : , 0.0\n  Driver length    : 0\n"
             "  Compiled base xpc: 10\n"
             "\n    External entry points       Address            Length\n"
             "    ---------------------       -------            ------\n"
             "    pld_init                    ****               ****\n"
             "    pld_open                    ****               ****\n"
             "    pld_ioctl                   ****               ****\n"
             "    pld_tick                    ****               ****\n"
             "    pld_write                   ****               ****\n"
             "    pld_read                    ****               ****\n"
             "    pld_close                   ****               ****\n"
             "\n    Internal functions          Address            Length\n"
             "    ---------------------       -------            ------\n",
         0},
        {"more than eight drivers",
         ImageBuilder().header(1, 9, 0x10).driver(0, 1, 0, 0x10, {0x1234}).bytes,
         {},
         overview + "Driver count 9 is more than 8\nPreloaded driver binary file is invalid\n",
         4},
        {"entry point beyond the end of the file, in the middle of the map",
         ImageBuilder()
             .header(2, 2, 0x3F)
             .driver(0, 1, 0, 0x3F, {0xE0A6})
             .driver(1, 1, 0, 0x40, {0xE000})
             .place(0xA6, {0xC9})
             .bytes,
         {},
         overview + kDashes +
             "| 3f:e000   Driver information table    |\n"
             "| 3f:e02d   version 2, driver count 2   |\n" +
             kDashes +
             "| 3f:e0a6   Driver 0                    |\n"
             "| 3f:e0a6                               |\n" +
             kDashes + readFailure,
         4},
        {"code running into the end of the file",
         ImageBuilder()
             .header(1, 1, 0x10)
             .driver(0, 1, 0, 0x10, {0xE0A6})
             .place(0xA6, {0x00, 0xED})
             .bytes,
         {},
         overview + oneDriverTableBox + readFailure,
         4},
        {"call whose address is cut off by the end of the file",
         ImageBuilder()
             .header(1, 1, 0x10)
             .driver(0, 1, 0, 0x10, {0xE0A6})
             .place(0xA6, {0x00, 0xCD, 0xE0})
             .bytes,
         {},
         overview + oneDriverTableBox + readFailure,
         4},
    };
    // Extra arguments go after the path, where drvlens ignores them; standard error must stay
    // empty even for refusals.
    for (const ProgramCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = writeTempFile("case.bin", c.image);
        std::vector<std::string> args = {path};
        args.insert(args.end(), c.extraArgs.begin(), c.extraArgs.end());
        RunResult run = runDrvlensBinary(args);
        EXPECT_EQ(run.out, withPath(c.expectedAfterPath, path));
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.err, "");
    }
}

// The hint when no page of the file holds a driver table.
const char kFullMemoryHint[] =
    "A full memory image? Cut the driver image out first: carvimg FILE XPC driver.bin\n";

// What drvlens reads as this sample's header gives a count of 65535, so the image is refused. The
// page finder's hint then names page 10, where the sample's only table lies.
TEST(DrvlensProgram, FullMemoryImageGetsTheCarvimgHintWithItsPage) {
    std::string path = std::string(DRVLENS_SAMPLES_DIR) + "/memory/board-memory.img";
    RunResult run = runDrvlensBinary({path});
    EXPECT_EQ(run.out, "Overview of preloaded drivers contained in " + path +
                           "\n"
                           "Driver count 65535 is more than 8\n"
                           "Preloaded driver binary file is invalid\n"
                           "A full memory image? Cut the driver image out first: "
                           "carvimg FILE 10 driver.bin\n");
    EXPECT_EQ(run.exitCode, 4);
    EXPECT_EQ(run.err, "");
}

// The hint follows a refusal only when the file is longer than 0x10000 bytes: none at 65536, and
// present at 65537, for a count refusal and an entry-point refusal alike.
TEST(DrvlensProgram, HintOnlyForFilesLongerThan64KiB) {
    const std::string invalid = "Preloaded driver binary file is invalid\n";
    const struct {
        const char* name;
        std::vector<uint8_t> table;
        size_t size;
        std::string failure;
    } cases[] = {
        {"too many drivers, 64 KiB", tableOnly(9, 0x10), 0x10000,
         "Driver count 9 is more than 8\n" + invalid},
        {"too many drivers, 64 KiB and one byte", tableOnly(9, 0x10), 0x10001,
         "Driver count 9 is more than 8\n" + invalid + kFullMemoryHint},
        {"entry point outside the window, 64 KiB and one byte",
         ImageBuilder().header(1, 1, 0x10).driver(0, 1, 0, 0x10, {0x1234}).bytes, 0x10001,
         "Driver 0 entry point pld_init  is not in xmem (1234)\n" + invalid + kFullMemoryHint},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = c.table;
        // Padding with 0xFF makes the rest erased memory, so the expected hint is the one for no
        // page found.
        bytes.resize(c.size, 0xFF);
        std::string path = writeTempFile("long.bin", bytes);
        RunResult run = runDrvlensBinary({path});
        EXPECT_EQ(run.out, "Overview of preloaded drivers contained in " + path + "\n" + c.failure);
        EXPECT_EQ(run.exitCode, 4);
    }
    // A long file whose table passes gets its report as before, without the hint.
    std::vector<uint8_t> bytes = tableOnly(0, 0x10);
    bytes.resize(0x10001, 0xFF);
    RunResult valid = runDrvlensBinary({writeTempFile("long.bin", bytes)});
    EXPECT_EQ(valid.exitCode, 0);
    EXPECT_EQ(valid.out.find("carvimg"), std::string::npos);
}

// --help and -h print the usage and the manual pointer with status 0 even when arguments follow
// them.
TEST(DrvlensProgram, HelpAndVersionOnlyAsFirstArgument) {
    const std::string helpStart = "Usage: drvlens filename.bin\n"
                                  "       drvlens [--json] [--strict] filename.bin\n"
                                  "       drvlens [--json] --diff old.bin new.bin\n"
                                  "       drvlens [--strict] --svg filename.bin > map.svg\n"
                                  "\n"
                                  "Checks a driver image file";
    for (const char* option : {"--help", "-h"}) {
        SCOPED_TRACE(option);
        RunResult help = runDrvlensBinary({option, "more"});
        EXPECT_EQ(help.out.substr(0, helpStart.size()), helpStart);
        EXPECT_TRUE(help.out.ends_with("\n\nSee the manual page: man drvlens\n")) << help.out;
        EXPECT_EQ(help.exitCode, 0);
        EXPECT_EQ(help.err, "");
    }
    RunResult version = runDrvlensBinary({"--version"});
    // KIT_VERSION is a string macro joined to the literal at compile time.
    EXPECT_EQ(version.out, "drvlens " KIT_VERSION "\n");
    EXPECT_EQ(version.exitCode, 0);

    // A file really named --help is reached as ./--help.
    std::string example = readTextFile(std::string(DRVLENS_SAMPLES_DIR) + "/example.bin");
    std::string path =
        writeTempFile("--help", std::vector<uint8_t>(example.begin(), example.end()));
    // The working folder changes so that ./--help is a relative path to the written file. It is
    // restored right after the run, before any check, so later tests start from the original
    // folder.
    char previous[PATH_MAX];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(std::filesystem::path(path).parent_path().string().c_str()), 0);
    RunResult file = runDrvlensBinary({"./--help"});
    ASSERT_EQ(chdir(previous), 0);
    char expected[sizeof kWorkedExampleReport + 512];
    // The report names the file exactly as given, ./--help.
    std::snprintf(expected, sizeof expected, kWorkedExampleReport, "./--help");
    EXPECT_EQ(file.out, expected);
    EXPECT_EQ(file.exitCode, 0);
}

// --strict keeps the report byte for byte and changes only the status. The status is 6 when a bad
// call, a RET in an API function or an LRET in an internal function is found; otherwise the plain
// status stays, so a refused image keeps 4 and a missing file keeps 2.
TEST(DrvlensProgram, StrictFailsOnlyOnBadCode) {
    const std::vector<uint8_t> invalid =
        ImageBuilder().header(1, 1, 0x10).driver(0, 1, 0, 0x10, {0x1234}).bytes;
    // An LRET in an internal function alone is bad code too.
    const std::vector<uint8_t> lretOnly = ImageBuilder()
                                              .header(1, 1, 0x10)
                                              .driver(0, 1, 0, 0x10, {0xE0A6})
                                              .place(0xA6, {0xCD, 0xAB, 0xE0, 0xED, 0x45, 0xED, 0x45})
                                              .bytes;
    const struct {
        const char* name;
        std::string path;
        int plainStatus;
        int strictStatus;
    } cases[] = {
        {"bad call and RET in an API function", std::string(DRVLENS_SAMPLES_DIR) + "/example.bin",
         0, 6},
        {"clean drivers in two pages", std::string(DRVLENS_SAMPLES_DIR) + "/two-pages.bin", 0, 0},
        {"wrong returns", std::string(DRVLENS_SAMPLES_DIR) + "/wrong-returns.bin", 0, 6},
        {"LRET in an internal function", writeTempFile("lret.bin", lretOnly), 0, 6},
        {"refused image keeps its status", writeTempFile("invalid.bin", invalid), 4, 4},
        {"missing file keeps its status", "/nonexistent/folder/driver.bin", 2, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunResult plain = runDrvlensBinary({c.path});
        RunResult plainJson = runDrvlensBinary({"--json", c.path});
        EXPECT_EQ(plain.exitCode, c.plainStatus);
        // The same report, text or JSON, with the options in either order.
        const std::vector<std::vector<std::string>> strictRuns = {
            {"--strict", c.path}, {"--strict", "--json", c.path}, {"--json", "--strict", c.path}};
        for (const auto& args : strictRuns) {
            RunResult strict = runDrvlensBinary(args);
            // Two arguments means only --strict and the path, so the text report is expected; the
            // other runs include --json and must match the plain JSON run.
            EXPECT_EQ(strict.out, args.size() == 2 ? plain.out : plainJson.out);
            EXPECT_EQ(strict.exitCode, c.strictStatus);
            EXPECT_EQ(strict.err, "");
        }
    }
    // --strict with no file after it gets the usage refusal and status 1.
    RunResult usage = runDrvlensBinary({"--strict"});
    EXPECT_EQ(usage.out, "Usage: drvlens filename.bin\n");
    EXPECT_EQ(usage.exitCode, 1);
}

} // namespace
