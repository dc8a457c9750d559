/*
 * Writes the fleet in the Prometheus text format. Each family starts with its HELP and TYPE lines
 * from appendFamily, then its samples, so all samples of a family sit together under its header.
 * The order is per-board families (each keyed by a mac label), then fleet counts, findings by
 * kind, and the scan facts. Each per-board family loops over the boards on its own, which keeps
 * that grouping. Board text reaches a label value only through appendLabelValue.
 */
#include "fleet/metrics.h"

#include <cstdio>

#include "common/text.h"
#include "fleet/board_fields.h"

namespace boardscout {

namespace {

void appendFamily(std::string& out, const char* name, const char* type, const char* help) {
    out += "# HELP ";
    out += name;
    out += ' ';
    out += help;
    out += "\n# TYPE ";
    out += name;
    out += ' ';
    out += type;
    out += '\n';
}

void appendNumber(std::string& out, double value, const char* format) {
    // Values here are seconds; snprintf cuts anything longer than 47 characters instead of writing
    // past the buffer.
    char text[48];
    std::snprintf(text, sizeof text, format, value);
    out += text;
}

void appendMacSample(std::string& out, const char* name, const uint8_t* mac, bool value) {
    out += name;
    out += "{mac=\"" + macDigits(mac) + "\"} ";
    out += value ? "1\n" : "0\n";
}

void appendInfoLabel(std::string& out, const char* label, const BoardRecord& board,
                     BoardField field) {
    out += ',';
    out += label;
    out += "=\"";
    // An unread field still gets its label, with an empty value, as the info family's HELP line
    // says.
    if (boardFieldRead(board, field)) {
        // Only name and domain are free text from the board and need escaping.
        if (field == BoardField::Name || field == BoardField::Domain)
            appendLabelValue(out, field == BoardField::Name ? board.name : board.domain);
        else
            out += boardFieldText(board, field); // digits, dots, on, off
    }
    out += '"';
}

} // namespace

void appendLabelValue(std::string& out, std::string_view bytes) {
    // visible() first turns control bytes and bytes that are not UTF-8 into \xHH, and the
    // backslashes it adds are then doubled here; a byte 0x01 ends up as \\x01 inside the quotes.
    for (char c : kit::visible(bytes)) {
        if (c == '\\' || c == '"')
            out += '\\';
        // A line feed becomes the two characters \n instead of being copied.
        if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
}

void appendFleetMetrics(std::string& out, const std::vector<WatchedBoard>& boards,
                        const std::vector<Finding>& findings, const ScanFacts& scan) {
    appendFamily(out, "zorvel_board_info", "gauge",
                 "Settings of a board as it last reported them (label empty: not read); always 1.");
    for (const WatchedBoard& w : boards) {
        const BoardRecord& b = w.board;
        out += "zorvel_board_info{mac=\"" + macDigits(b.mac) + '"';
        appendInfoLabel(out, "ip", b, BoardField::Ip);
        appendInfoLabel(out, "netmask", b, BoardField::Netmask);
        appendInfoLabel(out, "dhcp", b, BoardField::Dhcp);
        appendInfoLabel(out, "gateway", b, BoardField::Gateway);
        appendInfoLabel(out, "dns", b, BoardField::Dns);
        appendInfoLabel(out, "name", b, BoardField::Name);
        appendInfoLabel(out, "domain", b, BoardField::Domain);
        out += "} 1\n";
    }
    appendFamily(out, "zorvel_board_up", "gauge",
                 "1 when the board answered in the last round, 0 while it is missing but not yet "
                 "counted as gone.");
    for (const WatchedBoard& w : boards)
        appendMacSample(out, "zorvel_board_up", w.board.mac, w.missedRounds == 0);
    appendFamily(out, "zorvel_board_missed_rounds", "gauge",
                 "Rounds in a row in which the board gave no answer.");
    for (const WatchedBoard& w : boards) {
        out += "zorvel_board_missed_rounds{mac=\"" + macDigits(w.board.mac) + "\"} ";
        out += std::to_string(w.missedRounds) + '\n';
    }
    appendFamily(out, "zorvel_board_complete", "gauge",
                 "1 when the board answered every query in the last round.");
    for (const WatchedBoard& w : boards)
        appendMacSample(out, "zorvel_board_complete", w.board.mac, w.answeredEveryQuery);
    appendFamily(out, "zorvel_board_conflict", "gauge",
                 "1 when more than one board answers for this MAC address.");
    for (const WatchedBoard& w : boards)
        appendMacSample(out, "zorvel_board_conflict", w.board.mac, w.board.conflict);

    appendFamily(out, "zorvel_fleet_boards", "gauge",
                 "Boards known, those missing but not yet gone included.");
    out += "zorvel_fleet_boards " + std::to_string(boards.size()) + '\n';
    size_t missing = 0;
    for (const WatchedBoard& w : boards)
        missing += w.missedRounds > 0 ? 1 : 0;
    appendFamily(out, "zorvel_fleet_boards_missing", "gauge",
                 "Boards known that gave no answer in the last round.");
    out += "zorvel_fleet_boards_missing " + std::to_string(missing) + '\n';
    appendFamily(out, "zorvel_fleet_findings", "gauge",
                 "Findings of the fleet check by level and kind.");
    // Writes one sample for every FindingKind, zero counts included, so each series exists even
    // when no finding has that kind; this takes the kinds to be the values 0 to kFindingKinds - 1.
    for (size_t k = 0; k < kFindingKinds; ++k) {
        const auto kind = static_cast<FindingKind>(k);
        size_t count = 0;
        for (const Finding& f : findings)
            count += f.kind == kind ? 1 : 0;
        out += "zorvel_fleet_findings{level=\"";
        // The level label comes from the kind itself, not from any single finding.
        out += findingLevelName(findingLevel(kind));
        out += "\",kind=\"";
        out += findingKindName(kind);
        out += "\"} " + std::to_string(count) + '\n';
    }

    appendFamily(out, "zorvel_scan_duration_seconds", "gauge",
                 "How long reading the fleet took in the last round.");
    out += "zorvel_scan_duration_seconds ";
    appendNumber(out, scan.durationSeconds, "%.3f\n");
    appendFamily(out, "zorvel_scan_timestamp_seconds", "gauge",
                 "When the last round ended, in seconds since 1970-01-01 UTC.");
    out += "zorvel_scan_timestamp_seconds ";
    appendNumber(out, scan.timestampSeconds, "%.3f\n");
    appendFamily(out, "zorvel_scan_complete", "gauge",
                 "1 when every known board answered every query in the last round.");
    out += "zorvel_scan_complete ";
    out += scan.complete ? "1\n" : "0\n";
    // A single reading has rounds 0 and leaves the whole counter family out, HELP and TYPE lines
    // included.
    if (scan.rounds > 0) {
        appendFamily(out, "zorvel_watch_rounds_total", "counter",
                     "Rounds read since the watch started.");
        out += "zorvel_watch_rounds_total " + std::to_string(scan.rounds) + '\n';
    }
}

} // namespace boardscout
