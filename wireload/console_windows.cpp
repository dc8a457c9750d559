// Key reads from the Windows console, which reads the keyboard whatever standard input is. The
// command interpreter is the one named by COMSPEC (else CMD.EXE).

#include "console.h"

#include "interpreter_quoting.h"

#include <conio.h>
#include <io.h>
#include <windows.h>

namespace {

constexpr int kEsc = 27;
constexpr int kCtrlD = 4;
constexpr int kCtrlZ = 26; // the console's end-of-file key
// An arrow or function key comes as one of these codes followed by the key's own code.
constexpr int kExtendedKeyPrefix = 0;
constexpr int kExtendedKeyPrefixToo = 0xe0;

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

KeyRead consoleReadKey(int* key) {
    if (!consoleIsAttached())
        return KeyRead::NoTerminal;
    // The console key read neither echoes nor waits for Enter; Enter gives '\r'.
    int code = _getch();
    if (code == kExtendedKeyPrefix || code == kExtendedKeyPrefixToo) {
        _getch();
        return KeyRead::Ignored;
    }
    if (code == kEsc || code == kCtrlD || code == kCtrlZ)
        return KeyRead::EndOfInput;
    *key = code;
    return KeyRead::Key;
}

bool quoteForCommandInterpreter(const std::string& argument, std::string* quoted,
                                std::string* problem) {
    return quoteForCmd(argument, quoted, problem);
}

std::string commandInterpreterText(const std::string& commandLine) {
    return commandLineForCmdSlashC(commandLine);
}

bool isTerminal(FILE* stream) {
    return _isatty(_fileno(stream)) != 0;
}

bool progressTerminal(FILE* stream) {
    if (!isTerminal(stream))
        return false;
    constexpr DWORD kVirtualTerminalProcessing = 0x0004;
    HANDLE console = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    return GetConsoleMode(console, &mode) &&
           SetConsoleMode(console, mode | kVirtualTerminalProcessing);
}
