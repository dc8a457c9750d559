// The options that answer the questions, read straight from an argument list.
#include "program.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Arguments = std::vector<std::string>;

struct ReadResult {
    bool accepted = false;
    UpdaterRequest request; // loader and file point into `arguments` below
    Arguments arguments;
};

// Reads `arguments` (the program's name first) as wireload does.
void readArguments(const Arguments& arguments, ReadResult* result) {
    result->arguments = arguments;
    std::vector<char*> argv;
    for (std::string& argument : result->arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    result->accepted = wireload::readCommandLine(static_cast<int>(result->arguments.size()),
                                                 argv.data(), &result->request);
}

std::string shownAsList(const Arguments& arguments) {
    std::string shown;
    for (const std::string& argument : arguments)
        shown += " [" + argument + "]";
    return shown;
}

TEST(ReadCommandLine, OptionsAnswerTheirQuestions) {
    struct Case {
        Arguments arguments;
        UpdaterSettings answers;
        bool dryRun;
        const char* loader;
        const char* file;
    };
    const Case cases[] = {
        {{"wireload", "loader", "image.bin"}, {0, 0, 'X', 'X'}, false, "loader", "image.bin"},
        {{"wireload", "-s", "1:115200", "-usb-", "-vp+", "loader", "image.bin"},
         {1, 115200, 'N', 'Y'},
         false,
         "loader",
         "image.bin"},
        // Each number by the rule of its question: as the loader gets it.
        {{"wireload", "-s", "007:+9600", "loader", "f"}, {7, 9600, 'X', 'X'}, false, "loader", "f"},
        {{"wireload", "-s", "-2:115200", "loader", "f"},
         {-2, 115200, 'X', 'X'},
         false,
         "loader",
         "f"},
        {{"wireload", "-s", " 3 please:57600 baud", "loader", "f"},
         {3, 57600, 'X', 'X'},
         false,
         "loader",
         "f"},
        {{"wireload", "-s", "1:2:3", "loader", "f"}, {1, 2, 'X', 'X'}, false, "loader", "f"},
        // -n anywhere among the options; a later answer overrides an earlier one.
        {{"wireload", "-usb+", "-n", "-vp-", "-usb-", "loader", "f"},
         {0, 0, 'N', 'N'},
         true,
         "loader",
         "f"},
        {{"wireload", "-s", "1:1", "-s", "2:2", "-n", "loader", "f"},
         {2, 2, 'X', 'X'},
         true,
         "loader",
         "f"},
        // "--" ends the options: what follows is the loader, whatever it begins with.
        {{"wireload", "-vp+", "--", "-loader", "-n"}, {0, 0, 'X', 'Y'}, false, "-loader", "-n"},
        {{"wireload", "--", "--", "f"}, {0, 0, 'X', 'X'}, false, "--", "f"},
        // Options stand before the loader; what comes after the file is ignored, as it always was.
        {{"wireload", "loader", "-n", "-x"}, {0, 0, 'X', 'X'}, false, "loader", "-n"},
        {{"wireload", "loader", "f", "-n"}, {0, 0, 'X', 'X'}, false, "loader", "f"},
    };
    for (const Case& c : cases) {
        ReadResult result;
        readArguments(c.arguments, &result);
        const UpdaterRequest& request = result.request;
        const std::string shown = shownAsList(c.arguments);
        ASSERT_TRUE(result.accepted) << shown;
        EXPECT_EQ(request.answers.comPort, c.answers.comPort) << shown;
        EXPECT_EQ(request.answers.baudRate, c.answers.baudRate) << shown;
        EXPECT_EQ(request.answers.converter, c.answers.converter) << shown;
        EXPECT_EQ(request.answers.verification, c.answers.verification) << shown;
        EXPECT_EQ(request.dryRun, c.dryRun) << shown;
        EXPECT_STREQ(request.loader, c.loader) << shown;
        EXPECT_STREQ(request.file, c.file) << shown;
    }
}

TEST(ReadCommandLine, RefusesMalformedOptionsAndMissingArguments) {
    const Arguments refused[] = {
        {"wireload"},
        {"wireload", "loader"},
        {"wireload", "-n", "loader"},
        {"wireload", "--", "loader"},
        {"wireload", "-s", "1:115200"},
        {"wireload", "-s"},
        {"wireload", "-s", "115200", "loader", "f"},
        {"wireload", "-s", ":9600", "loader", "f"},
        {"wireload", "-s", "1:", "loader", "f"},
        {"wireload", "-s", "0:9600", "loader", "f"},
        {"wireload", "-s", "1:0", "loader", "f"},
        {"wireload", "-s", "-0:+0", "loader", "f"},
        {"wireload", "-s", "com1:9600", "loader", "f"},
        {"wireload", "-s", "1:fast", "loader", "f"},
        {"wireload", "-s", "2147483648:9600", "loader", "f"},
        {"wireload", "-s", "1:-2147483649", "loader", "f"},
        {"wireload", "-s1:9600", "loader", "f"},
        {"wireload", "-usb", "loader", "f"},
        {"wireload", "-usb+-", "loader", "f"},
        {"wireload", "-USB+", "loader", "f"},
        {"wireload", "-vp", "loader", "f"},
        {"wireload", "-vp*", "loader", "f"},
        {"wireload", "-nn", "loader", "f"},
        {"wireload", "-", "loader", "f"},
        {"wireload", "-loader", "f"},
        {"wireload", "-n", "--help", "loader", "f"},
        {"wireload", "-v", "loader", "f"},
    };
    for (const Arguments& arguments : refused) {
        ReadResult result;
        readArguments(arguments, &result);
        EXPECT_FALSE(result.accepted) << shownAsList(arguments);
    }
}

} // namespace
