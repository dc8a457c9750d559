// Runs the built drvlens end to end and compares its whole output and exit code.
#include <gtest/gtest.h>

#include "test_support.h"

namespace {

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

TEST(DrvlensProgram, WorkedExampleMatchesByteForByte) {
    std::string path = std::string(DRVLENS_SAMPLES_DIR) + "/example.bin";
    RunResult run = runDrvlensBinary({path});
    char expected[sizeof kWorkedExampleReport + 512];
    std::snprintf(expected, sizeof expected, kWorkedExampleReport, path.c_str());
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "");
}

} // namespace
