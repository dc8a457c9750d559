// Key reads from the Windows console, which reads the keyboard whatever standard input is.
#ifdef _WIN32

#include "console.h"

#include <conio.h>
#include <cstdlib>
#include <windows.h>

namespace {

bool consoleIsAttached() {
    HANDLE input =
        CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (input == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(input);
    return true;
}

} // namespace

bool consoleReadKey(int* key) {
    if (!consoleIsAttached())
        return false;
    // The console key read neither echoes nor waits for Enter; Enter gives '\r'.
    *key = _getch();
    return true;
}

int runCommandInterpreter(const char* commandLine) {
    // The interpreter named by COMSPEC (else CMD.EXE) with /c and the command line, waited for.
    return std::system(commandLine);
}

#endif
