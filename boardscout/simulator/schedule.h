// boardsim's schedule: timed steps that change the simulated fleet while it runs, so that tests
// and demos can make boards appear, go, change settings, or stop and start answering.
//
// A schedule file holds one step a line, "SECONDS ACTION ARGUMENTS", the time counted from the
// first datagram the simulator receives; blank lines and lines starting with # are skipped:
//   remove N             board N leaves the fleet (a later add of its MAC brings it back)
//   add BOARD            a board in the --board form joins (or one with that MAC comes back)
//   set N KEY=VALUE      ip, netmask, gateway, dns, dhcp, security, name or domain of board N
//   silent N             board N stops answering
//   answer N             board N answers again
// Boards are numbered from 1 in the order they were given, added boards after them.
#pragma once

#include <string>
#include <vector>

enum class StepAction { Remove, Add, Set, Silent, Answer };

struct ScheduleStep {
    double seconds = 0;
    StepAction action = StepAction::Remove;
    int board = 0;        // Remove, Set, Silent, Answer: the board's number, from 1
    std::string argument; // Add: the board; Set: KEY=VALUE
    int line = 0;         // in the file, for messages
};

// Reads a schedule file into steps in time order (steps of one time in file order). False, with
// the problem and its line in `problem`, when the file cannot be read or a line is not a step.
bool readSchedule(const std::string& path, std::vector<ScheduleStep>* steps, std::string* problem);

// The step as the simulator's log shows it.
std::string stepText(const ScheduleStep& step);
