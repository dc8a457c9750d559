// The answers every program of the kit gives before it looks at its own arguments: --help (or -h)
// and --version.
#pragma once

#include <cstdio>
#include <cstring>

#ifndef KIT_VERSION
#error "KIT_VERSION must be defined by the build"
#endif

namespace kit {

enum class InfoRequest { None, Help, Version };

inline InfoRequest infoRequestOf(const char* argument) {
    if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0) {
        return InfoRequest::Help;
    }
    if (std::strcmp(argument, "--version") == 0) {
        return InfoRequest::Version;
    }
    return InfoRequest::None;
}

// Only the first argument counts: a file of that name is still reached as ./--help.
inline InfoRequest firstArgumentInfoRequest(int argc, char** argv) {
    return argc >= 2 ? infoRequestOf(argv[1]) : InfoRequest::None;
}

// Any argument counts: for programs whose arguments are options, never file names.
inline InfoRequest anyArgumentInfoRequest(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (InfoRequest request = infoRequestOf(argv[i]); request != InfoRequest::None) {
            return request;
        }
    }
    return InfoRequest::None;
}

inline void printVersion(FILE* out, const char* program) {
    std::fprintf(out, "%s %s\n", program, KIT_VERSION);
}

// Prints what `request` asks for: the help that `printHelp` prints, or the version of `program`.
// False, having printed nothing, when it asks for neither.
inline bool answerInfoRequest(InfoRequest request, FILE* out, const char* program,
                              void (*printHelp)(FILE*)) {
    switch (request) {
    case InfoRequest::Help:
        printHelp(out);
        return true;
    case InfoRequest::Version:
        printVersion(out, program);
        return true;
    case InfoRequest::None:
        break;
    }
    return false;
}

} // namespace kit
