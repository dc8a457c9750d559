// CSV tables (RFC 4180) of arbitrary bytes.
#pragma once

#include <string>

// Appends one field: as it is, or, when it holds a comma, a quote, CR or LF, between quotes with
// each quote doubled. Any other byte, NUL and bytes that are not UTF-8 included, stays as it is,
// so a reader gets back exactly the bytes given.
void appendCsvField(std::string& out, const std::string& bytes);
