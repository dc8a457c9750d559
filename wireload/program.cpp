/*
 * Reads wireload's arguments into a CommandLine and chooses between the single-port dialogue and
 * the production line. readCommandLine walks the options through readOption, which hands "-s"
 * values to readPortOption and "-j", "-retries" and "-log" values to readLineValueOption, then
 * takes the loader and the file and copies the shared settings into the line's request with
 * completeRequests. run first answers an info request, prints the usage line on a usage error, and
 * sends several ports, a ports file or any line option to runProductionLine. Otherwise it warns
 * about a file driverImageProblem objects to, unless -f was given, and hands the single request to
 * runUpdater.
 */
#include "program.h"

#include "image_check.h"
#include "line/production_line.h"

#include "common/cli.h"
#include "common/text.h"

#include <cstring>

namespace wireload {

namespace {

// Printed by the help text and, on its own, after every usage error.
const char* const kUsage = "Usage: wireload [-n] [-s port:baud] [-usb+|-usb-] [-vp+|-vp-] [--]\n"
                           "                loader filename.bin\n";

// The counts and exit statuses come from kDefaultMostJobs, kExitSomePortFailed and
// kExitImageRefused, so the text follows those constants.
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
    fprintf(out, "  -f            upload a file that is not a driver image drvlens accepts\n");
    fprintf(out, "  --            end of the options, before a loader whose name begins with -\n");
    fprintf(out, "\n");
    fprintf(out, "Production lines: several boards at once, one loader for each port, asking\n");
    fprintf(out, "nothing; -usb+|-usb- and -vp+|-vp- are then needed. The file must be a driver\n");
    fprintf(out, "image drvlens accepts, or -f.\n");
    fprintf(out, "  -s port:baud  once for each port, or -s @file with one port:baud a line\n");
    fprintf(out, "  -j N          at most N loaders at once (default: every port, up to %d)\n",
            kDefaultMostJobs);
    fprintf(out, "  -retries N    run a failed loader again, up to N times (default 0)\n");
    fprintf(out, "  -log DIR      each loader's output to DIR/port-PORT.log, not to the output\n");
    fprintf(out, "  -json         one JSON object a port as the result, instead of the lines\n");
    fprintf(out, "Exit status 0 when every port ended ok, %d when some port did not, %d when\n",
            kExitSomePortFailed, kExitImageRefused);
    fprintf(out, "the file was refused, 130 or 143 when interrupted.\n");
    fprintf(out, "\n");
    fprintf(out, "See the manual page: man wireload\n");
}

// A count option's value: decimal digits only, from `least` to `most`.
bool readCount(const char* text, int least, int most, int* value) {
    // Comparing with `most` after each digit keeps a long digit string from overflowing. With
    // least 1 and most 8, "09" reaches 9 at its second digit and fails, while "007" reads as 7. A
    // sign such as "-1" or "+3" fails at its first character, and an empty value fails at once.
    long long number = 0;
    if (*text == '\0')
        return false;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9')
            return false;
        number = number * 10 + (*c - '0');
        if (number > most)
            return false;
    }
    if (number < least)
        return false;
    *value = static_cast<int>(number);
    return true;
}

// "-s PORT:BAUD", or "-s @FILE" for a ports file.
bool readPortOption(const char* value, CommandLine* commandLine, std::string* problem) {
    // `portsFile` is set before the file is read, so any "-s @..." makes a production line; a file
    // that cannot be read returns false whatever readPortsFile put in `problem`.
    if (value[0] == '@') {
        commandLine->portsFile = true;
        return readPortsFile(value + 1, &commandLine->line.ports, problem);
    }
    PortSetting setting;
    // A malformed PORT:BAUD leaves `problem` empty, so only the usage line is printed.
    if (!readPortAndBaud(value, &setting))
        return false;
    if (!addPort(&commandLine->line.ports, setting)) {
        *problem = "more than " + std::to_string(kMostPorts) + " ports";
        return false;
    }
    return true;
}

// An option of the production line with a value: -j, -retries, -log.
bool readLineValueOption(const char* option, const char* value, LineRequest* line) {
    // -j takes 1 to kMostPorts loaders and -retries takes 0 to kMostRetries.
    if (std::strcmp(option, "-j") == 0)
        return readCount(value, 1, static_cast<int>(kMostPorts), &line->jobs);
    if (std::strcmp(option, "-retries") == 0)
        return readCount(value, 0, kMostRetries, &line->retries);
    // Only -log reaches this point, and an empty directory is a usage error.
    line->logDir = value;
    return !line->logDir.empty();
}

// One option at argv[*next], moving past it and its value. False when it is none of wireload's
// or its value is wrong.
bool readOption(int argc, char** argv, int* next, CommandLine* commandLine,
                std::string* problem) {
    // `*next` moves past the option before anything else, so every return leaves it past the
    // option and, where one was read, its value.
    const char* option = argv[*next];
    ++*next;
    UpdaterRequest* request = &commandLine->request;
    if (std::strcmp(option, "-n") == 0) {
        request->dryRun = true;
        return true;
    }
    if (std::strcmp(option, "-f") == 0) {
        commandLine->line.force = true;
        return true;
    }
    if (std::strcmp(option, "-json") == 0) {
        commandLine->line.json = true;
        commandLine->lineOptions = true;
        return true;
    }
    // -s takes a value but does not set `lineOptions`, so a single "-s port:baud" still runs the
    // dialogue.
    const bool takesValue = std::strcmp(option, "-s") == 0 || std::strcmp(option, "-j") == 0 ||
                            std::strcmp(option, "-retries") == 0 ||
                            std::strcmp(option, "-log") == 0;
    if (takesValue) {
        // An option with a value given as the last argument is a usage error with no problem text.
        if (*next >= argc)
            return false;
        const char* value = argv[(*next)++];
        if (std::strcmp(option, "-s") == 0)
            return readPortOption(value, commandLine, problem);
        commandLine->lineOptions = true;
        return readLineValueOption(option, value, &commandLine->line);
    }
    struct YesNoOption {
        const char* name;
        char* answer;
        char value;
    };
    // A later option overwrites the same answer, so "-usb+ -usb-" leaves 'N'.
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
    // Anything else, such as "-x", a lone "-" or "-usb" without its sign, is a usage error.
    return false;
}

// An empty string also counts as blank, because the loop then runs zero times.
bool isBlankText(const char* text) {
    for (; *text != '\0'; ++text) {
        if (!kit::isBlank(*text))
            return false;
    }
    return true;
}

// The request of one port and the line's share the loader, the file and the answers.
void completeRequests(CommandLine* commandLine) {
    UpdaterRequest* request = &commandLine->request;
    LineRequest* line = &commandLine->line;
    // Only with exactly one port does the dialogue get its port and baud. With none the dialogue
    // asks for them, and with several the production line runs instead.
    if (line->ports.size() == 1) {
        request->answers.comPort = line->ports[0].port;
        request->answers.baudRate = line->ports[0].baud;
    }
    // Runs after all the options, so their order does not matter: "-vp+ -s 3:9600" and "-s 3:9600
    // -vp+" give the line the same answers.
    line->loader = request->loader;
    line->file = request->file;
    line->converter = request->answers.converter;
    line->verification = request->answers.verification;
    line->dryRun = request->dryRun;
}

} // namespace

bool readCommandLine(int argc, char** argv, CommandLine* commandLine, std::string* problem) {
    // Cleared first, so that a message the caller left in `problem` is not printed as this call's
    // reason.
    problem->clear();
    int next = 1;
    // Options end at the first argument that does not begin with '-', or just after "--".
    while (next < argc && argv[next][0] == '-') {
        if (std::strcmp(argv[next], "--") == 0) {
            ++next;
            break;
        }
        if (!readOption(argc, argv, &next, commandLine, problem))
            return false;
    }
    // Fewer than two arguments after the options, that is a missing loader or file, is a usage
    // error with no problem text.
    if (argc - next < 2)
        return false;
    // An unset variable in a script must not hand the interpreter the file as the command.
    if (isBlankText(argv[next])) {
        *problem = "the loader is empty";
        return false;
    }
    commandLine->request.loader = argv[next];
    // Arguments after the file are never read.
    commandLine->request.file = argv[next + 1];
    completeRequests(commandLine);
    return true;
}

bool isProductionLine(const CommandLine& commandLine) {
    // -f alone and a single -s do not make a production line.
    return commandLine.line.ports.size() > 1 || commandLine.portsFile || commandLine.lineOptions;
}

int run(int argc, char** argv, FILE* in, FILE* out, FILE* err) {
    if (kit::answerInfoRequest(kit::firstArgumentInfoRequest(argc, argv), out, "wireload",
                               printHelp)) {
        return kExitSuccess;
    }
    CommandLine commandLine;
    std::string problem;
    if (!readCommandLine(argc, argv, &commandLine, &problem)) {
        // The usage line goes to `out` and the reason to `err`, and only when there is a reason.
        fprintf(out, "%s", kUsage);
        if (!problem.empty())
            fprintf(err, "wireload: %s\n", problem.c_str());
        return kExitUsage;
    }
    if (isProductionLine(commandLine))
        return runProductionLine(commandLine.line, out, err);
    // The check runs only on the dialogue's path and never stops it: a refused file gives a
    // warning and the loader still runs.
    if (!commandLine.line.force) {
        // Scripts rely on the dialogue as it is: the check only warns.
        std::string imageProblem = driverImageProblem(commandLine.request.file);
        if (!imageProblem.empty())
            fprintf(err, "wireload: warning: %s: %s\n",
                    kit::visible(commandLine.request.file).c_str(), imageProblem.c_str());
    }
    return runUpdater(out, in, commandLine.request);
}

} // namespace wireload
