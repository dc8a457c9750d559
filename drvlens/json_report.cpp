/*
 * Builds the JSON report on a scanned image. printDocument writes the table object, the totals and
 * one object per driver through appendDriver, which adds the driver's fields, bad calls, wrong
 * returns, entry points, internal functions and gaps with their bytes as hex. The document grows
 * in JsonOutput's string. After each array element or slice of gap bytes, flushIfFull writes the
 * string out once it holds kFlushBytes, and printDocument's last fwrite sends what remains.
 * reportImageFileAsJson scans the file first and prints a refusal document instead when reading,
 * checking or scanning fails.
 */
#include "json_report.h"

#include <algorithm>
#include <span>
#include <utility>
#include <vector>

#include "common/json_text.h"
#include "gaps.h"
#include "json_writer.h"
#include "report.h"

namespace {

// `"key": [` and then, for each entry of `table`, the object that `appendEntry` adds.
template <typename AppendEntry>
void appendTableArray(JsonOutput& json, const char* key, const AddressTable& table,
                      AppendEntry appendEntry) {
    // appendKey puts ", " in front unless the text ends in '{', so the array follows the object's
    // previous field.
    appendKey(json.text, key);
    json.text += '[';
    bool first = true;
    // Entries come in the table's own order, each pair as (address, value), and reach
    // `appendEntry` in that form.
    for (const auto& [address, value] : table) {
        if (!first) {
            json.text += ", ";
        }
        first = false;
        json.text += '{';
        appendEntry(address, value);
        json.text += '}';
        // The check comes only once an element is closed, so each write ends on a whole element,
        // and kLongestPiece bounds how far one element can push the string past kFlushBytes.
        flushIfFull(json);
    }
    json.text += ']';
}

// Both kinds share one array, all ret_in_api entries before all lret_in_non_api ones, each tagged
// by "kind". There is no flush check here, since this works on the plain string.
void appendWrongReturns(std::string& text, const AddressTables& tables) {
    appendKey(text, "wrong_returns");
    text += '[';
    const std::pair<const char*, const AddressTable*> kinds[] = {
        {"ret_in_api", &tables.retInApi},
        {"lret_in_non_api", &tables.lretInNonApi},
    };
    for (const auto& [kind, table] : kinds) {
        for (const auto& [function, at] : *table) {
            // The separator follows the last character: '[' opens the array and takes none, while
            // each earlier object ends in '}' and takes ", ". This works across both tables with
            // no flag.
            if (text.back() == '}') {
                text += ", ";
            }
            text += '{';
            appendStringField(text, "kind", kind);
            appendNumberField(text, "function", function);
            appendNumberField(text, "at", at);
            text += '}';
        }
    }
    text += ']';
}

void appendEntryPoints(std::string& text, const DriverRecord& record, const AddressTables& tables) {
    appendKey(text, "entry_points");
    text += '[';
    // Every record gives exactly kEntryPointCount objects in record order, so a script can index
    // them by slot even when a slot has no code.
    for (int j = 0; j < kEntryPointCount; ++j) {
        if (j > 0) {
            text += ", ";
        }
        text += '{';
        appendStringField(text, "name", entryPointName(j));
        uint16_t entry = record.entryPoints[j];
        auto function = tables.functions.find(entry);
        // A zero entry point, or one at which no scanned function starts, gets null address and
        // length, as the text report prints ****.
        if (entry == 0 || function == tables.functions.end()) {
            appendNullField(text, "address");
            appendNullField(text, "length");
        } else {
            appendNumberField(text, "address", entry);
            appendNumberField(text, "length", function->second);
        }
        text += '}';
    }
    text += ']';
}

// A linear search over the record's entry points. It answers true for any slot holding `address`,
// so it also matches zero when zero is passed.
bool isEntryPoint(const DriverRecord& record, uint16_t address) {
    for (uint16_t entry : record.entryPoints) {
        if (entry == address) {
            return true;
        }
    }
    return false;
}

void appendInternalFunctions(JsonOutput& json, const DriverRecord& record,
                             const AddressTable& functions) {
    appendKey(json.text, "functions");
    json.text += '[';
    bool first = true;
    for (const auto& [start, length] : functions) {
        // Functions that start at an entry point already appear under "entry_points", so
        // "functions" holds only the internal ones, as in the text report.
        if (isEntryPoint(record, start)) {
            continue;
        }
        if (!first) {
            json.text += ", ";
        }
        first = false;
        json.text += '{';
        appendNumberField(json.text, "address", start);
        appendNumberField(json.text, "length", length);
        json.text += '}';
        flushIfFull(json);
    }
    json.text += ']';
}

void appendGaps(JsonOutput& json, const ImageFile& image, int pageDelta, const AddressTable& gaps) {
    appendTableArray(json, "gaps", gaps, [&](uint16_t start, uint16_t length) {
        appendNumberField(json.text, "from", start);
        // "to" wraps to 16 bits: start 0xfff0 with length 0x20 gives 0x0010, the address just past
        // the gap.
        appendNumberField(json.text, "to", static_cast<uint16_t>(start + length));
        appendNumberField(json.text, "length", length);
        appendKey(json.text, "bytes");
        json.text += '"';
        std::span<const uint8_t> bytes = gapBytesInFile(image, pageDelta, start, length);
        // Each slice holds kLongestPiece / 2 bytes and so kLongestPiece hex digits, so a flush
        // check can fall between slices of a long gap. For example, 5000 bytes go out as 2048,
        // 2048 and 904.
        for (size_t at = 0; at < bytes.size(); at += kLongestPiece / 2) {
            kit::appendHex(json.text, bytes.data() + at,
                           std::min(kLongestPiece / 2, bytes.size() - at));
            flushIfFull(json);
        }
        json.text += '"';
    });
}

// One driver object, for driver `k` of the table, with the tables its scan produced.
void appendDriver(JsonOutput& json, const ImageFile& image, const DriverTable& table, int k,
                  const AddressTables& tables) {
    const DriverRecord& record = table.records[k];
    std::string& text = json.text;
    text += '{';
    appendNumberField(text, "index", k);
    appendStringField(text, "device_type", deviceTypeName(record));
    appendStringField(text, "vendor", vendorName(record));
    appendStringField(text, "driver_version", versionNumber(record));
    appendNumberField(text, "length", driverLength(tables));
    appendNumberField(text, "page", record.compiledBaseXpc);
    // With no functions there is no code range, and lastCodeAddress needs a non-empty table, so
    // both bounds are null.
    if (tables.functions.empty()) {
        appendNullField(text, "first_address");
        appendNullField(text, "last_address");
    } else {
        appendNumberField(text, "first_address", tables.functions.begin()->first);
        appendNumberField(text, "last_address", lastCodeAddress(tables.functions));
    }
    // The bad-call table maps the called target to the calling address, so the pair is written
    // back out as from/to.
    appendTableArray(json, "bad_calls", tables.badCalls, [&](uint16_t target, uint16_t from) {
        appendNumberField(text, "from", from);
        appendNumberField(text, "to", target);
    });
    appendWrongReturns(text, tables);
    appendEntryPoints(text, record, tables);
    appendInternalFunctions(json, record, tables.functions);
    // The gap bytes are found through the driver's page delta, so the hex shows the bytes the file
    // holds at those logical addresses.
    appendGaps(json, image, pageDeltaOf(table, k), tables.gaps);
    text += '}';
}

void printDocument(const char* path, const ScannedImage& scanned, FILE* out) {
    const ImageFile& image = scanned.image;
    const DriverTable& table = scanned.table;
    JsonOutput json{out, {}};
    std::string& text = json.text;
    // The string can reach just under kFlushBytes and then take one more piece before the next
    // check, so this reservation avoids regrowing it.
    text.reserve(kFlushBytes + kLongestPiece);
    text += '{';
    appendNumberField(text, "version", kJsonReportVersion);
    appendStringField(text, "file", path);
    appendKey(text, "table");
    text += '{';
    appendNumberField(text, "page", table.tableXpc);
    appendNumberField(text, "address", kWindowBase);
    appendNumberField(text, "last_address", tableLastAddress(table));
    appendNumberField(text, "table_version", table.version);
    appendNumberField(text, "driver_count", table.driverCount);
    text += '}';
    appendNumberField(text, "bytes_required", bytesRequired(table, scanned.total));
    // bytesUsed gives the file's real length even when only its first kMaxImageFileBytes were
    // read.
    appendNumberField(text, "bytes_used", static_cast<long>(bytesUsed(image)));
    appendKey(text, "drivers");
    text += '[';
    for (int k = 0; k < table.driverCount; ++k) {
        if (k > 0) {
            text += ", ";
        }
        // The scan succeeded for every driver, so scanned.drivers has an entry for each k below
        // driverCount.
        appendDriver(json, image, table, k, scanned.drivers[k].tables);
        flushIfFull(json);
    }
    // No flush check follows: the rest of the string, up to the final line end, goes out in this
    // one write.
    text += "]}\n";
    std::fwrite(text.data(), 1, text.size(), out);
}

} // namespace

// The refusal's lines stay in one string whose inner line ends appendJsonString escapes. Only one
// trailing line end is cut, and "file" is left out when `file` is null.
void printJsonRefusal(const std::string& refusal, int status, FILE* out, int version,
                      const char* file) {
    // The string starts as "{", so appendKey puts no comma before "version".
    std::string text = "{";
    appendNumberField(text, "version", version);
    if (file != nullptr) {
        appendStringField(text, "file", file);
    }
    appendStringField(text, "error",
                      refusal.ends_with('\n') ? refusal.substr(0, refusal.size() - 1) : refusal);
    appendNumberField(text, "status", status);
    text += "}\n";
    std::fputs(text.c_str(), out);
}

// `badCode` is set only after a successful scan and report: true when any driver has a bad call or
// a wrong return.
int reportImageFileAsJson(const char* path, FILE* out, bool* badCode) {
    ScannedImage scanned;
    std::string refusal;
    if (int status = scanImageFile(path, scanned, refusal); status != drvlens::kExitSuccess) {
        printJsonRefusal(refusal, status, out);
        return status;
    }
    printDocument(path, scanned, out);
    if (badCode != nullptr) {
        *badCode = std::any_of(scanned.drivers.begin(), scanned.drivers.end(),
                               [](const ScannedDriver& driver) { return hasBadCode(driver.tables); });
    }
    return drvlens::kExitSuccess;
}
