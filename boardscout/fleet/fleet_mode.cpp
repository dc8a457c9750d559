#include "fleet/fleet_mode.h"

#include <cstring>
#include <string>

#include "common/interrupt.h"
#include "common/terminal.h"
#include "exit_status.h"
#include "fleet/fleet_check.h"
#include "fleet/fleet_output.h"
#include "fleet/watch_mode.h"

namespace boardscout {

namespace {

void writeAll(FILE* out, const std::string& bytes) {
    fwrite(bytes.data(), 1, bytes.size(), out);
    fflush(out);
}

// Discovers every board through `sock` (or only the board `onlyMac`, when not null) and reads
// each one's whole configuration into `fleet`, unless an interrupt stops it (kit::interruptSignal
// says so). Returns the seconds it took.
double readFleet(Fleet* fleet, const FleetOptions& options, int sock, const NetAddress& destination,
                 const uint8_t* onlyMac) {
    kit::installInterruptHandlers();
    const FleetClock::time_point start = FleetClock::now();
    FleetSettings settings;
    settings.rate = options.rate;
    settings.retries = options.retries;
    settings.interruptGraceMs = 0;
    openFleet(fleet, sock, destination, settings);
    startFleetProgress(fleet, options, false);
    discoverFleet(fleet);
    if (onlyMac != nullptr)
        keepOnlyBoard(fleet, onlyMac);
    if (!fleet->boards.empty() && kit::interruptSignal() == 0)
        readFleetConfiguration(fleet);
    kit::clearProgress(&fleet->progress.line);
    return std::chrono::duration<double>(FleetClock::now() - start).count();
}

// An interrupt before the fleet was read whole leaves out the listing, the findings and the
// metrics file: part of the fleet would pass for all of it. 128 + the signal, the status the shell
// gives a process the signal ended.
int interruptedReading(FILE* messages) {
    fprintf(messages, "boardscout: interrupted before every board was read; nothing written\n");
    fflush(messages);
    return kExitInterruptedBase + kit::interruptSignal();
}

// -prom: the metrics of the fleet as read; the status, or kExitOutputLost when the file could not
// be written.
int withMetricsFile(int status, const FleetOptions& options, const Fleet& fleet,
                    const std::vector<Finding>& findings, double seconds, FILE* messages) {
    if (options.promPath != nullptr &&
        !writeFleetMetricsFile(options.promPath, fleet.boards, findings, seconds, messages))
        return kExitOutputLost;
    return status;
}

// Whether the fleet was read whole: every board answered every query and none was left out.
bool readWhole(const Fleet& fleet) {
    return incompleteBoards(fleet) == 0 && !fleet.counts.boardsLeftOut;
}

// The messages about what the fleet's reading met, and the status it gives: no board found; a
// board incomplete or boards left out; or done.
int readingStatus(const Fleet& fleet, FILE* messages) {
    printFleetTrouble(messages, fleet);
    const size_t incomplete = incompleteBoards(fleet);
    if (incomplete > 0)
        fprintf(messages, "boardscout: %zu of %zu boards did not answer every query\n", incomplete,
                fleet.boards.size());
    fflush(messages);
    if (fleet.boards.empty())
        return kExitNoAddress;
    return readWhole(fleet) ? kExitSuccess : kExitIncomplete;
}

} // namespace

void startFleetProgress(Fleet* fleet, const FleetOptions& options, bool changing) {
    kit::startProgress(&fleet->progress.line, stderr, !options.quiet && kit::isTerminal(stderr));
    fleet->progress.changing = changing;
}

void printFleetTrouble(FILE* messages, const Fleet& fleet) {
    if (fleet.counts.sendErrors > 0)
        fprintf(messages, "boardscout: sendto() error: %s\n", fleet.counts.firstSendError.c_str());
    if (fleet.counts.boardsLeftOut)
        fprintf(messages, "boardscout: more than %zu boards answered; the others are left out\n",
                fleet.settings.maxBoards);
    for (const BoardRecord& board : fleet.boards)
        if (board.conflict)
            fprintf(messages,
                    "boardscout: two devices answer for MAC address %02x%02x%02x%02x%02x%02x; a "
                    "set request reaches both\n",
                    board.mac[0], board.mac[1], board.mac[2], board.mac[3], board.mac[4],
                    board.mac[5]);
}

int runFleetMode(const FleetOptions& options, int sock, const NetAddress& destination,
                 const uint8_t* onlyMac, FILE* out, FILE* messages) {
    Fleet fleet;
    const double seconds = readFleet(&fleet, options, sock, destination, onlyMac);
    if (kit::interruptSignal() != 0)
        return interruptedReading(messages);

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
    writeAll(out, document);
    const int status = readingStatus(fleet, messages);
    return withMetricsFile(status, options, fleet, checkFleet(fleet.boards), seconds, messages);
}

int runCheckMode(const FleetOptions& options, int sock, const NetAddress& destination,
                 const uint8_t* onlyMac, FILE* out, FILE* messages) {
    Fleet fleet;
    const double seconds = readFleet(&fleet, options, sock, destination, onlyMac);
    if (kit::interruptSignal() != 0)
        return interruptedReading(messages);
    const std::vector<Finding> findings = checkFleet(fleet.boards);
    std::string document;
    switch (options.format) {
    case FleetFormat::Text:
        appendFindingsText(document, findings);
        break;
    case FleetFormat::Csv:
        setBinaryOutput(out);
        appendFindingsCsv(document, findings);
        break;
    case FleetFormat::Json:
        setBinaryOutput(out);
        appendFindingsJson(document, findings, fleet.boards.size(), readWhole(fleet));
        break;
    }
    writeAll(out, document);
    const int status = readingStatus(fleet, messages);
    if (options.format == FleetFormat::Text) {
        fprintf(messages, "boardscout: %zu boards checked; errors: %zu, warnings: %zu\n",
                fleet.boards.size(), countFindings(findings, FindingLevel::Error),
                countFindings(findings, FindingLevel::Warning));
        fflush(messages);
    }
    return withMetricsFile(countFindings(findings, FindingLevel::Error) > 0 ? kExitFindings : status,
                           options, fleet, findings, seconds, messages);
}

} // namespace boardscout
