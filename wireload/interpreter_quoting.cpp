#include "interpreter_quoting.h"

#include <cstdio>
#include <cstring>

namespace {

bool isAsciiLetterOrDigit(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Punctuation sh gives no meaning to anywhere in a word after the first.
bool needsNoQuotingInSh(unsigned char c) {
    return isAsciiLetterOrDigit(c) || (c != '\0' && std::strchr("._-/+:,@%", c) != nullptr);
}

// ',', ';' and '=' are left out: a batch file taken as the loader splits its arguments on them.
bool needsNoQuotingInCmd(unsigned char c) {
    return isAsciiLetterOrDigit(c) || (c != '\0' && std::strchr("._-/+:@\\", c) != nullptr);
}

// What in `argument` cmd cannot pass on unchanged: '%' and '!' are expanded as variables even
// inside double quotes, '"' would end the quotes, and control characters end or break the line.
bool findCmdProblem(const std::string& argument, std::string* problem) {
    for (char ch : argument) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c == '%' || c == '!') {
            *problem = std::string("the character ") + ch;
            return true;
        }
        if (c == '"') {
            *problem = "a double quote";
            return true;
        }
        if (c < 0x20) {
            char code[8];
            snprintf(code, sizeof code, "0x%02x", c);
            *problem = std::string("a control character (") + code + ")";
            return true;
        }
    }
    return false;
}

} // namespace

std::string quoteForPosixShell(const std::string& argument) {
    bool plain = !argument.empty();
    for (char c : argument)
        plain = plain && needsNoQuotingInSh(static_cast<unsigned char>(c));
    if (plain)
        return argument;
    std::string quoted = "'";
    for (char c : argument) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    quoted += '\'';
    return quoted;
}

bool quoteForCmd(const std::string& argument, std::string* quoted, std::string* problem) {
    if (findCmdProblem(argument, problem))
        return false;
    bool plain = !argument.empty();
    for (char c : argument)
        plain = plain && needsNoQuotingInCmd(static_cast<unsigned char>(c));
    if (plain) {
        *quoted = argument;
        return true;
    }
    size_t trailingBackslashes = 0;
    while (trailingBackslashes < argument.size() &&
           argument[argument.size() - 1 - trailingBackslashes] == '\\')
        ++trailingBackslashes;
    *quoted = "\"" + argument + std::string(trailingBackslashes, '\\') + "\"";
    return true;
}

std::string commandLineForCmdSlashC(const std::string& commandLine) {
    if (!commandLine.empty() && commandLine[0] == '"')
        return "\"" + commandLine + "\"";
    return commandLine;
}
