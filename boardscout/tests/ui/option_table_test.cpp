// The option table against the documents that list the options, read from the source tree.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "command_line.h"
#include "harness.h"

namespace {

std::string sourceFile(const std::string& path) {
    std::ifstream in(std::string(KIT_SOURCE_DIR) + "/" + path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    EXPECT_TRUE(in.is_open()) << path;
    return text.str();
}

// The option table is the one list: --help, the manual page and the completion name every option
// in it, and the completion offers no other.
TEST(ReadCommandLine, HelpManualAndCompletionFollowTheOptionTable) {
    testkit::OutputCapture help;
    boardscout::printHelp(help.file());
    const std::string helpText = help.text();
    const std::string manual = sourceFile("man/boardscout.1");
    const std::string completion = sourceFile("completion/boardscout");
    const size_t list = completion.find("compgen -W '--help -h --version");
    ASSERT_NE(list, std::string::npos);
    std::string offered = completion.substr(list, completion.find('\'', list + 12) - list);
    for (const boardscout::OptionRule& rule : boardscout::kOptionTable) {
        const std::string name = rule.name;
        EXPECT_NE(helpText.find(name), std::string::npos) << name << " in --help";
        // The manual page writes each dash as \-.
        std::string inManual;
        for (const char c : name)
            inManual += c == '-' ? std::string("\\-") : std::string(1, c);
        EXPECT_NE(manual.find(inManual), std::string::npos) << name << " in the manual page";
        const size_t at = offered.find(" " + name);
        EXPECT_NE(at, std::string::npos) << name << " offered by the completion";
        if (at != std::string::npos)
            offered.erase(at, name.size() + 1);
    }
    offered.erase(0, std::string("compgen -W '--help -h --version").size());
    EXPECT_EQ(offered.find('-'), std::string::npos) << "not in the table:" << offered;
}

} // namespace
