// The driver boxes and the per-driver report, printed from images built in the test.
#include <gtest/gtest.h>

#include "report.h"
#include "test_support.h"

namespace {

// What driverMap gives back: ok is false when printDriverMap returned nonzero, and text holds
// everything printed up to then, the failure message included.
struct Printed {
    bool ok;
    std::string text;
};

Printed driverMap(const ImageBuilder& builder) {
    ImageFile image{builder.bytes};
    DriverTable table = decodeImageTable(image);
    std::vector<AddressTables> drivers;
    long total = 0;
    bool ok = true;
    std::string text = captureOutput([&](FILE* out) {
        // ok is set inside the capture so that printTotals can be skipped after a failure; the
        // text then ends with the failure message instead of the totals.
        ok = printDriverMap(image, table, drivers, total, out) == 0;
        if (ok) {
            printTotals(image, table, total, out);
        }
    });
    return {ok, text};
}

// Scans driver k's entry points into scan and prints its report; a failed scan is recorded as a
// test failure, but the report is still printed from whatever tables scan holds.
std::string driverReport(const ImageBuilder& builder, int k) {
    ImageFile image{builder.bytes};
    DriverTable table = decodeImageTable(image);
    DriverScan scan;
    EXPECT_TRUE(fillDriverTables(image, table, k, scan));
    return captureOutput([&](FILE* out) { printDriverReport(image, table, k, scan.tables, out); });
}

TEST(DriverMap, BoxesShowTheCompiledPageAndDashesForADriverWithoutCode) {
    // Driver 3's code runs from 0xFFFE past the top of the address space: its box ends at 0x0000.
    ImageBuilder builder;
    // Table page 0x10. Driver 0, compiled for 0x11, has page delta 1, so 0xE000 reads offset
    // 0x1000 (NOP, RET: e000-e001); driver 1 has no entry points; driver 2's seventh entry point
    // 0xE0B0 reads offset 0xB0 (LRET: e0b0-e0b1); driver 3's 0xFFFE reads offset 0x1FFE, three
    // bytes ending in RET.
    builder.header(1, 4, 0x10)
        .driver(0, 1, 0x0100, 0x11, {0xE000})
        .driver(1, 0, 0, 0x22, {})
        .driver(2, 2, 0, 0x10, {0, 0, 0, 0, 0, 0, 0xE0B0})
        .driver(3, 1, 0, 0x10, {0xFFFE})
        .place(0x1000, {0x00, 0xC9})
        .place(0xB0, {0xED, 0x45})
        .place(0x1FFE, {0x00, 0x00, 0xC9});
    Printed printed = driverMap(builder);
    EXPECT_TRUE(printed.ok);
    // Each box's prefix is the driver's compiled base xpc in hex, not the table page.
    EXPECT_EQ(printed.text, "| 11:e000   Driver 0                    |\n"
                            "| 11:e001                               |\n"
                            "-----------------------------------------\n"
                            "| 22:----   Driver 1                    |\n"
                            "| 22:----                               |\n"
                            "-----------------------------------------\n"
                            "| 10:e0b0   Driver 2                    |\n"
                            "| 10:e0b1                               |\n"
                            "-----------------------------------------\n"
                            "| 10:fffe   Driver 3                    |\n"
                            "| 10:0000                               |\n"
                            "-----------------------------------------\n"
                            "Total bytes required: 93\n"
                            "Total bytes used:     8193\n");
}

TEST(DriverMap, StopsAtTheDriverWhoseCodeLiesBeyondTheFile) {
    ImageBuilder builder;
    // Driver 0's RET sits at offset 0xA6, the first byte behind the 166-byte table, and makes the
    // file 0xA7 bytes long, so driver 1's entry 0xE0B0 (offset 0xB0) lies past its end.
    builder.header(1, 2, 0x10).driver(0, 1, 0, 0x10, {0xE0A6}).driver(1, 1, 0, 0x10, {0xE0B0});
    builder.place(0xA6, {0xC9});
    Printed printed = driverMap(builder);
    EXPECT_FALSE(printed.ok);
    // Driver 0's box is printed before the failure, and no totals follow the message.
    EXPECT_EQ(printed.text, "| 10:e0a6   Driver 0                    |\n"
                            "| 10:e0a6                               |\n"
                            "-----------------------------------------\n" +
                                std::string(kCodeBeyondFileMessage));
}

TEST(DriverReport, NamesTypesAndVendorsOrShowsTheirNumbers) {
    // The version's high byte picks the vendor and its low byte prints as two hex digits,
    // major.minor: 0x0421 gives vendor 4 and 2.1, 0x00FF gives vendor 0 and 15.15; type 0 and
    // vendor 0 print as empty names.
    struct {
        uint16_t deviceType;
        uint16_t driverVersion;
        const char* typeLine;
        const char* versionLine;
    } cases[] = {
        {0, 0x00FF, "  Device type      : \n", "  Driver version   : , 15.15\n"},
        {2, 0x0100, "  Device type      : PARALLEL FLASH\n",
         "  Driver version   : parallel flash, 0.0\n"},
        {1, 0x0421, "  Device type      : ETHERNET\n", "  Driver version   : ASIX, 2.1\n"},
        {3, 0x0512, "  Device type      : unknown (3)\n",
         "  Driver version   : unknown (5), 1.2\n"},
        {65535, 0xFF00, "  Device type      : unknown (65535)\n",
         "  Driver version   : unknown (255), 0.0\n"},
    };
    for (const auto& c : cases) {
        ImageBuilder builder;
        builder.header(1, 1, 0x10).driver(0, c.deviceType, c.driverVersion, 0x10, {});
        std::string expected = std::string("\n") + c.typeLine + c.versionLine +
                               "  Driver length    : 0\n  Compiled base xpc: 10\n";
        // Only the opening lines are compared; with no entry points the driver length is 0.
        EXPECT_EQ(driverReport(builder, 0).substr(0, expected.size()), expected);
    }
}

TEST(DriverReport, ListsSharedAndCalledEntryPointsAsExternalOnly) {
    // pld_init and pld_tick share one function; pld_open ends with LRET and is also called by
    // pld_init, so as a call target it raises the internal function's check; 0xE0C0 is internal.
    ImageBuilder builder;
    // At 0xE0A6: CALL 0xE0B0, CALL 0xE0C0, LRET, so pld_init ends after 8 bytes; the two zeros
    // behind it and the 13 fill bytes before 0xE0C0 belong to no function and show up as gaps, and
    // the block at 0xE0C0 holds no CALL, RET or LRET before its closing 0xC9, giving 19 bytes.
    builder.header(1, 1, 0x10)
        .driver(0, 1, 0x0312, 0x10, {0xE0A6, 0xE0B0, 0, 0xE0A6})
        .place(0xA6, {0xCD, 0xB0, 0xE0, 0xCD, 0xC0, 0xE0, 0xED, 0x45, 0x00, 0x00})
        .place(0xB0, {0x00, 0xED, 0x45})
        .place(0xC0, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD,
                      0xEE, 0xFF, 0x00, 0x01, 0x02, 0xC9});
    // pld_tick repeats pld_init's address and length, and entry points that are 0 print as
    // asterisks.
    EXPECT_EQ(driverReport(builder, 0),
              "\n"
              "  Device type      : ETHERNET\n"
              "  Driver version   : SMSC, 1.2\n"
              "  Driver length    : 45\n"
              "  Compiled base xpc: 10\n"
              "\n"
              "    *** FOUND LRET IN NON-API FUNCTION IN e0b0 FROM e0b1 ***\n"
              "\n"
              "    External entry points       Address            Length\n"
              "    ---------------------       -------            ------\n"
              "    pld_init                    0xe0a6                8(0x0008)\n"
              "    pld_open                    0xe0b0                3(0x0003)\n"
              "    pld_ioctl                   ****               ****\n"
              "    pld_tick                    0xe0a6                8(0x0008)\n"
              "    pld_write                   ****               ****\n"
              "    pld_read                    ****               ****\n"
              "    pld_close                   ****               ****\n"
              "\n"
              "    Internal functions          Address            Length\n"
              "    ---------------------       -------            ------\n"
              "    (internal)                  0xe0c0               19(0x0013)\n"
              "\n"
              "     Gap from e0ae to e0b0 (2 bytes)\n"
              "     00 00 \n"
              "\n"
              "     Gap from e0b3 to e0c0 (13 bytes)\n"
              "     00 00 00 00 00 00 00 00 00 00 00 00 00 \n");
}

TEST(DriverReport, LengthCountsOverlappingFunctionsOnceForEach) {
    // 0xE0A6 calls 0xE0A9, which lies inside it: 5 + 2 bytes for 5 bytes of code.
    ImageBuilder builder;
    builder.header(1, 1, 0x10)
        .driver(0, 0, 0, 0x10, {0xE0A6})
        .place(0xA6, {0xCD, 0xA9, 0xE0, 0xED, 0x45});
    ImageFile image{builder.bytes};
    DriverScan scan;
    ASSERT_TRUE(fillDriverTables(image, decodeImageTable(image), 0, scan));
    // The functions table holds 0xE0A6 with 5 bytes (CALL, LRET) and 0xE0A9 with 2 (the LRET
    // alone).
    EXPECT_EQ(driverLength(scan.tables), 7);
}

} // namespace
