#include "common/terminal.h"

#include <io.h>

namespace kit {

bool isTerminal(FILE* stream) {
    return _isatty(_fileno(stream)) != 0;
}

} // namespace kit
