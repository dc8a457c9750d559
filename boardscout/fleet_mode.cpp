/*
 * Reads the fleet options from the command line and runs the -all listing: discover the boards,
 * optionally narrow them to one, read each board's configuration, then build the whole document in
 * memory and write it in one piece. The document reaches `out` before any trouble message reaches
 * `messages`, so a listing sent elsewhere is complete before the warnings appear. The exit status
 * is decided last, from the number of boards and how many of them missed a query.
 */
#include "fleet_mode.h"

#include <cstring>
#include <string>

#include "fleet_output.h"
#include "program.h"

namespace boardscout {

namespace {

// A whole decimal number from `low` to `high`, nothing else.
bool readNumber(const char* text, int low, int high, int* value) {
    // A null `text` covers an option given as the last argument, with no value after it.
    if (text == nullptr || *text == '\0')
        return false;
    long long number = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        // The loop stops as soon as the number passes `high`, so it never gets near the limit of
        // long long. Leading zeros pass, so "007" reads as 7, while a sign or a space fails.
        if (*p < '0' || *p > '9' || number > high)
            return false;
        number = number * 10 + (*p - '0');
    }
    // With `high` at 100000, "100001" gets through the loop, because the check runs before each
    // digit is added, and is refused here.
    if (number < low || number > high)
        return false;
    *value = static_cast<int>(number);
    return true;
}

// Flushing at once puts the whole document out before the messages that follow on the other
// stream.
void writeAll(FILE* out, const std::string& bytes) {
    fwrite(bytes.data(), 1, bytes.size(), out);
    fflush(out);
}

} // namespace

bool isFleetOption(const char* text) {
    // Only exact matches count, so "-rate=5" is not a fleet option.
    for (const char* option : {"-all", "-csv", "-json", "-rate", "-retries"})
        if (std::strcmp(text, option) == 0)
            return true;
    return false;
}

bool wantsFleetDocument(int argc, char** argv) {
    // Any argument counts, even one that stands as the value of another option.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-csv") == 0 || std::strcmp(argv[i], "-json") == 0)
            return true;
    return false;
}

bool readFleetOptions(int argc, char** argv, FleetOptions* options, char* problem,
                      size_t problemSize) {
    *options = FleetOptions{};
    // Arguments this chain does not know belong to other modes and are passed over without
    // complaint.
    bool csv = false, json = false, tuned = false, changing = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (std::strcmp(arg, "-all") == 0) {
            options->all = true;
        } else if (std::strcmp(arg, "-csv") == 0) {
            csv = true;
        } else if (std::strcmp(arg, "-json") == 0) {
            json = true;
        } else if (std::strcmp(arg, "-set") == 0 || std::strcmp(arg, "-apply") == 0) {
            // -set and -apply are only noted here, for the rule further down that lets -rate and
            // -retries go with them.
            changing = true;
        } else if (std::strcmp(arg, "-rate") == 0) {
            tuned = true;
            if (!readNumber(value, 1, kMaxRate, &options->rate)) {
                snprintf(problem, problemSize, "-rate needs a number of requests a second, 1 to %d",
                         kMaxRate);
                return false;
            }
            // Skips the number just read so it is not taken for an option. When -rate is repeated,
            // the last value wins.
            ++i;
        } else if (std::strcmp(arg, "-retries") == 0) {
            tuned = true;
            if (!readNumber(value, 0, kMaxRetries, &options->retries)) {
                snprintf(problem, problemSize, "-retries needs a number, 0 to %d", kMaxRetries);
                return false;
            }
            ++i;
        }
    }
    // The rules are checked after the whole scan, so the order of the arguments does not matter.
    if (csv && json) {
        snprintf(problem, problemSize, "-csv and -json exclude each other");
        return false;
    }
    if ((csv || json) && !options->all) {
        snprintf(problem, problemSize, "-csv and -json go with -all");
        return false;
    }
    if (tuned && !options->all && !changing) {
        snprintf(problem, problemSize, "-rate and -retries go with -all, -set or -apply");
        return false;
    }
    // -csv together with -json has already been refused above, so the order of this choice settles
    // nothing.
    options->format = csv ? FleetFormat::Csv : json ? FleetFormat::Json : FleetFormat::Text;
    return true;
}

void printFleetTrouble(FILE* messages, const Fleet& fleet) {
    if (fleet.counts.sendErrors > 0)
        fprintf(messages, "boardscout: sendto() error: %s\n", fleet.counts.firstSendError.c_str());
    if (fleet.counts.boardsLeftOut)
        fprintf(messages, "boardscout: more than %zu boards answered; the others are left out\n",
                fleet.settings.maxBoards);
}

int runFleetMode(const FleetOptions& options, int sock, const NetAddress& destination,
                 const uint8_t* onlyMac, FILE* out, FILE* messages) {
    FleetSettings settings;
    settings.rate = options.rate;
    settings.retries = options.retries;
    Fleet fleet;
    openFleet(&fleet, sock, destination, settings);
    discoverFleet(&fleet);
    // The list is narrowed before the configuration is read, so only the chosen board is queried.
    if (onlyMac != nullptr)
        keepOnlyBoard(&fleet, onlyMac);
    // With no board left there is nothing to query. The empty table or document is still written
    // below.
    if (!fleet.boards.empty())
        readFleetConfiguration(&fleet);

    std::string document;
    switch (options.format) {
    case FleetFormat::Text:
        appendFleetTable(document, fleet.boards);
        break;
    case FleetFormat::Csv:
        setBinaryOutput(out);
        appendFleetCsv(document, fleet.boards);
        break;
    case FleetFormat::Json:
        setBinaryOutput(out);
        appendFleetJson(document, fleet.boards);
        break;
    }
    // The document is written before the trouble messages, whatever the format.
    writeAll(out, document);

    printFleetTrouble(messages, fleet);
    const size_t incomplete = incompleteBoards(fleet);
    if (incomplete > 0)
        fprintf(messages, "boardscout: %zu of %zu boards did not answer every query\n", incomplete,
                fleet.boards.size());
    fflush(messages);
    // When no board was found the result is kExitNoAddress, even though an empty listing was
    // written. Otherwise any board that missed a query gives kExitIncomplete.
    if (fleet.boards.empty())
        return kExitNoAddress;
    return incomplete > 0 ? kExitIncomplete : kExitDone;
}

} // namespace boardscout
