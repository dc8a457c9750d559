/*
 * Reads JSON strictly and uses it to rebuild drvlens's text report and diff text from the JSON
 * documents, so the tests can check that a JSON run says what the text run says. parseJson parses
 * by recursive descent: parseValue hands off to parseContainer, parseString, parseNumber or
 * parseWord. Each keeps only the first problem, with its byte offset. The Reader helpers (hasKeys,
 * member, integerOf, stringOf, arrayOf) work the same way: they record the first fault but still
 * return a usable default, so rebuilding goes on and the first fault is reported at the end. The
 * two public comparisons first call readComparedDocument, then handle a refusal separately, and
 * otherwise rebuild the text and compare it byte for byte, with firstDifference naming the first
 * line that departs.
 */
#include "json_reading.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "common/json_text.h"
#include "common/text.h"

namespace {

// Deeper nesting than the report has is refused, so no input can exhaust the stack.
constexpr int kMaxDepth = 32;

// `in` is held by reference, so the document must outlive the parser. `at` is the byte offset
// being read, and `problem` holds the first failure found.
struct Parser {
    const std::string& in;
    size_t at = 0;
    std::string problem;
};

// Always returns false, so a caller can write `return fail(...)`. A later failure never overwrites
// the first message, which keeps the innermost cause.
bool fail(Parser& p, const char* what) {
    if (p.problem.empty()) {
        p.problem = std::string(what) + " at byte " + std::to_string(p.at);
    }
    return false;
}

bool more(const Parser& p) {
    return p.at < p.in.size();
}

// Only space, tab, line feed and carriage return count as white space; any other byte is left for
// the caller to reject.
void skipWhiteSpace(Parser& p) {
    while (more(p) &&
           (p.in[p.at] == ' ' || p.in[p.at] == '\t' || p.in[p.at] == '\n' || p.in[p.at] == '\r')) {
        ++p.at;
    }
}

// Checks bounds first, so it can be asked about the byte past the end and then answers false.
bool isDigitAt(const Parser& p, size_t at) {
    return at < p.in.size() && p.in[at] >= '0' && p.in[at] <= '9';
}

// Moves past one or more digits.
bool skipDigits(Parser& p, const char* withoutDigits) {
    // Needs at least one digit. The caller's message names which part of the number lacks it.
    if (!isDigitAt(p, p.at)) {
        return fail(p, withoutDigits);
    }
    while (isDigitAt(p, p.at)) {
        ++p.at;
    }
    return true;
}

// Precondition: p.at is inside the text, which parseValue ensures. Any first byte that is neither
// '-' nor a digit fails here with "number without digits", so stray characters in value position
// are reported from this branch. `integer` stays true unless a fraction or exponent follows: "-12"
// is an integer, "1.0" and "1e3" are not.
bool parseNumber(Parser& p, JsonValue& value) {
    size_t start = p.at;
    if (p.in[p.at] == '-') {
        ++p.at;
    }
    // No leading zeros: a 0 stands alone.
    if (isDigitAt(p, p.at) && p.in[p.at] == '0') {
        ++p.at;
    } else if (!skipDigits(p, "number without digits")) {
        return false;
    }
    value.integer = true;
    if (more(p) && p.in[p.at] == '.') {
        ++p.at;
        if (!skipDigits(p, "fraction without digits")) {
            return false;
        }
        value.integer = false;
    }
    if (more(p) && (p.in[p.at] == 'e' || p.in[p.at] == 'E')) {
        ++p.at;
        if (more(p) && (p.in[p.at] == '+' || p.in[p.at] == '-')) {
            ++p.at;
        }
        if (!skipDigits(p, "exponent without digits")) {
            return false;
        }
        value.integer = false;
    }
    value.kind = JsonValue::Kind::Number;
    // Converts only the span just matched, from `start` to `at`, so whatever follows cannot affect
    // the value.
    value.number = std::strtod(p.in.substr(start, p.at - start).c_str(), nullptr);
    return true;
}

// Advances past each digit as it reads it. An end of text or a non-hexadecimal byte fails, and
// p.at is left on that byte. Example: "00e9" gives 0xE9.
bool parseHex4(Parser& p, unsigned& code) {
    code = 0;
    for (int i = 0; i < 4; ++i, ++p.at) {
        int digit = more(p) ? kit::hexDigitValue(p.in[p.at]) : -1;
        if (digit < 0) {
            return fail(p, "\\u without four hexadecimal digits");
        }
        code = code * 16 + static_cast<unsigned>(digit);
    }
    return true;
}

// Encodes one code point in 1 to 4 bytes. Example: 0xE9 gives 0xC0|3 = 0xC3, then 0x80|0x29 =
// 0xA9.
void appendUtf8(std::string& out, unsigned code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

bool parseEscape(Parser& p, std::string& out) {
    ++p.at; // the backslash
    if (!more(p)) {
        return fail(p, "string ends in an escape");
    }
    char c = p.in[p.at++];
    const char* simple = std::strchr("\"\\/bfnrt", c);
    // strchr also finds the terminating NUL, so a NUL byte after the backslash would otherwise
    // pass as a simple escape.
    if (c != '\0' && simple != nullptr) {
        // The two strings are parallel, so the letter's position in the first one picks the
        // control character at the same position in the second.
        out += "\"\\/\b\f\n\r\t"[simple - "\"\\/bfnrt"];
        return true;
    }
    if (c != 'u') {
        return fail(p, "unknown escape");
    }
    unsigned code = 0;
    if (!parseHex4(p, code)) {
        return false;
    }
    // A low surrogate is valid only as the second half of a pair, which the branch below reads.
    if (code >= 0xDC00 && code <= 0xDFFF) {
        return fail(p, "low surrogate without a high one");
    }
    if (code >= 0xD800 && code <= 0xDBFF) {
        unsigned low = 0;
        // compare takes at most the two bytes that remain, so a high surrogate at the end of the
        // text fails here without reading past it.
        if (p.in.compare(p.at, 2, "\\u") != 0) {
            return fail(p, "high surrogate without a low one");
        }
        p.at += 2;
        if (!parseHex4(p, low)) {
            return false;
        }
        if (low < 0xDC00 || low > 0xDFFF) {
            return fail(p, "high surrogate without a low one");
        }
        // Combines the pair. Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    }
    appendUtf8(out, code);
    return true;
}

// Entered on the opening quote, and appends the decoded characters to `out`. Raw bytes below 0x20
// are refused. A byte of 0x80 or more must start a well-formed UTF-8 sequence, which is copied
// unchanged.
bool parseString(Parser& p, std::string& out) {
    ++p.at; // the opening quote
    for (;;) {
        if (!more(p)) {
            return fail(p, "unterminated string");
        }
        auto c = static_cast<unsigned char>(p.in[p.at]);
        if (c == '"') {
            ++p.at;
            return true;
        }
        if (c < 0x20) {
            return fail(p, "control character in a string");
        }
        if (c == '\\') {
            if (!parseEscape(p, out)) {
                return false;
            }
        } else if (c >= 0x80) {
            int step = kit::utf8SequenceAt(reinterpret_cast<const uint8_t*>(p.in.data()) + p.at,
                                           p.in.size() - p.at);
            if (step < 0) {
                return fail(p, "ill-formed UTF-8 in a string");
            }
            out.append(p.in, p.at, static_cast<size_t>(step));
            p.at += static_cast<size_t>(step);
        } else {
            out += static_cast<char>(c);
            ++p.at;
        }
    }
}

// Declared ahead because containers and values call each other.
bool parseValue(Parser& p, JsonValue& value, int depth);

// An array or an object: the items, or the members "key": value, between separators.
bool parseContainer(Parser& p, JsonValue& value, int depth, bool object) {
    // The outermost container is at depth 0, so containers at depths 0 to 31 are accepted and a
    // 33rd level of nesting fails.
    if (depth >= kMaxDepth) {
        return fail(p, "nested too deeply");
    }
    value.kind = object ? JsonValue::Kind::Object : JsonValue::Kind::Array;
    const char close = object ? '}' : ']';
    ++p.at;
    skipWhiteSpace(p);
    // Accepts an empty container only right after the opening bracket. A closing bracket after a
    // comma reaches parseValue or the key check and fails, so trailing commas are refused.
    if (more(p) && p.in[p.at] == close) {
        ++p.at;
        return true;
    }
    for (;;) {
        JsonValue item;
        if (object) {
            skipWhiteSpace(p);
            if (!more(p) || p.in[p.at] != '"') {
                return fail(p, "object key is no string");
            }
            std::string key;
            if (!parseString(p, key)) {
                return false;
            }
            // The duplicate search is linear in the members so far, which is enough for
            // report-sized objects.
            for (const auto& [name, ignored] : value.members) {
                if (name == key) {
                    return fail(p, "key given twice");
                }
            }
            skipWhiteSpace(p);
            if (!more(p) || p.in[p.at] != ':') {
                return fail(p, "no colon after an object key");
            }
            ++p.at;
            if (!parseValue(p, item, depth + 1)) {
                return false;
            }
            // Members keep their document order; hasKeys and the key-order checks depend on it.
            value.members.push_back({std::move(key), std::move(item)});
        } else {
            if (!parseValue(p, item, depth + 1)) {
                return false;
            }
            value.items.push_back(std::move(item));
        }
        skipWhiteSpace(p);
        if (more(p) && p.in[p.at] == ',') {
            ++p.at;
        } else if (more(p) && p.in[p.at] == close) {
            ++p.at;
            return true;
        } else {
            return fail(p, object ? "no comma or } after a member" : "no comma or ] after an item");
        }
    }
}

// Compares the whole word, so "tru" fails. It does not look past the word: in "trueX" the X is
// left for the caller to reject.
bool parseWord(Parser& p, const char* word) {
    size_t length = std::strlen(word);
    if (p.in.compare(p.at, length, word) != 0) {
        return fail(p, "unexpected character");
    }
    p.at += length;
    return true;
}

// The first non-white byte picks the kind of value. Everything unrecognised goes to parseNumber,
// which reports it.
bool parseValue(Parser& p, JsonValue& value, int depth) {
    skipWhiteSpace(p);
    if (!more(p)) {
        return fail(p, "value missing");
    }
    switch (p.in[p.at]) {
    case '{':
        return parseContainer(p, value, depth, true);
    case '[':
        return parseContainer(p, value, depth, false);
    case '"':
        value.kind = JsonValue::Kind::String;
        return parseString(p, value.text);
    case 't':
    case 'f':
        value.kind = JsonValue::Kind::Boolean;
        value.boolean = p.in[p.at] == 't';
        return parseWord(p, value.boolean ? "true" : "false");
    case 'n':
        value.kind = JsonValue::Kind::Null;
        return parseWord(p, "null");
    default:
        return parseNumber(p, value);
    }
}

// Reading the report's document: the first fault found is kept.
struct Reader {
    // Only the first fault is kept. Later checks still run, but they cannot replace it.
    std::string problem;
};

bool fault(Reader& r, const std::string& what) {
    if (r.problem.empty()) {
        r.problem = what;
    }
    return false;
}

// An object with exactly these keys, in this order.
bool hasKeys(Reader& r, const JsonValue& object, std::initializer_list<const char*> keys,
             const char* what) {
    // Both key lists are joined with commas and compared as strings, so order counts. Members
    // found as "to,from" fail against the expected "from,to", and the fault lists both orders.
    if (object.kind != JsonValue::Kind::Object) {
        return fault(r, std::string(what) + " is no object");
    }
    std::string expected;
    for (const char* key : keys) {
        expected += std::string(expected.empty() ? "" : ",") + key;
    }
    std::string found;
    for (const auto& [key, value] : object.members) {
        found += (found.empty() ? "" : ",") + key;
    }
    return found == expected ||
           fault(r, std::string(what) + " has keys " + found + ", expected " + expected);
}

// A missing key gives a shared, default-constructed static value rather than a failure, so callers
// can go on reading. A value parsed here as a non-object never fills `members`, so every lookup in
// one gives that default.
const JsonValue& member(const JsonValue& object, const char* key) {
    static const JsonValue missing;
    for (const auto& [name, value] : object.members) {
        if (name == key) {
            return value;
        }
    }
    return missing;
}

bool isNull(const JsonValue& object, const char* key) {
    return member(object, key).kind == JsonValue::Kind::Null;
}

// Accepts only numbers written without a fraction or exponent and within ±1e15, so the cast to
// long is exact. On a fault it records the key and returns 0.
long integerOf(Reader& r, const JsonValue& object, const char* key) {
    const JsonValue& value = member(object, key);
    if (value.kind != JsonValue::Kind::Number || !value.integer || value.number < -1e15 ||
        value.number > 1e15) {
        fault(r, std::string(key) + " is no integer");
        return 0;
    }
    return static_cast<long>(value.number);
}

// Returns the member's text even on a fault (empty for a missing key), so the caller still has a
// string to format.
const std::string& stringOf(Reader& r, const JsonValue& object, const char* key) {
    const JsonValue& value = member(object, key);
    if (value.kind != JsonValue::Kind::String) {
        fault(r, std::string(key) + " is no string");
    }
    return value.text;
}

const std::vector<JsonValue>& arrayOf(Reader& r, const JsonValue& object, const char* key) {
    const JsonValue& value = member(object, key);
    if (value.kind != JsonValue::Kind::Array) {
        fault(r, std::string(key) + " is no array");
    }
    return value.items;
}

void appendFormatted(std::string& text, const char* format, ...) {
    char line[256];
    va_list arguments;
    va_start(arguments, format);
    // A formatted line longer than 255 characters is cut to what the 256-byte buffer holds.
    int length = std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    text.append(line, static_cast<size_t>(std::min<int>(length, sizeof line - 1)));
}

// The address and length columns of a function line.
void appendAddressAndLength(std::string& text, long address, long length) {
    // The same columns as the text report's function lines, address first and then the length in
    // decimal and hexadecimal.
    appendFormatted(text, "0x%04lx             %4ld(0x%04lx)\n", address, length, length);
}

// The gap's bytes as the text dumps them: 16 to a line, each followed by a blank.
bool appendGapDump(Reader& r, std::string& text, const std::string& hex, long length) {
    // The hex can cover fewer bytes than the gap's length, as when the text dump stops at the end
    // of the file, but never more. An odd count of hex digits is refused.
    if (hex.size() % 2 != 0 || static_cast<long>(hex.size() / 2) > length) {
        return fault(r, "gap bytes of the wrong length");
    }
    text += "     ";
    size_t count = hex.size() / 2;
    for (size_t i = 0; i < count; ++i) {
        char high = hex[2 * i];
        char low = hex[2 * i + 1];
        // strchr would also find the terminating NUL, so a NUL hex digit is refused explicitly.
        if (std::strchr(kit::kLowerHexDigits, high) == nullptr || high == '\0' ||
            std::strchr(kit::kLowerHexDigits, low) == nullptr || low == '\0') {
            return fault(r, "gap bytes hold no lowercase hexadecimal");
        }
        text += high;
        text += low;
        text += ' ';
        // After each 16th byte it writes a line end and the next line's indent, as the text dump
        // does.
        if ((i + 1) % 16 == 0) {
            text += "\n     ";
        }
    }
    // Closes a partly filled last line. An empty dump also gets a line end, giving "     \n". A
    // dump that ends on a full line ends with the bare indent.
    if (count % 16 != 0 || count == 0) {
        text += '\n';
    }
    return true;
}

void appendDriverBox(Reader& r, std::string& text, const JsonValue& driver) {
    long page = integerOf(r, driver, "page");
    long index = integerOf(r, driver, "index");
    // A driver whose first and last addresses are both null gets dashes in place of its addresses.
    if (isNull(driver, "first_address") && isNull(driver, "last_address")) {
        appendFormatted(text, "| %02lx:----   Driver %ld                    |\n", page, index);
        appendFormatted(text, "| %02lx:----                               |\n", page);
    } else {
        appendFormatted(text, "| %02lx:%04lx   Driver %ld                    |\n", page,
                        integerOf(r, driver, "first_address"), index);
        appendFormatted(text, "| %02lx:%04lx                               |\n", page,
                        integerOf(r, driver, "last_address"));
    }
    text += "-----------------------------------------\n";
}

// Writes each driver's part of the report in the text's order: header fields, bad calls, wrong
// returns, the seven entry points, internal functions, then gaps with their bytes.
void appendDriverReport(Reader& r, std::string& text, const JsonValue& driver) {
    text += "\n";
    appendFormatted(text, "  Device type      : %s\n", stringOf(r, driver, "device_type").c_str());
    appendFormatted(text, "  Driver version   : %s, %s\n", stringOf(r, driver, "vendor").c_str(),
                    stringOf(r, driver, "driver_version").c_str());
    appendFormatted(text, "  Driver length    : %ld\n", integerOf(r, driver, "length"));
    appendFormatted(text, "  Compiled base xpc: %02lx\n", integerOf(r, driver, "page"));
    for (const JsonValue& call : arrayOf(r, driver, "bad_calls")) {
        hasKeys(r, call, {"from", "to"}, "a bad call");
        appendFormatted(text, "\n    *** POTENTIAL BAD CALL      TO %04lx FROM %04lx ***\n",
                        integerOf(r, call, "to"), integerOf(r, call, "from"));
    }
    for (const JsonValue& wrong : arrayOf(r, driver, "wrong_returns")) {
        hasKeys(r, wrong, {"kind", "function", "at"}, "a wrong return");
        const std::string& kind = stringOf(r, wrong, "kind");
        const char* format =
            kind == "ret_in_api"
                ? "\n    *** FOUND RET IN API FUNCTION      IN %04lx FROM %04lx ***\n"
            : kind == "lret_in_non_api"
                ? "\n    *** FOUND LRET IN NON-API FUNCTION IN %04lx FROM %04lx ***\n"
                : nullptr;
        // An unknown kind ends this driver's report. The recorded fault still makes the whole
        // rebuild fail.
        if (format == nullptr) {
            fault(r, "unknown kind of wrong return: " + kind);
            return;
        }
        appendFormatted(text, format, integerOf(r, wrong, "function"), integerOf(r, wrong, "at"));
    }
    text += "\n    External entry points       Address            Length\n"
            "    ---------------------       -------            ------\n";
    const std::vector<JsonValue>& entryPoints = arrayOf(r, driver, "entry_points");
    // The count is faulted, but every entry present is still printed.
    if (entryPoints.size() != 7) {
        fault(r, "not seven entry points");
    }
    for (const JsonValue& entry : entryPoints) {
        hasKeys(r, entry, {"name", "address", "length"}, "an entry point");
        appendFormatted(text, "    %-9s                   ", stringOf(r, entry, "name").c_str());
        // An entry point with both address and length null is printed as asterisks, not as
        // numbers.
        if (isNull(entry, "address") && isNull(entry, "length")) {
            text += "****               ****\n";
        } else {
            appendAddressAndLength(text, integerOf(r, entry, "address"),
                                   integerOf(r, entry, "length"));
        }
    }
    text += "\n    Internal functions          Address            Length\n"
            "    ---------------------       -------            ------\n";
    for (const JsonValue& function : arrayOf(r, driver, "functions")) {
        hasKeys(r, function, {"address", "length"}, "a function");
        text += "    (internal)                  ";
        appendAddressAndLength(text, integerOf(r, function, "address"),
                               integerOf(r, function, "length"));
    }
    for (const JsonValue& gap : arrayOf(r, driver, "gaps")) {
        hasKeys(r, gap, {"from", "to", "length", "bytes"}, "a gap");
        long from = integerOf(r, gap, "from");
        long length = integerOf(r, gap, "length");
        // The end wraps at 16 bits. Example: from 0xFFF0 with length 0x20 must give to 0x0010.
        if (integerOf(r, gap, "to") != ((from + length) & 0xFFFF)) {
            fault(r, "a gap's end is not its start plus its length");
        }
        appendFormatted(text, "\n     Gap from %04lx to %04lx (%ld bytes)\n", from,
                        integerOf(r, gap, "to"), length);
        appendGapDump(r, text, stringOf(r, gap, "bytes"), length);
    }
}

// The first line where `actual` departs from `expected`, for a readable failure.
std::string firstDifference(const std::string& expected, const std::string& actual) {
    size_t at = 0;
    while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) {
        ++at;
    }
    // The line holding the first differing byte starts after the line end before it. The search
    // starts one byte back so that a difference right after a line end still belongs to the new
    // line.
    size_t lineStart = expected.rfind('\n', at == 0 ? 0 : at - 1);
    lineStart = lineStart == std::string::npos || at == 0 ? 0 : lineStart + 1;
    // Both texts are cut at the same start offset; "(end)" stands for a text that ends before that
    // line.
    auto lineAt = [&](const std::string& text) {
        size_t end = text.find('\n', lineStart);
        return lineStart >= text.size() ? std::string("(end)")
                                        : text.substr(lineStart, end - lineStart);
    };
    return "at byte " + std::to_string(at) + ": text \"" + lineAt(expected) + "\", from JSON \"" +
           lineAt(actual) + "\"";
}

} // namespace

// Parses exactly one value. Only white space may follow it, and `value` is reset first so that
// nothing from an earlier parse remains.
bool parseJson(const std::string& document, JsonValue& value, std::string& problem) {
    Parser p{document, 0, {}};
    value = JsonValue{};
    bool parsed = parseValue(p, value, 0);
    if (parsed) {
        skipWhiteSpace(p);
        if (more(p)) {
            parsed = fail(p, "text after the value");
        }
    }
    problem = p.problem;
    return parsed;
}

// Works in two passes. The first checks the shape of the report, the table and each driver, and
// stops with no text written if any of them is wrong. The second writes the text report. Faults
// found while writing still make the result false, but the text is left as written.
bool textFromJsonReport(const JsonValue& document, std::string& text, std::string& problem) {
    Reader r;
    text.clear();
    hasKeys(r, document, {"version", "file", "table", "bytes_required", "bytes_used", "drivers"},
            "the report");
    if (integerOf(r, document, "version") != 1) {
        fault(r, "version is not 1");
    }
    const JsonValue& table = member(document, "table");
    hasKeys(r, table, {"page", "address", "last_address", "table_version", "driver_count"},
            "the table");
    const std::vector<JsonValue>& drivers = arrayOf(r, document, "drivers");
    // integerOf returns 0 on a bad count, so a non-integer driver_count also fails here unless
    // there are no drivers.
    if (static_cast<long>(drivers.size()) != integerOf(r, table, "driver_count")) {
        fault(r, "driver_count is not the number of drivers");
    }
    for (const JsonValue& driver : drivers) {
        hasKeys(r, driver,
                {"index", "device_type", "vendor", "driver_version", "length", "page",
                 "first_address", "last_address", "bad_calls", "wrong_returns", "entry_points",
                 "functions", "gaps"},
                "a driver");
    }
    if (!r.problem.empty()) {
        problem = r.problem;
        return false;
    }

    appendFormatted(text, "Overview of preloaded drivers contained in %s\n",
                    stringOf(r, document, "file").c_str());
    long page = integerOf(r, table, "page");
    text += "-----------------------------------------\n";
    appendFormatted(text, "| %02lx:%04lx   Driver information table    |\n", page,
                    integerOf(r, table, "address"));
    appendFormatted(text, "| %02lx:%04lx   version %ld, driver count %ld   |\n", page,
                    integerOf(r, table, "last_address"), integerOf(r, table, "table_version"),
                    integerOf(r, table, "driver_count"));
    text += "-----------------------------------------\n";
    for (const JsonValue& driver : drivers) {
        appendDriverBox(r, text, driver);
    }
    appendFormatted(text, "Total bytes required: %ld\n", integerOf(r, document, "bytes_required"));
    appendFormatted(text, "Total bytes used:     %ld\n", integerOf(r, document, "bytes_used"));
    for (const JsonValue& driver : drivers) {
        appendDriverReport(r, text, driver);
    }
    problem = r.problem;
    return problem.empty();
}

// The version is checked only when the keys are right. `message` gets a line end so it can be
// compared with the end of the text report.
bool readJsonRefusal(const JsonValue& document, std::string& message, int& status,
                     std::string& problem) {
    Reader r;
    hasKeys(r, document, {"version", "error", "status"}, "the refusal");
    if (r.problem.empty() && integerOf(r, document, "version") != 1) {
        fault(r, "version is not 1");
    }
    message = stringOf(r, document, "error") + "\n";
    status = static_cast<int>(integerOf(r, document, "status"));
    problem = r.problem;
    return problem.empty();
}

namespace {

// What every comparison of a JSON run with a text run checks first: the document parses, ends
// its line, and the two runs end with the same status. Empty when they do.
std::string readComparedDocument(const std::string& json, int jsonStatus, int textStatus,
                                 JsonValue& document) {
    std::string problem;
    if (!parseJson(json, document, problem)) {
        return "not JSON: " + problem;
    }
    // Requires the document to be an object ending with "}\n".
    if (!json.ends_with("}\n")) {
        return "the document does not end with a line end";
    }
    if (jsonStatus != textStatus) {
        return "exit status " + std::to_string(jsonStatus) + ", the text's " +
               std::to_string(textStatus);
    }
    return "";
}

} // namespace

std::string compareJsonWithText(const std::string& path, const std::string& json, int jsonStatus,
                                const std::string& text, int textStatus) {
    JsonValue document;
    std::string problem = readComparedDocument(json, jsonStatus, textStatus, document);
    if (!problem.empty()) {
        return problem;
    }
    // An object whose "error" member is not null counts as a refusal; anything else must be a full
    // report.
    if (document.kind == JsonValue::Kind::Object && !isNull(document, "error")) {
        std::string message;
        int status = 0;
        if (!readJsonRefusal(document, message, status, problem)) {
            return "refusal: " + problem;
        }
        if (status != textStatus) {
            return "refusal with status " + std::to_string(status) + ", exit status " +
                   std::to_string(textStatus);
        }
        // The text report refuses before anything, after its first line, or below the map.
        const std::string before =
            text.substr(0, text.size() - std::min(text.size(), message.size()));
        // An empty error (message "\n") is refused. The refusal may stand alone, follow only the
        // report's first line, or come after a separator line of the map.
        if (message == "\n" || !text.ends_with(message) ||
            !(before.empty() ||
              before == "Overview of preloaded drivers contained in " + path + "\n" ||
              before.ends_with("-----------------------------------------\n"))) {
            return "the refusal's message is not what the text report ends with: " + message;
        }
        return "";
    }
    // A full JSON report is only right for a text run that ended with status 0.
    if (textStatus != 0) {
        return "a report, but exit status " + std::to_string(textStatus);
    }
    std::string rebuilt;
    if (!textFromJsonReport(document, rebuilt, problem)) {
        return "report: " + problem;
    }
    // On a mismatch the message names the first line where the rebuilt text departs.
    return rebuilt == text ? "" : "rebuilt text differs " + firstDifference(text, rebuilt);
}

namespace {

// ---- The comparison of two images (drvlens --diff)

// How the text shows each field of the document's change lists: its name and number format.
struct DiffField {
    const char* field;
    const char* label;
    const char* format; // nullptr for a string
};

const DiffField kTableDiffFields[] = {
    {"table_version", "table version", "%ld"}, {"driver_count", "driver count", "%ld"},
    {"page", "table page", "%02lx"},           {"bytes_required", "bytes required", "%ld"},
    {"bytes_used", "bytes used", "%ld"},
};

// The text shows pages with two hexadecimal digits and addresses with four. Example: page 16 is
// shown as "10", as in "page none -> 10".
const DiffField kDriverDiffFields[] = {
    {"device_type", "device type", nullptr},
    {"vendor", "vendor", nullptr},
    {"driver_version", "driver version", nullptr},
    {"length", "length", "%ld"},
    {"page", "page", "%02lx"},
    {"first_address", "first address", "%04lx"},
    {"last_address", "last address", "%04lx"},
    {"pld_init", "pld_init", "%04lx"},
    {"pld_open", "pld_open", "%04lx"},
    {"pld_ioctl", "pld_ioctl", "%04lx"},
    {"pld_tick", "pld_tick", "%04lx"},
    {"pld_write", "pld_write", "%04lx"},
    {"pld_read", "pld_read", "%04lx"},
    {"pld_close", "pld_close", "%04lx"},
};

std::string diffValueText(Reader& r, const JsonValue& change, const char* key,
                          const DiffField& field) {
    // A null side is shown as "none", as in "device type none -> ETHERNET".
    if (isNull(change, key)) {
        return "none";
    }
    if (field.format == nullptr) {
        return stringOf(r, change, key);
    }
    std::string text;
    appendFormatted(text, field.format, integerOf(r, change, key));
    return text;
}

// Takes its field table by array reference, so N is the table's size. It stops at the first
// malformed change or unknown field, after recording the fault.
template <size_t N>
void appendChangeLines(Reader& r, std::string& text, const std::string& scope,
                       const std::vector<JsonValue>& changes, const DiffField (&fields)[N]) {
    for (const JsonValue& change : changes) {
        if (!hasKeys(r, change, {"field", "old", "new"}, "a change")) {
            return;
        }
        const std::string& name = stringOf(r, change, "field");
        const DiffField* field = nullptr;
        for (const DiffField& f : fields) {
            // Keeps the last match; the field names in each table differ, so at most one matches.
            field = name == f.field ? &f : field;
        }
        if (field == nullptr) {
            fault(r, "unknown field " + name);
            return;
        }
        text += scope + ": " + field->label + " " + diffValueText(r, change, "old", *field) +
                " -> " + diffValueText(r, change, "new", *field) + "\n";
    }
}

// Writes one line per function or gap. A range whose from equals its to prints as one address,
// otherwise as "from-to", and ranges beyond the listed ones are counted as " and N more ranges".
// "added" or "removed" prints the length of the side that exists; "resized" prints both lengths
// and then any ranges; the changed status needs at least one range. Any other status is a fault.
void appendRegionLines(Reader& r, std::string& text, const std::string& scope, const char* kind,
                       const char* changedStatus, const char* changedWords,
                       const std::vector<JsonValue>& regions) {
    for (const JsonValue& region : regions) {
        if (!hasKeys(r, region,
                     {"address", "status", "old_length", "new_length", "changed_ranges",
                      "unlisted_ranges"},
                     kind)) {
            return;
        }
        std::string ranges;
        for (const JsonValue& range : arrayOf(r, region, "changed_ranges")) {
            hasKeys(r, range, {"from", "to"}, "a range");
            long from = integerOf(r, range, "from");
            long to = integerOf(r, range, "to");
            ranges += ranges.empty() ? "" : ", ";
            appendFormatted(ranges, from == to ? "%04lx" : "%04lx-%04lx", from, to);
        }
        if (long unlisted = integerOf(r, region, "unlisted_ranges"); unlisted > 0) {
            appendFormatted(ranges, " and %ld more ranges", unlisted);
        }
        const std::string& status = stringOf(r, region, "status");
        appendFormatted(text, "%s: %s %04lx ", scope.c_str(), kind, integerOf(r, region, "address"));
        if (status == "added" || status == "removed") {
            appendFormatted(text, "%s, %ld bytes\n", status.c_str(),
                            integerOf(r, region, status == "added" ? "new_length" : "old_length"));
        } else if (status == "resized") {
            appendFormatted(text, "resized %ld -> %ld bytes", integerOf(r, region, "old_length"),
                            integerOf(r, region, "new_length"));
            text += ranges.empty() ? "\n" : ", " + std::string(changedWords) + " at " + ranges + "\n";
        } else if (status == changedStatus && !ranges.empty()) {
            text += std::string(changedWords) + " at " + ranges + "\n";
        } else {
            fault(r, std::string(kind) + " with status " + status);
        }
    }
}

// Any status other than added or removed records a fault and returns false, so that entry is
// skipped.
bool isAddedOrRemoved(Reader& r, const JsonValue& entry) {
    const std::string& status = stringOf(r, entry, "status");
    return status == "added" || status == "removed" || fault(r, "entry with status " + status);
}

// Writes a driver's lines in the order the text uses: the added or removed line, field changes,
// bad calls, wrong returns, functions, then gaps.
void appendDriverDiff(Reader& r, std::string& text, const JsonValue& driver) {
    if (!hasKeys(r, driver,
                 {"index", "status", "changes", "functions", "bad_calls", "wrong_returns", "gaps"},
                 "a driver")) {
        return;
    }
    std::string scope = "driver " + std::to_string(integerOf(r, driver, "index"));
    const std::string& status = stringOf(r, driver, "status");
    // The text length before this driver's lines shows afterwards whether the driver wrote any.
    size_t before = text.size();
    if (status == "added" || status == "removed") {
        text += scope + ": " + status + "\n";
    }
    appendChangeLines(r, text, scope, arrayOf(r, driver, "changes"), kDriverDiffFields);
    for (const JsonValue& call : arrayOf(r, driver, "bad_calls")) {
        if (hasKeys(r, call, {"status", "from", "to"}, "a bad call") && isAddedOrRemoved(r, call)) {
            appendFormatted(text, "%s: bad call to %04lx from %04lx %s\n", scope.c_str(),
                            integerOf(r, call, "to"), integerOf(r, call, "from"),
                            stringOf(r, call, "status").c_str());
        }
    }
    for (const JsonValue& ret : arrayOf(r, driver, "wrong_returns")) {
        if (hasKeys(r, ret, {"status", "kind", "function", "at"}, "a wrong return") &&
            isAddedOrRemoved(r, ret)) {
            const std::string& kind = stringOf(r, ret, "kind");
            if (kind != "ret_in_api" && kind != "lret_in_non_api") {
                fault(r, "wrong return of kind " + kind);
            }
            appendFormatted(text, "%s: %s function %04lx at %04lx %s\n", scope.c_str(),
                            kind == "ret_in_api" ? "RET in API" : "LRET in non-API",
                            integerOf(r, ret, "function"), integerOf(r, ret, "at"),
                            stringOf(r, ret, "status").c_str());
        }
    }
    appendRegionLines(r, text, scope, "function", "code_changed", "code changed",
                      arrayOf(r, driver, "functions"));
    appendRegionLines(r, text, scope, "gap", "bytes_changed", "bytes changed",
                      arrayOf(r, driver, "gaps"));
    bool listed = text.size() != before;
    // A driver marked "same" must write no line, and any other status must write at least one.
    if ((status == "same") == listed || (status != "same" && status != "changed" && !listed)) {
        fault(r, scope + " is " + status + (listed ? " with" : " without") + " changes");
    }
}

} // namespace

// Rebuilds the change lines, then checks that `same` agrees with whether any line was written.
// When `same` is true, the text becomes the single "No differences" line naming both files.
bool textFromJsonDiff(const JsonValue& document, std::string& text, std::string& problem) {
    Reader r;
    text.clear();
    if (hasKeys(r, document, {"version", "old", "new", "same", "table", "drivers"}, "the diff") &&
        integerOf(r, document, "version") != 1) {
        fault(r, "version is not 1");
    }
    const JsonValue& same = member(document, "same");
    if (same.kind != JsonValue::Kind::Boolean) {
        fault(r, "same is no boolean");
    }
    appendChangeLines(r, text, "table", arrayOf(r, document, "table"), kTableDiffFields);
    for (const JsonValue& driver : arrayOf(r, document, "drivers")) {
        appendDriverDiff(r, text, driver);
    }
    if (same.boolean != text.empty()) {
        fault(r, same.boolean ? "same, with changes" : "not the same, without changes");
    }
    if (same.boolean) {
        text = "No differences between " + stringOf(r, document, "old") + " and " +
               stringOf(r, document, "new") + "\n";
    }
    problem = r.problem;
    return problem.empty();
}

// A diff refusal must be the whole text, with the same status, and must begin with the refused
// file's path and ": ", as in "%n: File open failed". Otherwise the rebuilt diff must equal the
// text exactly.
std::string compareJsonDiffWithText(const std::string& json, int jsonStatus,
                                    const std::string& text, int textStatus) {
    JsonValue document;
    std::string problem = readComparedDocument(json, jsonStatus, textStatus, document);
    if (!problem.empty()) {
        return problem;
    }
    if (document.kind == JsonValue::Kind::Object && !isNull(document, "error")) {
        Reader r;
        hasKeys(r, document, {"version", "file", "error", "status"}, "the refusal");
        std::string message = stringOf(r, document, "error") + "\n";
        if (!r.problem.empty()) {
            return "refusal: " + r.problem;
        }
        if (integerOf(r, document, "status") != textStatus || message != text ||
            !message.starts_with(stringOf(r, document, "file") + ": ")) {
            return "the refusal is not the text's: " + message;
        }
        return "";
    }
    std::string rebuilt;
    if (!textFromJsonDiff(document, rebuilt, problem)) {
        return "diff: " + problem;
    }
    return rebuilt == text ? "" : "rebuilt text differs " + firstDifference(text, rebuilt);
}
