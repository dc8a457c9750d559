// wireload: the command line on arbitrary arguments (the input split at zero bytes). An accepted
// command line, written back in its plain form, must read as the same request; a refused one must
// give the usage line and its status, and nothing else.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "program.h"

namespace {

// More arguments than any command line of wireload needs; the bound keeps each input quick.
constexpr size_t kMostArguments = 64;

[[noreturn]] void fail(const char* what, const std::vector<std::string>& arguments) {
    std::fprintf(stderr, "%s:", what);
    for (const std::string& argument : arguments) {
        std::fprintf(stderr, " \"");
        for (unsigned char c : argument) {
            std::fprintf(stderr, c >= 0x20 && c < 0x7f ? "%c" : "\\x%02x", c);
        }
        std::fprintf(stderr, "\"");
    }
    std::fprintf(stderr, "\n");
    std::abort();
}

struct Read {
    bool accepted = false;
    UpdaterRequest request;
    std::string loader;
    std::string file;
};

Read readArguments(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    Read read;
    wireload::CommandLine commandLine;
    std::string problem;
    read.accepted = wireload::readCommandLine(static_cast<int>(arguments.size()), argv.data(),
                                              &commandLine, &problem);
    read.request = commandLine.request;
    if (read.accepted) {
        if (read.request.loader == nullptr || read.request.file == nullptr) {
            fail("accepted without a loader and a file", arguments);
        }
        read.loader = read.request.loader;
        read.file = read.request.file;
    }
    return read;
}

bool isUnanswered(const UpdaterSettings& answers) {
    return answers.comPort == 0 && answers.baudRate == 0;
}

bool isKeyAnswer(char answer) {
    return answer == 'X' || answer == 'Y' || answer == 'N';
}

// The request as a command line of its own: each answer as its option, "--", loader and file.
std::vector<std::string> plainForm(const Read& read) {
    std::vector<std::string> arguments{"wireload"};
    const UpdaterSettings& answers = read.request.answers;
    if (read.request.dryRun) {
        arguments.push_back("-n");
    }
    if (!isUnanswered(answers)) {
        arguments.push_back("-s");
        arguments.push_back(std::to_string(answers.comPort) + ":" +
                            std::to_string(answers.baudRate));
    }
    if (answers.converter != 'X') {
        arguments.push_back(answers.converter == 'Y' ? "-usb+" : "-usb-");
    }
    if (answers.verification != 'X') {
        arguments.push_back(answers.verification == 'Y' ? "-vp+" : "-vp-");
    }
    arguments.push_back("--");
    arguments.push_back(read.loader);
    arguments.push_back(read.file);
    return arguments;
}

bool sameRequest(const Read& a, const Read& b) {
    const UpdaterSettings& x = a.request.answers;
    const UpdaterSettings& y = b.request.answers;
    return x.comPort == y.comPort && x.baudRate == y.baudRate && x.converter == y.converter &&
           x.verification == y.verification && a.request.dryRun == b.request.dryRun &&
           a.loader == b.loader && a.file == b.file;
}

// What wireload prints for a refused command line; it must not read, ask or run anything.
void expectUsageOnly(const std::vector<std::string>& arguments) {
    std::vector<std::string> copies = arguments;
    std::vector<char*> argv;
    for (std::string& argument : copies) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    char* shown = nullptr;
    size_t shownSize = 0;
    FILE* out = open_memstream(&shown, &shownSize);
    static char noInput[1];
    FILE* in = fmemopen(noInput, sizeof noInput, "rb");
    if (out == nullptr || in == nullptr) {
        std::abort();
    }
    int status = wireload::run(static_cast<int>(argv.size() - 1), argv.data(), in, out);
    std::fclose(out);
    std::fclose(in);
    std::string printed(shown, shownSize);
    std::free(shown);
    if (status != wireload::kExitUsage || printed.rfind("Usage: wireload ", 0) != 0 ||
        printed.find("Enter") != std::string::npos) {
        fail("refused without the usage line alone", arguments);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> arguments{"wireload"};
    std::string current;
    for (size_t i = 0; i < size && arguments.size() < kMostArguments; ++i) {
        if (data[i] == 0) {
            arguments.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    if (arguments.size() < kMostArguments) {
        arguments.push_back(current);
    }

    Read read = readArguments(arguments);
    if (!read.accepted) {
        // --help and --version as the first argument are answered before the options are read.
        if (arguments.size() < 2 ||
            (arguments[1] != "--help" && arguments[1] != "-h" && arguments[1] != "--version")) {
            expectUsageOnly(arguments);
        }
        return 0;
    }
    const UpdaterSettings& answers = read.request.answers;
    if ((answers.comPort == 0) != (answers.baudRate == 0) || !isKeyAnswer(answers.converter) ||
        !isKeyAnswer(answers.verification)) {
        fail("answers half given or out of their range", arguments);
    }
    std::vector<std::string> plain = plainForm(read);
    Read again = readArguments(plain);
    if (!again.accepted || !sameRequest(read, again)) {
        fail("the plain form reads differently", plain);
    }
    return 0;
}
