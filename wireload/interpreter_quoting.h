// How one argument is written into a command line so that the command interpreter hands it to the
// program unchanged, as one argument. Both rules are plain text functions, so either can be checked
// on any system; the platform layer picks the one for its own interpreter.
#pragma once

#include <string>

// POSIX sh: left as it is when it holds only characters the shell never treats specially,
// otherwise put in single quotes, each quote inside written as '\''.
std::string quoteForPosixShell(const std::string& argument);

// Windows cmd: left as it is when it holds only characters that need no quoting, otherwise put in
// double quotes with its trailing backslashes doubled (so the closing quote is not taken as
// escaped by the program's own argument parsing). Returns false when cmd cannot pass the argument
// unchanged whatever the quoting (%, !, " or a control character); `problem` then names what it
// holds, for a message.
bool quoteForCmd(const std::string& argument, std::string* quoted, std::string* problem);

// cmd /c drops the first and the last double quote of a command line that begins with one (unless
// the line holds exactly one quoted program name); an extra outer pair keeps such a line as it is.
std::string commandLineForCmdSlashC(const std::string& commandLine);
