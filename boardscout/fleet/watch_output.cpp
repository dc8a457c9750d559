/*
 * Renders watch events and round summaries as single lines appended to a caller's string, plus the
 * UTC timestamp those lines carry. Text lines start with a sign per kind: + appeared, ~ changed, -
 * disappeared, ! new finding, = resolved. JSON lines share a header from startJsonLine (version,
 * time, event name), add members for their kind, and each ends with a closing brace and a line
 * end.
 */
#include "fleet/watch_output.h"

#include <cstdio>

#include "common/json_text.h"
#include "fleet/fleet_output.h"

namespace boardscout {

namespace {

// The JSON "event" name; "?" only for a value outside the enum.
const char* eventName(WatchEventKind kind) {
    switch (kind) {
    case WatchEventKind::Appeared:
        return "appeared";
    case WatchEventKind::Changed:
        return "changed";
    case WatchEventKind::Disappeared:
        return "disappeared";
    case WatchEventKind::NewFinding:
        return "finding";
    case WatchEventKind::Resolved:
        return "resolved";
    }
    return "?";
}

// Leaves the object open; every caller appends its members and the closing brace.
void startJsonLine(std::string& out, const char* event, const std::string& time) {
    out += "{\"version\": 1, \"time\": ";
    kit::appendJsonString(out, time);
    out += ", \"event\": \"";
    out += event;
    out += '"';
}

} // namespace

void appendWatchEventText(std::string& out, const WatchEvent& event) {
    switch (event.kind) {
    case WatchEventKind::Appeared:
        // An appeared board shows only its MAC, address and name.
        out += "+ " + macDigits(event.board.mac) + ' ' +
               boardFieldText(event.board, BoardField::Ip) + ' ' +
               boardFieldText(event.board, BoardField::Name);
        break;
    case WatchEventKind::Changed:
        // The old value comes from the before record, the new one from `after`, both rendered for
        // the one field.
        out += "~ " + macDigits(event.board.mac) + ' ' + boardFieldKey(event.field) + ' ' +
               boardFieldText(event.board, event.field) + " -> " +
               boardFieldText(event.after, event.field);
        break;
    case WatchEventKind::Disappeared:
        out += "- " + macDigits(event.board.mac) + " (no answer for " +
               std::to_string(event.missedRounds) + " rounds)";
        break;
    case WatchEventKind::NewFinding:
        out += "! ";
        appendFindingLine(out, event.finding);
        out.pop_back(); // its line end; the one below ends every event
        break;
    case WatchEventKind::Resolved:
        out += "= ";
        out += findingKindName(event.finding.kind);
        // A resolved finding names its kind and value, not the boards it covered.
        out += ' ' + shownFindingValue(event.finding) + " resolved";
        break;
    }
    out += '\n';
}

void appendWatchEventJson(std::string& out, const WatchEvent& event, const std::string& time) {
    startJsonLine(out, eventName(event.kind), time);
    switch (event.kind) {
    case WatchEventKind::Appeared:
        out += ", \"board\": ";
        appendBoardJson(out, event.board);
        break;
    case WatchEventKind::Changed:
        // The MAC is taken from the before record; "old" and "new" are rendered by the same field
        // writer.
        out += ", \"mac\": \"" + macDigits(event.board.mac) + "\", \"field\": \"" +
               boardFieldKey(event.field) + "\", ";
        appendBoardFieldJson(out, "old", event.board, event.field);
        out += ", ";
        appendBoardFieldJson(out, "new", event.after, event.field);
        break;
    case WatchEventKind::Disappeared:
        out += ", \"mac\": \"" + macDigits(event.board.mac) +
               "\", \"missed\": " + std::to_string(event.missedRounds);
        break;
    case WatchEventKind::NewFinding:
    case WatchEventKind::Resolved:
        out += ", \"finding\": ";
        appendFindingJson(out, event.finding);
        break;
    }
    out += "}\n";
}

void appendWatchRoundJson(std::string& out, const WatchRoundSummary& summary,
                          const std::string& time) {
    startJsonLine(out, "round", time);
    char seconds[32];
    // Three decimals: 1.23456 seconds prints as 1.235.
    std::snprintf(seconds, sizeof seconds, "%.3f", summary.seconds);
    out += ", \"round\": " + std::to_string(summary.round) +
           ", \"boards\": " + std::to_string(summary.boards) +
           ", \"missing\": " + std::to_string(summary.missing) +
           ", \"complete\": " + (summary.complete ? "true" : "false") +
           ", \"seconds\": " + seconds + "}\n";
}

std::string utcTimeText(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    // floor keeps times before the epoch on the earlier day, so the time of day stays between 0
    // and 24 hours.
    const auto day = floor<days>(when);
    const year_month_day date{day};
    // Time since midnight truncated to milliseconds: 12:34:56.7899 shows as 12:34:56.789Z.
    const hh_mm_ss time{floor<milliseconds>(when - day)};
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", int(date.year()),
                  unsigned(date.month()), unsigned(date.day()), int(time.hours().count()),
                  int(time.minutes().count()), int(time.seconds().count()),
                  int(time.subseconds().count()));
    return text;
}

} // namespace boardscout
