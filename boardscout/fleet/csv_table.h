// CSV tables as boardscout writes and reads them (RFC 4180): a header record, then records with as
// many fields each. Fields hold any bytes; one holding a comma, a quote, CR or LF is quoted.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Appends one field: the bytes as they are, or quoted, with each quote doubled, when they hold a
// comma, a quote, CR or LF. The caller writes the "," between fields and the "\r\n" after a record.
void appendCsvField(std::string& out, const std::string& bytes);

// Appends a field of board text: appendCsvField, with one ' before a field that begins with =, +,
// -, @, a tab, a CR or ', so that a spreadsheet shows it as text and never evaluates it as a
// formula. unguardedCsvField takes the ' off again, so every text goes round unchanged.
void appendGuardedCsvField(std::string& out, const std::string& bytes);
// The field without one leading ', when it has one.
std::string_view unguardedCsvField(std::string_view field);

// A header may have at most this many columns, so that a file of commas cannot fill memory with
// empty fields.
inline constexpr size_t kCsvMaxColumns = 1024;

// Reads a table from memory one record at a time. Records end with CRLF or LF (the last may end
// at the end of the text); a CR elsewhere must be inside quotes. Empty lines are skipped.
struct CsvReader {
    std::string_view text;
    size_t position = 0; // next byte to read
    size_t line = 1;     // the file line of `position`: 1 plus the LFs before it
    size_t columns = 0;  // the header's fields once it is read; 0 before
};

struct CsvRecord {
    size_t line = 0; // the file line on which the record starts
    std::vector<std::string> fields;
};

enum class CsvStep { Record, End, Error };

// Reads the next record into `record`: the header first, then records that must have as many
// fields as the header. Error: `record.line` is the line on which the bad record starts and
// `problem` says what is wrong (no line number, no line end). End: the text is used up. Every call
// reads on from where the last stopped; after an error the reader is not to be used again.
CsvStep readCsvRecord(CsvReader& reader, CsvRecord& record, std::string& problem);
