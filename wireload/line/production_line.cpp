/*
 * Runs a production line from a parsed request. It refuses a request with no ports or unset
 * answers, a file name the command interpreter cannot take unchanged, and, unless forced, an image
 * that fails its check, all before any log or loader exists. A dry run prints each port's command
 * line instead. Otherwise the logs are opened, interrupt handlers installed, the output streams
 * chosen, the line run, the logs closed and each port's result printed before the exit status is
 * chosen.
 */
#include "line/production_line.h"

#include "console.h"
#include "image_check.h"
#include "line/line_report.h"
#include "updater.h"

#include "common/interrupt.h"
#include "common/text.h"

namespace wireload {

namespace {

// What is wrong with the request before any loader starts; empty when nothing is.
std::string requestProblem(const LineRequest& request) {
    if (request.ports.empty())
        return "no port given: -s PORT:BAUD for each port, or -s @FILE";
    if (request.converter == 'X' || request.verification == 'X')
        return "several ports ask nothing: give -usb+ or -usb-, and -vp+ or -vp-";
    return std::string();
}

void printDryRun(const LineRun& run, FILE* out) {
    for (const PortRun& port : run.ports)
        std::fprintf(out, "%s\n", port.commandText.c_str());
}

void setUpOutput(const LineRequest& request, FILE* out, FILE* err, LineOutput* output) {
    output->results = out;
    // With JSON results the output holds only them: the loaders' lines go to the diagnostics.
    output->lines = request.json ? err : out;
    // Progress lines appear only when err is a terminal; they share the screen with the loaders'
    // lines when those go to err or to another terminal.
    if (progressTerminal(err)) {
        output->progress = err;
        output->linesShareTheTerminal = output->lines == err || isTerminal(output->lines);
    }
}

int lineStatus(const LineRun& run) {
    // An interrupt outweighs the port results: signal 2 gives 130 even when every port was ok.
    if (run.interruptedBy != 0)
        return 128 + run.interruptedBy;
    return portsOk(run) == run.ports.size() ? kExitSuccess : kExitSomePortFailed;
}

} // namespace

int runProductionLine(const LineRequest& request, FILE* out, FILE* err) {
    if (std::string problem = requestProblem(request); !problem.empty()) {
        std::fprintf(err, "wireload: %s\n", problem.c_str());
        return kExitUsage;
    }
    std::string quotedFile;
    std::string problem;
    if (!quoteForCommandInterpreter(request.file, &quotedFile, &problem)) {
        std::fprintf(err,
                     "wireload: the file name holds %s, which the command interpreter cannot "
                     "pass to the loader unchanged\n",
                     problem.c_str());
        return kExitFileNameRefused;
    }
    if (!request.force) {
        if (std::string imageProblem = driverImageProblem(request.file); !imageProblem.empty()) {
            std::fprintf(err, "wireload: %s: %s; nothing was started (-f uploads it anyway)\n",
                         kit::visible(request.file).c_str(), imageProblem.c_str());
            return kExitImageRefused;
        }
    }
    LineRun run;
    prepareLineRun(request, quotedFile, &run);
    if (request.dryRun) {
        printDryRun(run, out);
        return kExitSuccess;
    }
    if (!openLogs(&run, &problem)) {
        // openLogs stops at the first log it cannot open and leaves the earlier ones open;
        // closeLogs closes those.
        closeLogs(&run);
        std::fprintf(err, "wireload: %s\n", problem.c_str());
        return kExitUsage;
    }
    kit::installInterruptHandlers();
    setUpOutput(request, out, err, &run.output);
    runLine(&run);
    bool logsWhole = closeLogs(&run);
    for (const PortRun& port : run.ports) {
        if (request.json)
            std::fprintf(out, "%s\n", portResultJson(port).c_str());
    }
    if (!request.json)
        printResultLines(run, out);
    // A lost log line outweighs the line's own status, an interrupt included.
    if (!logsWhole) {
        std::fprintf(err, "wireload: cannot write the output: a log lost lines\n");
        return kExitOutputLost;
    }
    return lineStatus(run);
}

} // namespace wireload
