// boardscout: the CSV table reader and the -apply file reader. Input: one control byte (bits 0-3
// the column count of the written table, 1 to 9 after a modulo; bit 4 LF instead of CRLF), then
// bytes used twice:
//   - as a CSV file, read record by record and as an -apply file: whatever it holds, no crash;
//   - as fields (a length byte, then up to 63 bytes, over and over) written with appendCsvField
//     into a table and with appendGuardedCsvField into an -apply file of names and domains: each
//     must read back to the same fields, on the lines they were written on, and no cell of the
//     file may begin as a spreadsheet formula;
//   - as boards (a byte of which replies came, the 18 bytes of the address reply, then a name and
//     a domain, each a length byte and up to 41 or 68 bytes) listed by -all -csv's writer: the
//     listing must read back as an -apply file that changes nothing on those same boards.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fleet/csv_table.h"
#include "fleet/fleet.h"
#include "fleet/fleet_output.h"
#include "fleet/setting_changes.h"

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

void readAnyText(std::string_view text) {
    CsvReader reader;
    reader.text = text;
    CsvRecord record;
    std::string problem;
    // Every call either ends or consumes at least one byte.
    for (size_t calls = 0; readCsvRecord(reader, record, problem) == CsvStep::Record; ++calls) {
        if (calls > text.size()) {
            fail("the reader returned more records than the text has bytes");
        }
    }
    std::vector<ApplyRow> rows;
    parseApplyFile(text, "fuzz.csv", rows, problem);
}

std::vector<std::string> fieldsFrom(std::string_view bytes) {
    std::vector<std::string> fields;
    size_t at = 0;
    while (at < bytes.size()) {
        const size_t length = static_cast<uint8_t>(bytes[at++]) % 64;
        const size_t taken = length < bytes.size() - at ? length : bytes.size() - at;
        fields.emplace_back(bytes.substr(at, taken));
        at += taken;
    }
    return fields;
}

size_t linesIn(const std::string& text) {
    size_t count = 0;
    for (const char c : text) {
        count += c == '\n' ? 1 : 0;
    }
    return count;
}

// Writes the fields as records of `columns` fields (the last one filled up with empty fields) and
// reads them back.
void tableRoundTrip(std::vector<std::string> fields, size_t columns, const char* lineEnd) {
    while (fields.empty() || fields.size() % columns != 0) {
        fields.emplace_back();
    }
    if (columns == 1) {
        // A record of one empty field is an empty line, and empty lines are skipped.
        for (std::string& field : fields) {
            if (field.empty()) {
                field = "e";
            }
        }
    }
    std::string text;
    std::vector<size_t> startLines;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i % columns == 0) {
            startLines.push_back(1 + linesIn(text));
        } else {
            text += ',';
        }
        appendCsvField(text, fields[i]);
        if (i % columns == columns - 1) {
            text += lineEnd;
        }
    }
    CsvReader reader;
    reader.text = text;
    CsvRecord record;
    std::string problem;
    for (size_t r = 0; r < startLines.size(); ++r) {
        if (readCsvRecord(reader, record, problem) != CsvStep::Record) {
            fail(("a written record does not read back: " + problem).c_str());
        }
        if (record.line != startLines[r] || record.fields.size() != columns) {
            fail("a record reads back on another line or with another field count");
        }
        for (size_t c = 0; c < columns; ++c) {
            if (record.fields[c] != fields[r * columns + c]) {
                fail("a field reads back with other bytes");
            }
        }
    }
    if (readCsvRecord(reader, record, problem) != CsvStep::End) {
        fail("more records read back than were written");
    }
}

// A spreadsheet evaluates a cell that begins with one of these.
void requireNoFormulaCell(std::string_view text) {
    CsvReader reader;
    reader.text = text;
    CsvRecord record;
    std::string problem;
    while (readCsvRecord(reader, record, problem) == CsvStep::Record) {
        for (const std::string& field : record.fields) {
            if (!field.empty() && std::string_view("=+-@\t\r").find(field[0]) != std::string_view::npos) {
                fail("a written cell begins as a spreadsheet formula");
            }
        }
    }
}

// The fields as names and domains of an -apply file, one board per pair.
void applyRoundTrip(const std::vector<std::string>& fields, const char* lineEnd) {
    std::string text = std::string("mac,name,domain") + lineEnd;
    const size_t boards = (fields.size() + 1) / 2;
    std::vector<size_t> startLines;
    for (size_t b = 0; b < boards; ++b) {
        startLines.push_back(1 + linesIn(text));
        char mac[16];
        std::snprintf(mac, sizeof mac, "0090c2%06zx", b);
        text += mac;
        for (size_t i = 2 * b; i < 2 * b + 2; ++i) {
            text += ',';
            appendGuardedCsvField(text, i < fields.size() ? fields[i] : std::string());
        }
        text += lineEnd;
    }
    requireNoFormulaCell(text);
    std::vector<ApplyRow> rows;
    std::string problem;
    if (!parseApplyFile(text, "fuzz.csv", rows, problem)) {
        fail(("a written -apply file is refused: " + problem).c_str());
    }
    if (rows.size() != boards) {
        fail("an -apply file reads back with another count of boards");
    }
    for (size_t b = 0; b < boards; ++b) {
        if (rows[b].line != startLines[b] || rows[b].mac[5] != (b & 0xff)) {
            fail("a board reads back on another line or with another MAC address");
        }
        const SettingKey keys[] = {SettingKey::Name, SettingKey::Domain};
        for (size_t k = 0; k < 2; ++k) {
            const std::string written = 2 * b + k < fields.size() ? fields[2 * b + k] : "";
            const std::optional<std::string>& read =
                rows[b].wanted.value[static_cast<size_t>(keys[k])];
            if (written.empty() ? read.has_value() : read != written) {
                fail("a name or domain reads back with other bytes");
            }
        }
    }
}

// The bytes as boards, each read as the fleet engine reads a board's replies.
std::vector<BoardRecord> boardsFrom(std::string_view bytes) {
    std::vector<BoardRecord> boards;
    size_t at = 0;
    const auto take = [&](uint8_t* into, size_t most) {
        const size_t count = std::min(most, bytes.size() - at);
        std::memcpy(into, bytes.data() + at, count);
        at += count;
    };
    while (at < bytes.size()) {
        BoardRecord board;
        const size_t n = boards.size();
        const uint8_t mac[kMacBytes] = {0x02, 0, 0, uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
        std::memcpy(board.mac, mac, kMacBytes);
        const uint8_t replies = static_cast<uint8_t>(bytes[at++]);
        uint8_t address[kPayloadBytes] = {}, name[kPayloadBytes] = {}, domain[kPayloadBytes] = {};
        take(address, 18);
        if (at < bytes.size()) {
            take(name, static_cast<uint8_t>(bytes[at++]) % (kNameFieldBytes + 1));
        }
        if (at < bytes.size()) {
            take(domain, static_cast<uint8_t>(bytes[at++]) % (kDomainFieldBytes + 1));
        }
        if ((replies & 1) != 0) {
            takeAddressReply(address, &board);
        }
        if ((replies & 2) != 0) {
            takeNameReply(name, &board);
        }
        if ((replies & 4) != 0) {
            takeDomainReply(domain, &board);
        }
        boards.push_back(board);
    }
    return boards;
}

// A listing applied back to the boards it lists: every cell it wrote is read, and none changes
// anything. An empty name or domain is an empty cell, which leaves the setting as it is.
void listingRoundTrip(const std::vector<BoardRecord>& boards) {
    std::string listing;
    boardscout::appendFleetCsv(listing, boards);
    requireNoFormulaCell(listing);
    std::vector<ApplyRow> rows;
    std::string problem;
    if (!parseApplyFile(listing, "fuzz.csv", rows, problem)) {
        fail(("a listing is refused as an -apply file: " + problem).c_str());
    }
    if (rows.size() != boards.size()) {
        fail("a listing reads back with another count of boards");
    }
    for (size_t b = 0; b < boards.size(); ++b) {
        const BoardRecord& board = boards[b];
        if (std::memcmp(rows[b].mac, board.mac, kMacBytes) != 0) {
            fail("a listed board reads back with another MAC address");
        }
        const size_t cells = (board.addressesRead ? 5 : 0) +
                             (board.nameRead && !board.name.empty() ? 1 : 0) +
                             (board.domainRead && !board.domain.empty() ? 1 : 0);
        BoardPlan plan;
        if (planApplyRow(rows[b], "fuzz.csv", board, plan, problem) != PlanResult::Ready ||
            plan.steps.size() != cells) {
            fail("a listed board's cells do not read back as its settings");
        }
        for (const SettingStep& step : plan.steps) {
            if (step.send) {
                fail("a listing applied back to its own boards would change a setting");
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const uint8_t control = data[0];
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    readAnyText(bytes);

    const char* lineEnd = (control & 0x10) != 0 ? "\n" : "\r\n";
    const std::vector<std::string> fields = fieldsFrom(bytes);
    tableRoundTrip(fields, (control & 0x0f) % 9 + 1, lineEnd);
    applyRoundTrip(fields, lineEnd);
    listingRoundTrip(boardsFrom(bytes));
    return 0;
}
