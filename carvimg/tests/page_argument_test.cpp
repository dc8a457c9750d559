#include <gtest/gtest.h>

#include "carvimg/carvimg.h"

namespace {

struct PageCase {
    const char* argument;
    int page;
};

TEST(PageArgument, ReadsHexadecimalPageByTheArgumentRules) {
    const PageCase cases[] = {
        {"1f", 0x1F},
        {"1F", 0x1F},
        {"0x1f", 0x1F},
        {"0X1F", 0x1F},
        {"+1F", 0x1F},
        {" \t\n1f", 0x1F},
        {"1FF", 0xFF},
        {"100", 0x00},
        {"-1", 0xFF},
        {"-0x1F", 0xE1},
        {"-100", 0x00},
        {"3g", 0x03},
        {"10 extra", 0x10},
        {"0", 0x00},
        {"ff", 0xFF},
        // The 0 before an x with no digit behind it is the number; the rest is ignored.
        {"0x", 0x00},
        {"0xzz", 0x00},
        // More than 16 digits: still the low 8 bits of the number as written.
        {"123456789abcdef0123456789aB", 0xAB},
        {"-fffffffffffffffffffffffffff01", 0xFF},
    };
    for (const PageCase& c : cases) {
        uint8_t page = 0x5A;
        EXPECT_TRUE(parsePageArgument(c.argument, &page)) << '"' << c.argument << '"';
        EXPECT_EQ(page, c.page) << '"' << c.argument << '"';
    }
}

TEST(PageArgument, RefusesArgumentsWithoutHexadecimalDigits) {
    const char* const arguments[] = {"", "   ", "zz", "-", "+", "x1", "- 1", "+-1", "g0"};
    for (const char* argument : arguments) {
        uint8_t page = 0x5A;
        EXPECT_FALSE(parsePageArgument(argument, &page)) << '"' << argument << '"';
    }
}

} // namespace
