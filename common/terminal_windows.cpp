#include "common/terminal.h"

#include <io.h>
#include <windows.h>

namespace kit {

// A console answers GetConsoleMode; NUL and other character devices, which _isatty also takes for
// a terminal, do not.
bool isTerminal(FILE* stream) {
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

} // namespace kit
