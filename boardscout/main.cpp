// boardscout: finds the boards on the local network and reads and changes their configuration.
#include <cstdio>

#include "common/output_check.h"
#include "exit_status.h"
#include "program.h"

int main(int argc, char** argv) {
    kit::guardStandardStreams();
    boardscout::RunRecord record;
    int status = boardscout::run(argc, argv, stdin, stdout, &record);
    return kit::finishOutput(stdout, "boardscout", status, boardscout::kExitOutputLost,
                             record.boardsChanged
                                 ? "the boards were changed, but the record of the changes was lost"
                                 : nullptr);
}
