/*
 * Writes CSV fields and reads CSV records from memory. The writers quote a field only when it
 * needs quoting, and can first guard text that a spreadsheet would take for a formula.
 * readCsvRecord skips blank lines, then calls readField once per field, stepping over each comma
 * between fields, until a line end or the end of the text. The reader's position, line and column
 * count carry from call to call. The first record sets the column count, and every later record
 * must match it.
 */
#include "fleet/csv_table.h"

#include <algorithm>

void appendCsvField(std::string& out, const std::string& bytes) {
    // For example, a"b is written as "a""b", while ab is written unchanged.
    if (bytes.find_first_of(",\"\r\n") == std::string::npos) {
        out += bytes;
        return;
    }
    out += '"';
    for (const char c : bytes) {
        if (c == '"') {
            out += '"';
        }
        out += c;
    }
    out += '"';
}

void appendGuardedCsvField(std::string& out, const std::string& bytes) {
    // A field that already starts with ' gets a second one, so unguardedCsvField returns the
    // original text.
    if (bytes.empty() || std::string_view("=+-@\t\r'").find(bytes[0]) == std::string_view::npos) {
        appendCsvField(out, bytes);
        return;
    }
    appendCsvField(out, "'" + bytes);
}

std::string_view unguardedCsvField(std::string_view field) {
    return field.starts_with('\'') ? field.substr(1) : field;
}

namespace {

bool atEnd(const CsvReader& reader) {
    return reader.position >= reader.text.size();
}

char nextByte(const CsvReader& reader) {
    return reader.text[reader.position];
}

// Steps over one line end (LF or CRLF) at the reader's position, if there is one.
bool skipLineEnd(CsvReader& reader) {
    const std::string_view rest = reader.text.substr(reader.position);
    // A lone CR gives 0, so readCsvRecord reports it as a stray CR.
    const size_t length = rest.starts_with("\n") ? 1 : rest.starts_with("\r\n") ? 2 : 0;
    if (length == 0) {
        return false;
    }
    reader.position += length;
    ++reader.line;
    return true;
}

// A quoted field, from its opening quote up to the byte after its closing quote.
bool readQuotedField(CsvReader& reader, std::string& field, std::string& problem) {
    ++reader.position;
    for (;;) {
        // Each doubled quote adds one quote and continues the loop. LFs inside quotes are counted
        // so that later records report the right line.
        const size_t quote = reader.text.find('"', reader.position);
        if (quote == std::string_view::npos) {
            problem = "a quoted field is not closed";
            return false;
        }
        const std::string_view chunk = reader.text.substr(reader.position, quote - reader.position);
        reader.line += static_cast<size_t>(std::count(chunk.begin(), chunk.end(), '\n'));
        field += chunk;
        reader.position = quote + 1;
        if (atEnd(reader) || nextByte(reader) != '"') {
            break;
        }
        field += '"';
        ++reader.position;
    }
    // A CR accepted here is checked for its LF by readCsvRecord.
    if (!atEnd(reader) && nextByte(reader) != ',' && nextByte(reader) != '\r' &&
        nextByte(reader) != '\n') {
        problem = "text after a closing quote";
        return false;
    }
    return true;
}

bool readPlainField(CsvReader& reader, std::string& field, std::string& problem) {
    size_t end = reader.text.find_first_of(",\r\n\"", reader.position);
    if (end == std::string_view::npos) {
        end = reader.text.size();
    }
    // readField sends fields that start with a quote to readQuotedField, so any quote found here
    // is in the middle of a field.
    if (end < reader.text.size() && reader.text[end] == '"') {
        problem = "a quote inside an unquoted field";
        return false;
    }
    field.append(reader.text.substr(reader.position, end - reader.position));
    reader.position = end;
    return true;
}

bool readField(CsvReader& reader, std::string& field, std::string& problem) {
    field.clear();
    if (!atEnd(reader) && nextByte(reader) == '"') {
        return readQuotedField(reader, field, problem);
    }
    return readPlainField(reader, field, problem);
}

} // namespace

CsvStep readCsvRecord(CsvReader& reader, CsvRecord& record, std::string& problem) {
    record.fields.clear();
    // Blank lines are skipped before record.line is set, so it names the record's first line.
    while (skipLineEnd(reader)) {
    }
    if (atEnd(reader)) {
        return CsvStep::End;
    }
    record.line = reader.line;
    // After a header is read, columns is at least 1, because a blank line is never read as a
    // record.
    const bool header = reader.columns == 0;
    // Fields past the header's count are counted, not kept.
    const size_t kept = header ? kCsvMaxColumns : reader.columns;
    size_t count = 0;
    std::string field;
    for (;;) {
        if (!readField(reader, field, problem)) {
            return CsvStep::Error;
        }
        ++count;
        // With a 3-column header, a 5-field record keeps 3 fields and fails below with "5 fields
        // where the header has 3".
        if (count <= kept) {
            record.fields.push_back(field);
        } else if (header) {
            problem = "more than " + std::to_string(kCsvMaxColumns) + " columns";
            return CsvStep::Error;
        }
        if (atEnd(reader) || skipLineEnd(reader)) {
            break;
        }
        // readField stops only at a comma, CR, LF or the end, so anything else here is a CR
        // without its LF.
        if (nextByte(reader) != ',') {
            problem = "a CR outside quotes that is not followed by LF";
            return CsvStep::Error;
        }
        ++reader.position;
    }
    if (header) {
        reader.columns = count;
    } else if (count != reader.columns) {
        problem = std::to_string(count) + (count == 1 ? " field" : " fields") +
                  " where the header has " + std::to_string(reader.columns);
        return CsvStep::Error;
    }
    return CsvStep::Record;
}
