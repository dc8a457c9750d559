// Quoting of the file name for either command interpreter, and how a key that is not an answer
// is shown.
#include "interpreter_quoting.h"
#include "updater.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

TEST(QuoteForPosixShell, QuotesOnlyWhatNeedsIt) {
    struct Case {
        std::string argument;
        std::string quoted;
    };
    const Case cases[] = {
        // Left as they are: the command line stays what it always was.
        {"image.bin", "image.bin"},
        {"drivers/v1.2_b-3+x:y,z@w.bin", "drivers/v1.2_b-3+x:y,z@w.bin"},
        {"/opt/boards/50%.bin", "/opt/boards/50%.bin"},
        {"--help", "--help"},
        // Quoted.
        {"", "''"},
        {"my drivers.bin", "'my drivers.bin'"},
        {"my drivers;echo INJECTED $HOME.bin", "'my drivers;echo INJECTED $HOME.bin'"},
        {"it's.bin", "'it'\\''s.bin'"},
        {"'", "''\\'''"},
        {"''", "''\\'''\\'''"},
        {"~/x", "'~/x'"},
        {"a\nb", "'a\nb'"},
        {"\\", "'\\'"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(quoteForPosixShell(c.argument), c.quoted) << "argument \"" << c.argument << "\"";
}

#ifndef _WIN32
// A POSIX shell is needed to check the quoting by running it; the Windows build has none.

// Runs `sh -c` on a line that sets the quoted text as the positional arguments and prints their
// count and the first.
std::string whatShGets(const std::string& quoted) {
    std::string command = "set -- " + quoted + "; printf '%d:%s' $# \"$1\"";
    std::string shellLine = "/bin/sh -c " + quoteForPosixShell(command);
    FILE* shell = popen(shellLine.c_str(), "r");
    if (shell == nullptr)
        return "(no shell)";
    std::string got;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, shell)) > 0;)
        got.append(buffer, n);
    pclose(shell);
    return got;
}

TEST(QuoteForPosixShell, ShellReceivesTheExactBytesAsOneArgument) {
    std::string everyByte;
    for (int c = 1; c < 256; ++c)
        everyByte += static_cast<char>(c);
    const std::string arguments[] = {
        "image.bin",
        "my drivers;echo INJECTED $HOME.bin",
        "it's `uname` $(uname) \"q\" \\ * ? [a] {a,b} ~ # & | < > ( ) ! %",
        "'''",
        "trailing newline\n",
        " leading and trailing blanks ",
        everyByte,
    };
    for (const std::string& argument : arguments)
        EXPECT_EQ(whatShGets(quoteForPosixShell(argument)), "1:" + argument);
}
#endif

// The argument splitting of a Windows program's C runtime, for quoted text: 2n backslashes
// before a quote give n and the quote opens or closes; other backslashes are literal.
std::vector<std::string> windowsProgramArguments(const std::string& tail) {
    std::vector<std::string> arguments;
    std::string current;
    bool inArgument = false;
    bool inQuotes = false;
    for (size_t i = 0; i < tail.size(); ++i) {
        size_t backslashes = 0;
        while (i < tail.size() && tail[i] == '\\') {
            ++backslashes;
            ++i;
        }
        if (i < tail.size() && tail[i] == '"') {
            current += std::string(backslashes / 2, '\\');
            inArgument = true;
            if (backslashes % 2 == 1) {
                current += '"';
                continue;
            }
            inQuotes = !inQuotes;
            continue;
        }
        current += std::string(backslashes, '\\');
        if (backslashes > 0)
            inArgument = true;
        if (i >= tail.size())
            break;
        if ((tail[i] == ' ' || tail[i] == '\t') && !inQuotes) {
            if (inArgument)
                arguments.push_back(current);
            current.clear();
            inArgument = false;
            continue;
        }
        current += tail[i];
        inArgument = true;
    }
    if (inArgument)
        arguments.push_back(current);
    return arguments;
}

TEST(QuoteForCmd, QuotesOnlyWhatNeedsItAndRefusesWhatCmdWouldChange) {
    struct Case {
        std::string argument;
        const char* quoted;  // nullptr: refused
        const char* problem; // for a refused one
    };
    const Case cases[] = {
        {"image.bin", "image.bin", nullptr},
        {"C:\\drivers\\image.bin", "C:\\drivers\\image.bin", nullptr},
        {"d/x+y:z@w-v_1.bin", "d/x+y:z@w-v_1.bin", nullptr},
        {"", "\"\"", nullptr},
        {"my drivers.bin", "\"my drivers.bin\"", nullptr},
        {"a&b|c<d>e^f(g)", "\"a&b|c<d>e^f(g)\"", nullptr},
        // A batch file loader splits its arguments at these.
        {"a,b;c=d", "\"a,b;c=d\"", nullptr},
        // The closing quote must not be taken as escaped by the trailing backslashes.
        {"C:\\my drivers\\", "\"C:\\my drivers\\\\\"", nullptr},
        {"C:\\my drivers\\\\", "\"C:\\my drivers\\\\\\\\\"", nullptr},
        {"50%.bin", nullptr, "the character %"},
        {"%PATH%", nullptr, "the character %"},
        {"wow!.bin", nullptr, "the character !"},
        {"say \"hi\".bin", nullptr, "a double quote"},
        {"two\nlines", nullptr, "a control character (0x0a)"},
        {"tab\there", nullptr, "a control character (0x09)"},
    };
    for (const Case& c : cases) {
        std::string quoted;
        std::string problem;
        bool passed = quoteForCmd(c.argument, &quoted, &problem);
        EXPECT_EQ(passed, c.quoted != nullptr) << "argument \"" << c.argument << "\"";
        if (passed && c.quoted != nullptr) {
            EXPECT_EQ(quoted, c.quoted);
            EXPECT_EQ(windowsProgramArguments(quoted), std::vector<std::string>{c.argument})
                << quoted;
        }
        if (!passed && c.problem != nullptr) {
            EXPECT_EQ(problem, c.problem);
        }
    }
}

TEST(CommandLineForCmdSlashC, WrapsOnlyALineThatBeginsWithAQuote) {
    struct Case {
        const char* commandLine;
        const char* handedToCmd;
    };
    const Case cases[] = {
        {"loader image.bin -v -usb- -vp+ -s 1:115200",
         "loader image.bin -v -usb- -vp+ -s 1:115200"},
        {"loader \"my file\" -v -usb- -vp+ -s 1:115200",
         "loader \"my file\" -v -usb- -vp+ -s 1:115200"},
        {"\"C:\\my tools\\ld.exe\" \"my file\" -v -usb- -vp+ -s 1:115200",
         "\"\"C:\\my tools\\ld.exe\" \"my file\" -v -usb- -vp+ -s 1:115200\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(commandLineForCmdSlashC(c.commandLine), c.handedToCmd);
}

TEST(KeyShownAs, ShowsNoRawControlCode) {
    struct Case {
        int key;
        const char* shown;
    };
    const Case cases[] = {
        {'y', "Y"},     {'q', "Q"},    {'N', "N"},     {' ', " "},
        {'~', "~"},     {'\r', "\r"}, // Enter ends the echoed line as it always did
        {0, "^@"},      {1, "^A"},     {'\n', "^J"},   {27, "^["},
        {31, "^_"},     {127, "^?"},   {0x80, "M-^@"}, {0x8d, "M-^M"},
        {0x9b, "M-^["}, {0xc3, "M-C"}, {0xe9, "M-i"},  {0xff, "M-^?"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(keyShownAs(c.key), c.shown) << "key " << c.key;
}

} // namespace
