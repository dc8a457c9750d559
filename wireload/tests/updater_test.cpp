// The dialogue's pieces called directly: the number rule, answer lines, the number question loop
// and the loader command line.
#include "updater.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "testsupport/capture_output.h"

namespace {

TEST(ParseNumber, FollowsTheNumberRule) {
    struct Case {
        const char* line;
        int32_t value;
    };
    // Blank, sign-only and digitless lines give 0; leading blanks are skipped and anything after
    // the digits is ignored. "-2147483648" is kept because a negative magnitude may be one larger
    // than INT32_MAX, while "2147483648" is refused.
    const Case cases[] = {
        {"", 0},
        {"0", 0},
        {"abc", 0},
        {"-", 0},
        {"+-3", 0},
        {"- 3", 0},
        {" 3", 3},
        {"3 please", 3},
        {"\t\v\f\r\n 12", 12},
        {"-2", -2},
        {"+57600", 57600},
        {"0007", 7},
        {"115200\r", 115200},
        {"2147483647", INT32_MAX},
        {"-2147483648", INT32_MIN},
        // Beyond the signed 32-bit range: refused, never wrapped into another number.
        {"2147483648", 0},
        {"-2147483649", 0},
        {"4294967299", 0},
        {"999999999999999", 0},
        {"99999999999999999999999999999", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseNumber(c.line), c.value) << "line \"" << c.line << "\"";
}

TEST(ReadAnswerLine, SplitsInputIntoAnswers) {
    struct Case {
        std::string input;
        std::vector<std::string> lines;
    };
    // The expectations assume 15 stored characters: "tail without ne" is the first 15 of its line.
    // "12345678901234\r" fits with its return, which is dropped; in "123456789012345\r" the return
    // falls past the stored part.
    const Case cases[] = {
        {"", {}},
        {"abc\n\n12\n", {"abc", "", "12"}},
        {"12\r\n\r\n", {"12", ""}},
        {"tail without newline", {"tail without ne"}},
        {"123456789012345\n", {"123456789012345"}},
        {"12345678901234\r\n", {"12345678901234"}},
        {"123456789012345\r\n", {"123456789012345"}},
        // A long line is consumed whole: its rest must not become the next answer.
        {"000000000000007999\n9600\n", {"000000000000007", "9600"}},
        {std::string(5000, 'x') + "\r\nnext\n", {std::string(15, 'x'), "next"}},
    };
    for (const Case& c : cases) {
        const testsupport::InputText in(c.input);
        std::vector<std::string> lines;
        char line[kAnswerLineSize];
        // Collection stops once one line more than expected is held, so a wrong split still fails
        // the comparison without gathering every fragment.
        while (readAnswerLine(in.file(), line) && lines.size() <= c.lines.size())
            lines.emplace_back(line);
        EXPECT_EQ(lines, c.lines) << "input \"" << c.input.substr(0, 40) << "\"";
    }
}

TEST(AskNumber, AsksAgainUntilANumberOtherThanZeroOrTheEndOfInput) {
    struct Case {
        std::string input;
        AskResult result;
        int32_t value;
        const char* prompts;
        const char* nextLine; // what the next question reads, or nullptr at the end of input
    };
    // In the first case the empty line, "0" and "abc" all parse to 0, so four prompts come before
    // "3 please" gives 3, leaving "115200" unread. In the second, "0" then end of input gives two
    // prompts and value 0.
    const Case cases[] = {
        {"\n0\nabc\n3 please\n115200\n", AskResult::Answered, 3, "P: P: P: P: ", "115200"},
        {"0\n", AskResult::NoMoreInput, 0, "P: P: ", nullptr},
    };
    for (const Case& c : cases) {
        const testsupport::InputText in(c.input);
        const testsupport::OutputCapture out;
        int32_t value = 0;
        EXPECT_EQ(askNumber(out.file(), in.file(), "P: ", &value), c.result);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(out.text(), c.prompts);
        // Reading one more line shows that askNumber took only the lines it needed.
        char line[kAnswerLineSize];
        bool more = readAnswerLine(in.file(), line);
        EXPECT_EQ(more, c.nextLine != nullptr);
        if (more && c.nextLine != nullptr) {
            EXPECT_STREQ(line, c.nextLine);
        }
    }
}

TEST(BuildLoaderCommandLine, JoinsArgumentsAndAnswers) {
    struct Case {
        UpdaterSettings settings;
        const char* commandLine;
    };
    // 'Y' selects the plus form of each switch and any other letter the minus form; numbers, even
    // negative ones, are printed unchanged.
    const Case cases[] = {
        {{1, 115200, 'N', 'Y'}, "loader image.bin -v -usb- -vp+ -s 1:115200"},
        {{-2, 115200, 'Y', 'N'}, "loader image.bin -v -usb+ -vp- -s -2:115200"},
        {{INT32_MIN, INT32_MAX, 'Y', 'Y'},
         "loader image.bin -v -usb+ -vp+ -s -2147483648:2147483647"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(buildLoaderCommandLine("loader", "image.bin", c.settings), c.commandLine);
}

// A 312-character loader path and a 704-character file name check that the whole text is kept.
TEST(BuildLoaderCommandLine, KeepsLongArgumentsWhole) {
    const std::string loader = "/opt/boards/" + std::string(300, 'L');
    const std::string file = std::string(700, 'f') + ".bin";
    const UpdaterSettings settings{4, 9600, 'N', 'N'};
    EXPECT_EQ(buildLoaderCommandLine(loader.c_str(), file.c_str(), settings),
              loader + " " + file + " -v -usb- -vp- -s 4:9600");
}

} // namespace
