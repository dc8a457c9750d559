// The two services of the operating system that wireload needs: one key press straight from the
// terminal, and the command interpreter. POSIX on Linux, the console on Windows.
#pragma once

// Waits for one key press on the terminal itself (not standard input, which may be redirected),
// without echo and without waiting for Enter; Enter arrives as a carriage return. Stores the
// key's character code in `key`. Returns false when there is no terminal to read a key from.
bool consoleReadKey(int* key);

// Hands `commandLine` to the command interpreter and waits until it has ended. Returns the
// interpreter's status, which callers are free to ignore.
int runCommandInterpreter(const char* commandLine);
