// The gap finder and the hexadecimal gap dump.
#include <gtest/gtest.h>

#include "gaps.h"
#include "test_support.h"

namespace {

// Each gap runs from the end of one function to the start of the next in start order. In the third
// case the gap is 0xE010 + 0x10 = 0xE020 up to 0xE0F0, which is 0xD0 bytes, even though the first
// function ends further on. A function that runs past 0xffff leaves no gap after it.
TEST(GapFinder, FindsSpaceBetweenNeighbouringFunctions) {
    struct {
        const char* name;
        AddressTable functions;
        AddressTable gaps;
    } cases[] = {
        {"no functions", {}, {}},
        {"one function", {{0xE000, 0x10}}, {}},
        {"back to back", {{0xE000, 0x10}, {0xE010, 4}}, {}},
        {"two bytes apart", {{0xE000, 0x10}, {0xE012, 1}}, {{0xE010, 2}}},
        {"measured from the function that starts later, not the furthest end",
         {{0xE000, 0x100}, {0xE010, 0x10}, {0xE0F0, 1}},
         {{0xE020, 0xD0}}},
        {"overlap, then a gap",
         {{0xE000, 8}, {0xE004, 2}, {0xE010, 1}, {0xE020, 1}},
         {{0xE006, 0x0A}, {0xE011, 0x0F}}},
        {"last function running past 0xffff", {{0xE000, 1}, {0xFFF0, 0x20}}, {{0xE001, 0x1FEF}}},
        {"function running past 0xffff, another starting inside it",
         {{0xFFF0, 0x20}, {0xFFF8, 1}},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AddressTable gaps;
        // findGaps fills the table passed in, which starts empty here.
        findGaps(c.functions, gaps);
        EXPECT_EQ(gaps, c.gaps);
    }
}

// Wraps the bytes in an ImageFile and captures what dumpGaps writes. pageDelta picks which page's
// bytes a logical address reads.
std::string dump(const AddressTable& gaps, const std::vector<uint8_t>& bytes, int pageDelta = 0) {
    ImageFile image{bytes};
    return captureOutput([&](FILE* out) { dumpGaps(gaps, image, pageDelta, out); });
}

// Byte i holds i mod 256, so each dumped value shows which file offset was read.
std::vector<uint8_t> counting(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<uint8_t>(i);
    }
    return bytes;
}

TEST(GapDump, PrintsSixteenBytesToALine) {
    std::vector<uint8_t> bytes = counting(0x40);
    // Each gap starts with a blank line and a header giving start, end and length, and every byte
    // is followed by a blank.
    EXPECT_EQ(dump({{0xE010, 2}}, bytes), "\n     Gap from e010 to e012 (2 bytes)\n     10 11 \n");
    // A full line ends with a line end and the next line's indent, and nothing after it.
    EXPECT_EQ(dump({{0xE000, 16}}, bytes),
              "\n     Gap from e000 to e010 (16 bytes)\n"
              "     00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f \n     ");
    // A 17-byte gap fills one line and puts its last byte on a second line; the next gap's header
    // follows after a blank line.
    EXPECT_EQ(dump({{0xE000, 17}, {0xE030, 1}}, bytes),
              "\n     Gap from e000 to e011 (17 bytes)\n"
              "     00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f \n"
              "     10 \n"
              "\n     Gap from e030 to e031 (1 bytes)\n"
              "     30 \n");
}

TEST(GapDump, ReadsTheDriversPage) {
    std::vector<uint8_t> bytes = counting(0x1030);
    // A page delta of 1 reads 0xE020 from file offset 0x1020. Its value is also 0x20, so this line
    // alone cannot tell the pages apart.
    EXPECT_EQ(dump({{0xE020, 1}}, bytes, 1), "\n     Gap from e020 to e021 (1 bytes)\n     20 \n");
    // Changing offset 0x1020 alone shows that the dump really read the driver's page.
    bytes[0x1020] = 0xAB;
    EXPECT_EQ(dump({{0xE020, 1}}, bytes, 1), "\n     Gap from e020 to e021 (1 bytes)\n     ab \n");
}

TEST(GapDump, ReadsOnInFileOrderPastOffset65535) {
    // Page delta -1 puts 0xEFFE at image offset 0xFFFE; the gap's bytes go on at offset 0x10000.
    std::vector<uint8_t> bytes = counting(0x10002);
    // These two bytes are at offsets 0x10000 and 0x10001, where counting bytes would repeat 00 01,
    // so aa bb proves the dump read past 0xFFFF.
    bytes[0x10000] = 0xAA;
    bytes[0x10001] = 0xBB;
    EXPECT_EQ(dump({{0xEFFE, 4}}, bytes, -1),
              "\n     Gap from effe to f002 (4 bytes)\n     fe ff aa bb \n");
}

TEST(GapDump, StopsAtTheEndOfTheFile) {
    // Offsets wrap at 64 KB, so a gap can start near the top of a short file, or beyond it.
    std::vector<uint8_t> bytes = counting(0x23);
    // The file has 0x23 bytes, so a 10-byte gap at offset 0x20 shows only the 3 bytes that exist.
    EXPECT_EQ(dump({{0xE020, 10}}, bytes),
              "\n     Gap from e020 to e02a (10 bytes)\n     20 21 22 \n");
    // A gap that starts past the end of the file prints only the indent and a line end.
    EXPECT_EQ(dump({{0xE100, 4}}, bytes), "\n     Gap from e100 to e104 (4 bytes)\n     \n");
    std::vector<uint8_t> exactLine = counting(0x20);
    // The file ends exactly after 16 bytes of the gap, so the dump ends like a full line, with the
    // bare indent.
    EXPECT_EQ(dump({{0xE010, 40}}, exactLine),
              "\n     Gap from e010 to e038 (40 bytes)\n"
              "     10 11 12 13 14 15 16 17 18 19 1a 1b 1c 1d 1e 1f \n     ");
}

// 0x1FFF bytes is 8191 = 511 × 16 + 15: 511 full lines, then a last line of 15 bytes. The gap ends
// at e000 + 1fff = ffff.
TEST(GapDump, LongGapsKeepTheirLayout) {
    // Longer than the dump's own write buffer.
    std::vector<uint8_t> bytes(0x2000, 0xEE);
    std::string text = dump({{0xE000, 0x1FFF}}, bytes);
    std::string line = "     ";
    for (int i = 0; i < 16; ++i) {
        line += "ee ";
    }
    line += "\n";
    std::string expected = "\n     Gap from e000 to ffff (8191 bytes)\n";
    for (int i = 0; i < 511; ++i) {
        expected += line;
    }
    expected += "     ee ee ee ee ee ee ee ee ee ee ee ee ee ee ee \n";
    EXPECT_EQ(text, expected);
}

} // namespace
