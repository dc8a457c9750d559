/*
 * Asks isatty about the stream's descriptor, so pipes and files answer false.
 */
#include "common/terminal.h"

#include <unistd.h>

namespace kit {

bool isTerminal(FILE* stream) {
    return isatty(fileno(stream)) == 1;
}

} // namespace kit
