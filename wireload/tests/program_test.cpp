// The options that answer the questions, read straight from an argument list.
#include "program.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/temp_folder.h"

namespace {

using Arguments = std::vector<std::string>;

// Holds what one call of readCommandLine produced; the loader and file pointers in commandLine
// refer to the strings kept in arguments, so a ReadResult has to stay in place and its arguments
// unchanged for as long as those pointers are read.
struct ReadResult {
    bool accepted = false;
    wireload::CommandLine commandLine; // loader and file point into `arguments` below
    std::string problem;
    Arguments arguments;
};

// Reads `arguments` (the program's name first) as wireload does.
void readArguments(const Arguments& arguments, ReadResult* result) {
    // Copied first so that argv points into strings owned by the result, which outlive this call
    // and are the strings commandLine's pointers will refer to.
    result->arguments = arguments;
    // Each entry is a writable pointer from data(), ending with a null pointer as a program's argv
    // does; the count handed over is the number of strings, without the null.
    std::vector<char*> argv;
    for (std::string& argument : result->arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    // accepted is readCommandLine's own return value; on refusal problem holds its reason, which
    // some tests compare word for word.
    result->accepted = wireload::readCommandLine(static_cast<int>(result->arguments.size()),
                                                 argv.data(), &result->commandLine,
                                                 &result->problem);
}

// Brackets each argument so that an empty or blank one is visible in a failure message:
// {"wireload", "", "f"} shows as " [wireload] [] [f]".
std::string shownAsList(const Arguments& arguments) {
    std::string shown;
    for (const std::string& argument : arguments)
        shown += " [" + argument + "]";
    return shown;
}

// An answer no option gives is expected as 0 for the port and baud rate and 'X' for the converter
// and verification keys, in the order comPort, baudRate, converter, verification that the checks
// below compare.
TEST(ReadCommandLine, OptionsAnswerTheirQuestions) {
    struct Case {
        Arguments arguments;
        UpdaterSettings answers;
        bool dryRun;
        const char* loader;
        const char* file;
    };
    // In the number cases the port and baud rate are read as leading numbers: "007:+9600" gives 7
    // and 9600, " 3 please:57600 baud" gives 3 and 57600, and "1:2:3" gives 1 and 2.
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
        {{"wireload", "-s", "2:1", "-s", "2:2", "-n", "loader", "f"},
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
    // Every case here names at most one port, so none of them makes a production line.
    for (const Case& c : cases) {
        ReadResult result;
        readArguments(c.arguments, &result);
        const UpdaterRequest& request = result.commandLine.request;
        const std::string shown = shownAsList(c.arguments);
        // An ASSERT inside the loop ends the whole test at the first refused case, so later cases
        // go unchecked until it passes.
        ASSERT_TRUE(result.accepted) << shown;
        EXPECT_FALSE(wireload::isProductionLine(result.commandLine)) << shown;
        EXPECT_EQ(request.answers.comPort, c.answers.comPort) << shown;
        EXPECT_EQ(request.answers.baudRate, c.answers.baudRate) << shown;
        EXPECT_EQ(request.answers.converter, c.answers.converter) << shown;
        EXPECT_EQ(request.answers.verification, c.answers.verification) << shown;
        EXPECT_EQ(request.dryRun, c.dryRun) << shown;
        // STREQ compares the text the char pointers refer to, not the pointers.
        EXPECT_STREQ(request.loader, c.loader) << shown;
        EXPECT_STREQ(request.file, c.file) << shown;
    }
}

// Among the refusals: a port or baud rate of 0, a number beyond the int range such as 2147483648,
// "-s" joined to its value, an option in the wrong case, an unknown option before the loader, -j
// of 0, 257 or -1, and -retries of 101 or an empty value.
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
        // Production-line values.
        {"wireload", "-j", "0", "loader", "f"},
        {"wireload", "-j", "2x", "loader", "f"},
        {"wireload", "-j", "257", "loader", "f"},
        {"wireload", "-j", "-1", "loader", "f"},
        {"wireload", "-retries", "101", "loader", "f"},
        {"wireload", "-retries", "", "loader", "f"},
        {"wireload", "-log", "", "loader", "f"},
        {"wireload", "-log"},
        {"wireload", "-s", "@", "loader", "f"},
        {"wireload", "-json", "loader"},
    };
    // Only the refusal is checked here; the reason is compared in the blank-loader test below.
    for (const Arguments& arguments : refused) {
        ReadResult result;
        readArguments(arguments, &result);
        EXPECT_FALSE(result.accepted) << shownAsList(arguments);
    }
}

// A loader that is empty or made only of blanks and tabs is refused with the same reason, whether
// it follows options or "--".
TEST(ReadCommandLine, ABlankLoaderIsRefusedWithItsReason) {
    const Arguments refused[] = {
        {"wireload", "", "f"},
        {"wireload", " \t ", "f"},
        {"wireload", "-n", "-s", "1:9600", "-usb-", "-vp+", "", "f"},
        {"wireload", "-s", "1:9600", "-s", "2:9600", "-usb-", "-vp+", "--", "", "f"},
    };
    for (const Arguments& arguments : refused) {
        ReadResult result;
        readArguments(arguments, &result);
        EXPECT_FALSE(result.accepted) << shownAsList(arguments);
        EXPECT_EQ(result.problem, "the loader is empty") << shownAsList(arguments);
    }
}

// A single port alone, or -f alone, is not a production line; two different ports are, and so is
// any line option such as -j, -retries, -log or -json, even -retries 0. Ports keep the order in
// which they first appear: 3:1, 1:2, 3:4 gives {3,4},{1,2}.
TEST(ReadCommandLine, PortsAndLineOptionsMakeAProductionLine) {
    struct Case {
        Arguments arguments;
        std::vector<std::pair<int, int>> ports;
        bool line;
        int jobs, retries;
        std::string logDir;
        bool json, force;
    };
    const Case cases[] = {
        {{"wireload", "-s", "1:9600", "loader", "f"}, {{1, 9600}}, false, 0, 0, "", false, false},
        {{"wireload", "-f", "loader", "f"}, {}, false, 0, 0, "", false, true},
        // A port given again takes the later baud rate and keeps its place.
        {{"wireload", "-s", "3:1", "-s", "1:2", "-s", "3:4", "loader", "f"},
         {{3, 4}, {1, 2}},
         true, 0, 0, "", false, false},
        {{"wireload", "-s", "1:1", "-s", "1:2", "loader", "f"}, {{1, 2}}, false, 0, 0, "", false,
         false},
        {{"wireload", "-s", "5:9600", "-j", "2", "-retries", "3", "-log", "out", "-json", "loader",
          "f"},
         {{5, 9600}},
         true, 2, 3, "out", true, false},
        {{"wireload", "-retries", "0", "loader", "f"}, {}, true, 0, 0, "", false, false},
    };
    // The ports are turned into pairs so that the whole list is compared in one check, order
    // included.
    for (const Case& c : cases) {
        ReadResult result;
        readArguments(c.arguments, &result);
        const std::string shown = shownAsList(c.arguments);
        ASSERT_TRUE(result.accepted) << shown;
        const wireload::LineRequest& line = result.commandLine.line;
        std::vector<std::pair<int, int>> ports;
        for (const wireload::PortSetting& port : line.ports)
            ports.emplace_back(port.port, port.baud);
        EXPECT_EQ(ports, c.ports) << shown;
        EXPECT_EQ(wireload::isProductionLine(result.commandLine), c.line) << shown;
        EXPECT_EQ(line.jobs, c.jobs) << shown;
        EXPECT_EQ(line.retries, c.retries) << shown;
        EXPECT_EQ(line.logDir, c.logDir) << shown;
        EXPECT_EQ(line.json, c.json) << shown;
        EXPECT_EQ(line.force, c.force) << shown;
        // The production-line request carries its own loader pointer, which must match the
        // request's.
        EXPECT_STREQ(line.loader, "loader") << shown;
    }
}

} // namespace

namespace {

// A ports file with `text`, read after the ports already given.
bool readPortsText(const std::string& text, std::vector<wireload::PortSetting>* ports,
                   std::string* problem) {
    // The file exists only while this call runs; the folder is removed with everything in it when
    // it goes out of scope, after readPortsFile has returned.
    const testsupport::TempFolder folder("wireload-ports");
    const std::string path = folder.write("ports", text);
    // readPortsFile adds to the ports already in the vector rather than starting it afresh.
    bool read = wireload::readPortsFile(path.c_str(), ports, problem);
    // The problem names the file; the test compares what follows.
    if (problem->compare(0, path.size(), path) == 0)
        problem->erase(0, path.size());
    return read;
}

// The first case shows what a ports file may hold: a CRLF line end, lines starting with #, empty
// and blank lines, and text after the baud rate; each is skipped or ignored. A problem names the
// line number, such as ":3:" for "3:0", and shows an escape byte as \x1b.
TEST(PortsFile, ReadsPortsLineByLineAndNamesTheFirstBadLine) {
    struct Case {
        std::string text;
        bool read;
        size_t ports;
        std::string problem;
    };
    std::string manyPorts;
    for (int port = 1; port <= 257; ++port)
        manyPorts += std::to_string(port) + ":9600\n";
    const Case cases[] = {
        {"1:9600\r\n# spare\n\n \t\n2:115200 the left board", true, 2, ""},
        {"", true, 0, ""},
        {"1:9600\n\n3:0\n", false, 0, ":3: not PORT:BAUD: 3:0"},
        {"1:9600\n\x1b[2J\n", false, 0, ":2: not PORT:BAUD: \\x1b[2J"},
        {"1:9600\n" + std::string(300, '7') + ":9600\n", false, 0, ":2: line longer than 256 bytes"},
        {manyPorts, false, 0, ":257: more than 256 ports"},
    };
    // The problem is compared in every case, and is expected empty when the file was read; the
    // number of ports only counts when reading succeeded.
    for (const Case& c : cases) {
        std::vector<wireload::PortSetting> ports;
        std::string problem;
        // Only the first 40 characters are shown, since some texts are several kilobytes long.
        EXPECT_EQ(readPortsText(c.text, &ports, &problem), c.read) << c.text.substr(0, 40);
        EXPECT_EQ(problem, c.problem) << c.text.substr(0, 40);
        if (c.read) {
            EXPECT_EQ(ports.size(), c.ports) << c.text.substr(0, 40);
        }
    }
}

} // namespace
