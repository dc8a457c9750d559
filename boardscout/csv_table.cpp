/*
 * Writes CSV fields, quoting only when a field holds a comma, quote, CR or LF.
 */
#include "csv_table.h"

void appendCsvField(std::string& out, const std::string& bytes) {
    if (bytes.find_first_of(",\"\r\n") == std::string::npos) {
        out += bytes;
        return;
    }
    out += '"';
    for (char c : bytes) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}
