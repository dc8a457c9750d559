/*
 * Parses a schedule file into ScheduleStep records and turns a step back into text for the log.
 * readSchedule skips blank and # lines and hands each other line to readStep, which checks the
 * time, looks the action word up in kActions and reads the arguments that action takes. The first
 * bad line ends the read, and the message names its line in the file. The steps that were read are
 * then stable-sorted by time. stepText uses the same kActions table the other way round, so the
 * log shows the word the file used.
 */
#include "schedule.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// Caps both the step count and a step's time; kMaxSeconds is one year (86400 s a day times 365).
constexpr size_t kMaxSteps = 100000;
constexpr double kMaxSeconds = 86400 * 365.0;

// Maps each action word to its StepAction; both readStep and stepText search it, so a new action
// needs only one entry here.
const struct {
    const char* word;
    StepAction action;
} kActions[] = {{"remove", StepAction::Remove},
                {"add", StepAction::Add},
                {"set", StepAction::Set},
                {"silent", StepAction::Silent},
                {"answer", StepAction::Answer}};

// Accepts only a whole decimal number from 1 to 1000000, with nothing after it.
bool readBoardNumber(const std::string& text, int* board) {
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    // strtol on an empty string leaves end at the start, where *end is '\0', so the empty check is
    // what rejects a missing number.
    if (text.empty() || *end != '\0' || value < 1 || value > 1000000)
        return false;
    *board = int(value);
    return true;
}

// One line into `step`; the problem when it is no step.
std::string readStep(const std::string& line, ScheduleStep* step) {
    std::istringstream words(line);
    std::string seconds, action;
    words >> seconds >> action;
    char* end = nullptr;
    // The negated range test also rejects NaN, because every comparison with NaN is false; "nan"
    // would pass strtod's end check.
    step->seconds = std::strtod(seconds.c_str(), &end);
    if (seconds.empty() || *end != '\0' || !(step->seconds >= 0 && step->seconds <= kMaxSeconds))
        return "a step starts with its time in seconds";
    const auto known = std::find_if(std::begin(kActions), std::end(kActions),
                                    [&](const auto& a) { return action == a.word; });
    if (known == std::end(kActions))
        return "unknown action '" + action + "'";
    step->action = known->action;
    std::string first, second, extra;
    // Reads one word more than any action takes, so that a trailing word shows up as non-empty
    // `extra` or `second`.
    words >> first >> second >> extra;
    if (step->action == StepAction::Add) {
        if (first.empty() || !second.empty())
            return "add takes one board, MAC,IP,NETMASK,DHCP,GATEWAY,DNS,SECURITY,NAME,DOMAIN";
        step->argument = first;
        return "";
    }
    // Every action but add starts with a board number; "silent 0" and "silent x" fail here.
    if (!readBoardNumber(first, &step->board))
        return action + " needs a board number, from 1";
    if (step->action == StepAction::Set) {
        // Set needs a second word with an '=' in it and nothing after it; "set 2 ip" is refused.
        if (second.find('=') == std::string::npos || !extra.empty())
            return "set takes a board number and one KEY=VALUE";
        step->argument = second;
    } else if (!second.empty()) {
        return action + " takes only a board number";
    }
    return "";
}

} // namespace

bool readSchedule(const std::string& path, std::vector<ScheduleStep>* steps, std::string* problem) {
    std::ifstream in(path);
    if (!in) {
        *problem = "cannot read schedule " + path;
        return false;
    }
    steps->clear();
    std::string line;
    // The number counts every line, skipped ones too, so ScheduleStep::line and the messages point
    // at the real line in the file.
    for (int number = 1; std::getline(in, line); ++number) {
        // Also skips '\r', so a CRLF file's blank lines are treated as blank.
        const size_t start = line.find_first_not_of(" \t\r");
        if (start == std::string::npos || line[start] == '#')
            continue;
        ScheduleStep step;
        step.line = number;
        const std::string wrong = readStep(line, &step);
        if (!wrong.empty()) {
            *problem = path + ":" + std::to_string(number) + ": " + wrong;
            return false;
        }
        // Checked before the push, so the list never grows past kMaxSteps.
        if (steps->size() == kMaxSteps) {
            *problem = path + ": more than " + std::to_string(kMaxSteps) + " steps";
            return false;
        }
        steps->push_back(step);
    }
    // The sort is stable so that steps with equal times keep their file order, e.g. a remove and
    // an add both at 5.0 run in the order they were written.
    std::stable_sort(steps->begin(), steps->end(),
                     [](const ScheduleStep& a, const ScheduleStep& b) { return a.seconds < b.seconds; });
    return true;
}

std::string stepText(const ScheduleStep& step) {
    std::string text = "line " + std::to_string(step.line) + ": ";
    // Finds the word for the step's action in the same table the parser used.
    for (const auto& a : kActions)
        if (a.action == step.action)
            text += a.word;
    if (step.action != StepAction::Add) {
        text += ' ';
        text += std::to_string(step.board);
    }
    if (!step.argument.empty()) {
        text += ' ';
        text += step.argument;
    }
    return text;
}
