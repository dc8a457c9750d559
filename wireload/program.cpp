#include "program.h"

#include "common/cli.h"

#include <cstring>

namespace wireload {

namespace {

const char* const kUsage = "Usage: wireload [-n] [-s port:baud] [-usb+|-usb-] [-vp+|-vp-] [--]\n"
                           "                loader filename.bin\n";

void printHelp(FILE* out) {
    fprintf(out, "%s", kUsage);
    fprintf(out, "\n");
    fprintf(out, "Asks for the serial-link settings (COM port, baud rate, USB-to-serial\n");
    fprintf(out, "converter, processor verification during the cold boot stage), then runs the\n");
    fprintf(out, "external loader through the command interpreter as\n");
    fprintf(out,
            "\"loader filename.bin -v -usb+|-usb- -vp+|-vp- -s port:baud\" and waits for it.\n");
    fprintf(out, "The loader uploads the preloaded drivers over a serial programming cable;\n");
    fprintf(out, "its exit status becomes wireload's. Esc or Ctrl-D at a Y/N question stops.\n");
    fprintf(out, "\n");
    fprintf(out, "Options before the loader answer questions in the loader's own words; the\n");
    fprintf(out, "questions left are asked. With all four answered no terminal is needed.\n");
    fprintf(out, "  -s port:baud  the COM port and the baud rate, numbers other than 0\n");
    fprintf(out, "  -usb+, -usb-  a USB to serial converter is used, or not\n");
    fprintf(out, "  -vp+, -vp-    verify the processor during the cold boot stage, or not\n");
    fprintf(out, "  -n            print the loader command line instead of running it\n");
    fprintf(out, "  --            end of the options, before a loader whose name begins with -\n");
    fprintf(out, "\n");
    fprintf(out, "See the manual page: man wireload\n");
}

// "PORT:BAUD", each part by the number rule of its question. The port's digits end at the colon
// at the latest, so the port is read from the start of the text.
bool readPortAndBaud(const char* text, UpdaterSettings* answers) {
    const char* colon = std::strchr(text, ':');
    if (colon == nullptr)
        return false;
    int32_t port = parseNumber(text);
    int32_t baud = parseNumber(colon + 1);
    if (port == 0 || baud == 0)
        return false;
    answers->comPort = port;
    answers->baudRate = baud;
    return true;
}

// One option at argv[*next], moving past it and its value. False when it is none of wireload's.
bool readOption(int argc, char** argv, int* next, UpdaterRequest* request) {
    const char* option = argv[*next];
    ++*next;
    if (std::strcmp(option, "-n") == 0) {
        request->dryRun = true;
        return true;
    }
    if (std::strcmp(option, "-s") == 0) {
        if (*next >= argc)
            return false;
        return readPortAndBaud(argv[(*next)++], &request->answers);
    }
    struct YesNoOption {
        const char* name;
        char* answer;
        char value;
    };
    const YesNoOption yesNoOptions[] = {
        {"-usb+", &request->answers.converter, 'Y'},
        {"-usb-", &request->answers.converter, 'N'},
        {"-vp+", &request->answers.verification, 'Y'},
        {"-vp-", &request->answers.verification, 'N'},
    };
    for (const YesNoOption& yesNo : yesNoOptions) {
        if (std::strcmp(option, yesNo.name) == 0) {
            *yesNo.answer = yesNo.value;
            return true;
        }
    }
    return false;
}

} // namespace

bool readCommandLine(int argc, char** argv, UpdaterRequest* request) {
    int next = 1;
    while (next < argc && argv[next][0] == '-') {
        if (std::strcmp(argv[next], "--") == 0) {
            ++next;
            break;
        }
        if (!readOption(argc, argv, &next, request))
            return false;
    }
    if (argc - next < 2)
        return false;
    request->loader = argv[next];
    request->file = argv[next + 1];
    return true;
}

int run(int argc, char** argv, FILE* in, FILE* out) {
    if (kit::answerInfoRequest(kit::firstArgumentInfoRequest(argc, argv), out, "wireload",
                               printHelp)) {
        return kExitSuccess;
    }
    UpdaterRequest request;
    if (!readCommandLine(argc, argv, &request)) {
        fprintf(out, "%s", kUsage);
        return kExitUsage;
    }
    return runUpdater(out, in, request);
}

} // namespace wireload
