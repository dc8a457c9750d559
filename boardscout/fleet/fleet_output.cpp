/*
 * Builds the -all listing as bytes appended to a caller's string, in three forms: an aligned text
 * table, CSV and JSON. The table takes the first seven entries of kBoardFields for its columns
 * after the MAC, and the JSON object walks all of kBoardFields, so that array's order sets theirs.
 * The CSV spells out its own field order, which has to match its header line by hand.
 * appendFleetJson only joins the objects that appendBoardJson writes.
 */
#include "fleet/fleet_output.h"

#include <array>
#include <cstdint>
#include <cstdio>

#include "fleet/board_fields.h"
#include "fleet/csv_table.h"

namespace boardscout {

namespace {

// Characters on the terminal: UTF-8 continuation bytes take no column of their own.
size_t columns(const std::string& text) {
    size_t count = 0;
    for (char c : text)
        count += (static_cast<uint8_t>(c) & 0xC0) == 0x80 ? 0 : 1;
    return count;
}

// The MAC column plus seven board fields; the header row pushed in appendFleetTable must have
// exactly this many names.
constexpr size_t kTableColumns = 8;
using TableRow = std::array<std::string, kTableColumns>;

TableRow tableRow(const BoardRecord& board) {
    TableRow row;
    // A MAC address two devices answer for is marked where the eye starts reading the line.
    row[0] = board.conflict ? macDigits(board.mac) + " (conflict)" : macDigits(board.mac);
    // Column 0 is the MAC, so column c shows kBoardFields[c - 1].
    for (size_t c = 1; c < kTableColumns; ++c)
        row[c] = boardFieldText(board, kBoardFields[c - 1]);
    return row;
}

} // namespace

void appendFleetTable(std::string& out, const std::vector<BoardRecord>& boards) {
    std::vector<TableRow> rows;
    rows.reserve(boards.size() + 1);
    rows.push_back({"MAC", "IP", "Netmask", "DHCP", "Gateway", "DNS", "Name", "Domain"});
    for (const BoardRecord& board : boards)
        rows.push_back(tableRow(board));
    // Widths are measured with columns(), not size(), so a name with multibyte characters does not
    // push the later columns out of line.
    std::array<size_t, kTableColumns> width{};
    for (const TableRow& row : rows)
        for (size_t c = 0; c < kTableColumns; ++c)
            width[c] = std::max(width[c], columns(row[c]));
    for (const TableRow& row : rows) {
        std::string line;
        for (size_t c = 0; c < kTableColumns; ++c) {
            line += row[c];
            if (c + 1 < kTableColumns)
                line.append(width[c] - columns(row[c]) + 2, ' ');
        }
        // Drops trailing spaces left by empty cells at the end; were the line all spaces, npos + 1
        // wraps to 0 and the whole line is erased.
        line.erase(line.find_last_not_of(' ') + 1);
        out += line;
        out += '\n';
    }
}

void appendFleetCsv(std::string& out, const std::vector<BoardRecord>& boards) {
    out += "mac,ip,netmask,dhcp,gateway,dns,name,domain,security,conflict\r\n";
    for (const BoardRecord& board : boards) {
        out += macDigits(board.mac);
        out += ',';
        // The five address fields are read together, so either all five are filled or all five are
        // empty.
        if (board.addressesRead) {
            for (BoardField field : {BoardField::Ip, BoardField::Netmask, BoardField::Dhcp,
                                     BoardField::Gateway, BoardField::Dns})
                out += boardFieldText(board, field) + ',';
        } else {
            // Five empty fields with their commas keep the row at ten fields, as the header has.
            out += ",,,,,";
        }
        appendGuardedCsvField(out, board.nameRead ? board.name : std::string());
        out += ',';
        appendGuardedCsvField(out, board.domainRead ? board.domain : std::string());
        out += ',';
        // Security is left empty under the same addressesRead flag as the address fields.
        if (board.addressesRead)
            out += std::to_string(board.security);
        // Conflict always reads yes or no, never empty.
        out += board.conflict ? ",yes\r\n" : ",no\r\n";
    }
}

void appendBoardJson(std::string& out, const BoardRecord& board) {
    out += "{\"mac\": \"" + macDigits(board.mac) + '"';
    for (BoardField field : kBoardFields) {
        out += ", ";
        appendBoardFieldJson(out, boardFieldKey(field), board, field);
    }
    out += ", \"complete\": ";
    out += board.complete() ? "true" : "false";
    out += ", \"conflict\": ";
    out += board.conflict ? "true" : "false";
    out += '}';
}

void appendFleetJson(std::string& out, const std::vector<BoardRecord>& boards) {
    out += "{\"version\": 1, \"boards\": [";
    for (size_t i = 0; i < boards.size(); ++i) {
        // The first board goes on a new line after "[", every later one after a comma.
        out += i == 0 ? "\n  " : ",\n  ";
        appendBoardJson(out, boards[i]);
    }
    // An empty fleet closes on the same line: {"version": 1, "boards": []}.
    out += boards.empty() ? "]}\n" : "\n]}\n";
}

} // namespace boardscout
