// The services of the operating system that wireload needs: one key press straight from the
// terminal, and the command interpreter's quoting. POSIX on Linux, the console on Windows.
#pragma once

#include <cstdio>
#include <string>

enum class KeyRead {
    Key,        // `key` holds the character code of the key pressed
    EndOfInput, // Esc or the end-of-input key: the user wants to stop
    Ignored,    // an arrow or function key, read whole
    Resumed,    // the program was stopped and continued during the wait; nothing was read
    NoTerminal, // there is no terminal to read a key from
};

// Waits for one key press on the terminal itself (not standard input, which may be redirected),
// without echo and without waiting for Enter; Enter arrives as a carriage return.
KeyRead consoleReadKey(int* key);

// Writes `argument` so that the command interpreter passes it on unchanged as one argument.
// Returns false when this interpreter cannot pass it safely; `problem` then says what it holds.
bool quoteForCommandInterpreter(const std::string& argument, std::string* quoted,
                                std::string* problem);

// The text that the command interpreter is handed for `commandLine`, byte for byte.
std::string commandInterpreterText(const std::string& commandLine);

// True when `stream` goes to a terminal.
bool isTerminal(FILE* stream);

// True when `stream` goes to a terminal that redraws lines in place on escape sequences; on
// Windows the console is switched to them first.
bool progressTerminal(FILE* stream);
