#include "fleet/fleet_mode.h"

#include <cstring>
#include <string>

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

} // namespace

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
    const FleetClock::time_point start = FleetClock::now();
    openFleet(&fleet, sock, destination, settings);
    discoverFleet(&fleet);
    if (onlyMac != nullptr)
        keepOnlyBoard(&fleet, onlyMac);
    if (!fleet.boards.empty())
        readFleetConfiguration(&fleet);
    const double seconds = std::chrono::duration<double>(FleetClock::now() - start).count();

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

    printFleetTrouble(messages, fleet);
    const size_t incomplete = incompleteBoards(fleet);
    if (incomplete > 0)
        fprintf(messages, "boardscout: %zu of %zu boards did not answer every query\n", incomplete,
                fleet.boards.size());
    fflush(messages);
    if (options.promPath != nullptr &&
        !writeFleetMetricsFile(options.promPath, fleet.boards, checkFleet(fleet.boards), seconds,
                               messages))
        return kExitOutputLost;
    if (fleet.boards.empty())
        return kExitNoAddress;
    return incomplete > 0 ? kExitIncomplete : kExitSuccess;
}

} // namespace boardscout
