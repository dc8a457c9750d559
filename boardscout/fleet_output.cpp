/*
 * Turns the list of board records into one of three documents: an aligned text table, CSV with
 * CRLF line ends, or a JSON object holding a boards array. Each builder appends to a string, so
 * the caller can write the finished bytes at once. The fields fall into three groups, each with
 * its own read flag: the addresses (IP, netmask, DHCP, gateway and DNS, plus security in CSV and
 * JSON), the name, and the domain. A group that was not read shows as "?" in the table, as empty
 * fields in CSV and as null in JSON.
 */
#include "fleet_output.h"

#include <array>
#include <cstdint>
#include <cstdio>

#include "common/json_text.h"
#include "common/text.h"
#include "csv_table.h"

namespace boardscout {

namespace {

std::string macDigits(const uint8_t* mac) {
    std::string text;
    kit::appendHex(text, mac, kMacBytes);
    return text;
}

std::string dotted(const uint8_t* ip) {
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", ip[0], ip[1], ip[2], ip[3]);
    return text;
}

const char* dhcpWord(const BoardRecord& board) {
    return board.dhcp != 0 ? "on" : "off";
}

// Characters on the terminal: UTF-8 continuation bytes take no column of their own.
size_t columns(const std::string& text) {
    size_t count = 0;
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so "é" (bytes C3 A9) counts as one
    // column.
    for (char c : text)
        count += (static_cast<uint8_t>(c) & 0xC0) == 0x80 ? 0 : 1;
    return count;
}

constexpr size_t kTableColumns = 8;
using TableRow = std::array<std::string, kTableColumns>;

TableRow tableRow(const BoardRecord& board) {
    const std::string unknown = "?";
    const bool a = board.addressesRead;
    // Only the table passes name and domain through kit::visible. CSV and JSON are given the raw
    // bytes.
    return {macDigits(board.mac),
            a ? dotted(board.ip) : unknown,
            a ? dotted(board.netmask) : unknown,
            a ? dhcpWord(board) : unknown,
            a ? dotted(board.gateway) : unknown,
            a ? dotted(board.dns) : unknown,
            board.nameRead ? kit::visible(board.name) : unknown,
            board.domainRead ? kit::visible(board.domain) : unknown};
}

void appendJsonAddress(std::string& out, const char* key, bool read, const uint8_t* ip) {
    // The leading comma means this member always follows another one; here that is always "mac".
    out += ", \"";
    out += key;
    out += "\": ";
    if (read)
        kit::appendJsonString(out, dotted(ip));
    else
        out += "null";
}

// "key": "text", and "key_hex": "..." beside it when the bytes are not valid UTF-8.
void appendJsonText(std::string& out, const char* key, bool read, const std::string& bytes) {
    out += ", \"";
    out += key;
    out += "\": ";
    if (!read) {
        out += "null";
        return;
    }
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    kit::appendJsonString(out, data, bytes.size());
    // The hex member is added only for invalid UTF-8. A valid name yields one member, while an
    // invalid one yields both "name" and "name_hex".
    if (!kit::isValidUtf8(data, bytes.size())) {
        out += ", \"";
        out += key;
        out += "_hex\": \"";
        kit::appendHex(out, data, bytes.size());
        out += '"';
    }
}

} // namespace

void appendFleetTable(std::string& out, const std::vector<BoardRecord>& boards) {
    std::vector<TableRow> rows;
    rows.reserve(boards.size() + 1);
    // The header row takes part in the width count, so a column is never narrower than its title.
    rows.push_back({"MAC", "IP", "Netmask", "DHCP", "Gateway", "DNS", "Name", "Domain"});
    for (const BoardRecord& board : boards)
        rows.push_back(tableRow(board));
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
        // Padding after short cells at the end of the row would leave spaces at the line end; they
        // are cut here.
        line.erase(line.find_last_not_of(' ') + 1);
        out += line;
        out += '\n';
    }
}

void appendFleetCsv(std::string& out, const std::vector<BoardRecord>& boards) {
    // Nine columns: security, which the text table does not show, comes last.
    out += "mac,ip,netmask,dhcp,gateway,dns,name,domain,security\r\n";
    for (const BoardRecord& board : boards) {
        out += macDigits(board.mac);
        out += ',';
        if (board.addressesRead) {
            out += dotted(board.ip) + ',' + dotted(board.netmask) + ',' + dhcpWord(board) + ',' +
                   dotted(board.gateway) + ',' + dotted(board.dns) + ',';
        } else {
            // Five commas leave ip, netmask, dhcp, gateway and dns empty, which keeps the name in
            // the seventh column.
            out += ",,,,,";
        }
        // A name or domain that was not read is written as an empty field, the same as an empty
        // value that was read.
        appendGuardedCsvField(out, board.nameRead ? board.name : std::string());
        out += ',';
        appendGuardedCsvField(out, board.domainRead ? board.domain : std::string());
        out += ',';
        // Security belongs to the address group, so without the addresses the last field stays
        // empty.
        if (board.addressesRead)
            out += std::to_string(board.security);
        out += "\r\n";
    }
}

void appendFleetJson(std::string& out, const std::vector<BoardRecord>& boards) {
    out += "{\"version\": 1, \"boards\": [";
    for (size_t i = 0; i < boards.size(); ++i) {
        const BoardRecord& board = boards[i];
        const bool a = board.addressesRead;
        // Each board goes on its own line, indented two spaces, with a comma before every board
        // but the first.
        out += i == 0 ? "\n  " : ",\n  ";
        out += "{\"mac\": \"" + macDigits(board.mac) + '"';
        appendJsonAddress(out, "ip", a, board.ip);
        appendJsonAddress(out, "netmask", a, board.netmask);
        out += ", \"dhcp\": ";
        out += a ? (board.dhcp != 0 ? "true" : "false") : "null";
        appendJsonAddress(out, "gateway", a, board.gateway);
        appendJsonAddress(out, "dns", a, board.dns);
        appendJsonText(out, "name", board.nameRead, board.name);
        appendJsonText(out, "domain", board.domainRead, board.domain);
        out += ", \"security\": ";
        out += a ? std::to_string(board.security) : "null";
        out += ", \"complete\": ";
        out += board.complete() ? "true" : "false";
        out += '}';
    }
    // An empty list closes on the same line, giving {"version": 1, "boards": []}.
    out += boards.empty() ? "]}\n" : "\n]}\n";
}

} // namespace boardscout
