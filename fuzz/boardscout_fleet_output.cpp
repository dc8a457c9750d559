// boardscout -all: arbitrary name and domain bytes through the CSV, JSON and text writers. The CSV
// and the JSON are read back by small readers of their own here and must give back exactly the
// bytes each board sent (the CSV less the one ' before text a spreadsheet would evaluate, and no
// cell may begin as a formula); the text table must be valid UTF-8 without any control character
// but its line ends, C1 or bidirectional control, and two boards' different names must show
// differently. The fleet check over the two boards must not crash and must add nothing to itself.
//
// Input: one byte of flags (which replies each of two boards gave), then the name and the domain
// of board one and two, each as a length byte and that many bytes (what is left when input runs
// short).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/json_text.h"
#include "fleet/csv_table.h"
#include "fleet/fleet_check.h"
#include "fleet/fleet_output.h"
#include "length_prefixed.h"
#include "settings/board_record.h"

namespace {

// Aborting instead of returning is what makes the fuzzer keep the input as a failing case; the
// message on stderr says which check broke.
[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}


// RFC 4180: rows of fields, CR LF between rows.
std::vector<std::vector<std::string>> readCsv(const std::string& text) {
    // Rows are built from fields and fields from bytes; an empty text gives no rows, and any text
    // not ending in CR LF fails below.
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
    std::string field;
    size_t i = 0;
    // Each pass reads one field: an optional quoted part, then unquoted bytes up to the next comma
    // or CR. Bytes after a closing quote are joined to the field, so "a"b reads as ab.
    while (i < text.size()) {
        if (text[i] == '"') {
            ++i;
            // Inside quotes a doubled quote is one quote, and CR, LF and commas are kept as they
            // are, so "x""y" reads back as x"y.
            for (;;) {
                if (i >= text.size())
                    fail("csv: quoted field not closed");
                if (text[i] == '"') {
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        field += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += text[i++];
            }
        }
        // A bare quote or LF outside quotes fails, so a row that ends in LF alone is refused
        // rather than read.
        while (i < text.size() && text[i] != ',' && text[i] != '\r') {
            if (text[i] == '"' || text[i] == '\n')
                fail("csv: quote or line feed in an unquoted field");
            field += text[i++];
        }
        if (i >= text.size())
            fail("csv: last row without CR LF");
        row.push_back(field);
        field.clear();
        // A comma means another field follows in the same row; an empty field between two commas
        // is pushed as an empty string.
        if (text[i] == ',') {
            ++i;
            continue;
        }
        // A CR must be followed by LF; both are skipped and the row is closed, so only CR LF can
        // end a row.
        if (i + 1 >= text.size() || text[i + 1] != '\n')
            fail("csv: CR without LF");
        i += 2;
        rows.push_back(row);
        row.clear();
    }
    return rows;
}

// A JSON reader just strict enough to refuse what a real parser refuses.
struct Json {
    // Each value keeps only what its kind needs: text for strings and numbers, items and keys for
    // objects and arrays, boolean for true and false.
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    bool boolean = false;
    std::string text;              // String: its bytes (UTF-8); Number: as written
    std::vector<Json> items;       // Array; Object: the members' values
    std::vector<std::string> keys; // Object: the members' keys

    // Linear search that returns the first member with that key, so with duplicate keys the later
    // values are never seen; on anything but an object keys is empty and the result is null.
    const Json* find(const std::string& key) const {
        for (size_t k = 0; k < keys.size(); ++k)
            if (keys[k] == key)
                return &items[k];
        return nullptr;
    }
};

// The reader holds a reference to the text, so the string must outlive it; i is the read position
// that every method shares and advances.
struct JsonReader {
    const std::string& s;
    size_t i = 0;

    // Skips only JSON's four whitespace bytes; any other byte stops it.
    void blanks() {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\n' || s[i] == '\r' || s[i] == '\t'))
            ++i;
    }
    void expect(char c) {
        blanks();
        if (i >= s.size() || s[i] != c)
            fail("json: unexpected character");
        ++i;
    }
    // Matches the literal at the current position without skipping blanks, so callers skip them
    // first; on a mismatch i does not move.
    bool word(const char* w) {
        const std::string text(w);
        if (s.compare(i, text.size(), text) != 0)
            return false;
        i += text.size();
        return true;
    }
    void appendUtf8(std::string& out, unsigned cp) {
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xC0 | cp >> 6);
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xE0 | cp >> 12);
            out += char(0x80 | (cp >> 6 & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    }
    std::string string() {
        expect('"');
        std::string out;
        // start marks the byte after the opening quote, so the raw text between the quotes can be
        // checked as UTF-8 once the string ends.
        const size_t start = i;
        while (i < s.size() && s[i] != '"') {
            const auto c = static_cast<uint8_t>(s[i]);
            // JSON requires bytes below 0x20 to be escaped, so a writer that lets one through raw
            // fails here.
            if (c < 0x20)
                fail("json: raw control character in a string");
            if (c != '\\') {
                out += s[i++];
                continue;
            }
            if (++i >= s.size())
                fail("json: escape at the end");
            const char e = s[i++];
            switch (e) {
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            case '/':
                out += '/';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                if (i + 4 > s.size())
                    fail("json: short \\u escape");
                unsigned cp = 0;
                for (int k = 0; k < 4; ++k) {
                    const int v = kit::hexDigitValue(s[i++]);
                    if (v < 0)
                        fail("json: bad \\u escape");
                    cp = cp << 4 | unsigned(v);
                }
                // Surrogate escapes fail even as pairs, so a character above U+FFFF can only pass
                // as raw UTF-8 in the string.
                if (cp >= 0xD800 && cp <= 0xDFFF)
                    fail("json: surrogate escape");
                appendUtf8(out, cp);
                break;
            }
            default:
                fail("json: unknown escape");
            }
        }
        if (i >= s.size())
            fail("json: string not closed");
        ++i;
        const auto* raw = reinterpret_cast<const uint8_t*>(s.data() + start);
        // The raw bytes between the quotes are checked, not the decoded text, so invalid UTF-8 the
        // writer put in raw fails; the length is the closing quote's index less start.
        if (!kit::isValidUtf8(raw, i - 1 - start))
            fail("json: string is not UTF-8");
        return out;
    }
    Json value() {
        blanks();
        Json v;
        if (i >= s.size())
            fail("json: value missing");
        // The first non-blank byte picks the kind; objects and arrays recurse through value for
        // each member or item.
        if (s[i] == '"') {
            v.kind = Json::String;
            v.text = string();
        } else if (s[i] == '{') {
            v.kind = Json::Object;
            ++i;
            blanks();
            if (i < s.size() && s[i] == '}') {
                ++i;
                return v;
            }
            for (;;) {
                v.keys.push_back(string());
                expect(':');
                v.items.push_back(value());
                blanks();
                if (i < s.size() && s[i] == ',') {
                    ++i;
                    continue;
                }
                expect('}');
                return v;
            }
        } else if (s[i] == '[') {
            v.kind = Json::Array;
            ++i;
            blanks();
            if (i < s.size() && s[i] == ']') {
                ++i;
                return v;
            }
            for (;;) {
                v.items.push_back(value());
                blanks();
                if (i < s.size() && s[i] == ',') {
                    ++i;
                    continue;
                }
                expect(']');
                return v;
            }
        } else if (word("null")) {
            v.kind = Json::Null;
        } else if (word("true") || word("false")) {
            v.kind = Json::Bool;
            // Only true ends in "ue", so the last two bytes tell it from false.
            v.boolean = s[i - 1] == 'e' && s[i - 2] == 'u';
        } else {
            // Only a run of digits is taken: a sign, fraction or exponent stops the number, and
            // the next expect then fails on the leftover byte.
            v.kind = Json::Number;
            while (i < s.size() && s[i] >= '0' && s[i] <= '9')
                v.text += s[i++];
            if (v.text.empty())
                fail("json: unexpected character");
        }
        return v;
    }
};

// Two hex digits per byte, high digit first; "ff00" gives the bytes 0xFF and 0x00, and an odd
// length or a non-hex digit fails.
std::string fromHex(const std::string& hex) {
    if (hex.size() % 2 != 0)
        fail("json: odd hex");
    std::string bytes;
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int hi = kit::hexDigitValue(hex[i]), lo = kit::hexDigitValue(hex[i + 1]);
        if (hi < 0 || lo < 0)
            fail("json: not hex");
        bytes += char(hi << 4 | lo);
    }
    return bytes;
}

// The text a board sent, from the JSON: the string itself when it is UTF-8, else the hex beside.
void checkJsonText(const Json& board, const std::string& key, bool read, const std::string& sent) {
    // The key must be present whether or not it was read; its _hex twin is optional.
    const Json* text = board.find(key);
    const Json* hex = board.find(key + "_hex");
    if (text == nullptr)
        fail("json: key missing");
    // An unread text must be null and have no _hex member.
    if (!read) {
        if (text->kind != Json::Null || hex != nullptr)
            fail("json: unread text not null");
        return;
    }
    if (text->kind != Json::String)
        fail("json: text not a string");
    // For UTF-8 bytes the string must equal them and no hex may appear; otherwise the string's
    // content is not checked, and the _hex string must decode to the exact bytes sent.
    const bool utf8 = kit::isValidUtf8(reinterpret_cast<const uint8_t*>(sent.data()), sent.size());
    if (utf8 ? (hex != nullptr || text->text != sent)
             : (hex == nullptr || hex->kind != Json::String || fromHex(hex->text) != sent))
        fail("json: text does not give back the bytes sent");
}

// Flag bits: 1 address read, 2 name read, 4 domain read, 8 DHCP; the whole byte is also stored as
// security. A name or domain is kept only when read, so an unread one stays empty. mac[5] holds
// the board number, which tells the two boards apart.
BoardRecord board(uint8_t number, uint8_t flags, std::string name, std::string domain) {
    BoardRecord b;
    b.mac[5] = number;
    b.addressesRead = flags & 1;
    b.nameRead = flags & 2;
    b.domainRead = flags & 4;
    b.ip[0] = 10;
    b.dhcp = flags & 8;
    b.security = flags;
    if (b.nameRead)
        b.name = std::move(name);
    if (b.domainRead)
        b.domain = std::move(domain);
    return b;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const uint8_t flags = data[0];
    ++data;
    --size;
    std::vector<BoardRecord> boards;
    for (uint8_t n = 1; n <= 2; ++n) {
        std::string name = takeLengthPrefixed(data, size);
        std::string domain = takeLengthPrefixed(data, size);
        // Board one takes the low four flag bits and board two the high four, so one byte covers
        // both boards' replies.
        boards.push_back(board(n, uint8_t(n == 1 ? flags : flags >> 4), name, domain));
    }

    std::string csv;
    boardscout::appendFleetCsv(csv, boards);
    const auto rows = readCsv(csv);
    // One header row, then one row per board.
    if (rows.size() != boards.size() + 1)
        fail("csv: row count");
    for (size_t b = 0; b < boards.size(); ++b) {
        const auto& row = rows[b + 1];
        // Name and domain are the seventh and eighth of ten cells; the guard is removed before
        // comparing, while the formula check below looks at the cells as written.
        if (row.size() != 10 || unguardedCsvField(row[6]) != boards[b].name ||
            unguardedCsvField(row[7]) != boards[b].domain)
            fail("csv: fields do not give back the bytes sent");
        // Only board rows are checked for formula starts; the header row is skipped.
        for (const std::string& cell : row)
            if (!cell.empty() && std::string("=+-@\t\r").find(cell[0]) != std::string::npos)
                fail("csv: a cell begins as a spreadsheet formula");
    }

    std::string json;
    boardscout::appendFleetJson(json, boards);
    JsonReader reader{json};
    const Json document = reader.value();
    // After the one document only blanks may remain, so trailing text fails.
    reader.blanks();
    if (reader.i != json.size())
        fail("json: text after the document");
    // If the document is not an object find returns null, and the list must hold exactly one entry
    // per board.
    const Json* list = document.find("boards");
    if (list == nullptr || list->items.size() != boards.size())
        fail("json: boards missing");
    for (size_t b = 0; b < boards.size(); ++b) {
        const Json& entry = list->items[b];
        checkJsonText(entry, "name", boards[b].nameRead, boards[b].name);
        checkJsonText(entry, "domain", boards[b].domainRead, boards[b].domain);
        const Json* complete = entry.find("complete");
        // A complete member that is not a boolean reads as false here, so it passes only for a
        // board that is not complete.
        if (complete == nullptr || complete->boolean != boards[b].complete())
            fail("json: complete wrong");
    }

    std::string table;
    boardscout::appendFleetTable(table, boards);
    // Every byte below 0x20 but LF, and DEL, fails, so a CR in the table is refused as well.
    for (char c : table)
        if ((static_cast<uint8_t>(c) < 0x20 && c != '\n') || c == 0x7F)
            fail("table: control character reaches the terminal");
    const auto* shown = reinterpret_cast<const uint8_t*>(table.data());
    if (!kit::isValidUtf8(shown, table.size()))
        fail("table: bytes that are not UTF-8 reach the terminal");
    // Walks the table one encoded character at a time, which the UTF-8 check above allows, so
    // multibyte C1 and bidirectional controls are caught too.
    for (size_t i = 0; i < table.size();) {
        const int step = kit::utf8SequenceAt(shown + i, table.size() - i);
        if (kit::isHiddenControl(kit::utf8CodePoint(shown + i, step)))
            fail("table: a C1 or bidirectional control reaches the terminal");
        i += static_cast<size_t>(step);
    }
    // Names that differ as bytes must also differ once made visible; equal names are not compared.
    if (boards[0].name != boards[1].name && kit::visible(boards[0].name) == kit::visible(boards[1].name))
        fail("table: two different names show alike");

    const std::vector<boardscout::Finding> findings = boardscout::checkFleet(boards);
    // A fleet compared against itself must produce no added errors.
    if (!boardscout::addedErrors(findings, findings).empty())
        fail("check: a fleet adds errors to itself");
    // Each finding must name at least one board by MAC address.
    for (const boardscout::Finding& finding : findings)
        if (finding.macs.empty())
            fail("check: a finding names no board");
    return 0;
}
