#include "json_report.h"

#include <algorithm>
#include <charconv>
#include <span>
#include <utility>
#include <vector>

#include "common/json_text.h"
#include "gaps.h"
#include "report.h"

namespace {

// The document grows in a string that goes out whenever it holds this much: a report on a large
// file stays small in memory.
constexpr size_t kFlushBytes = size_t{1} << 16;
// The longest piece appended between two checks: one array element without its gap bytes, or a
// slice of those bytes.
constexpr size_t kLongestPiece = 4096;

struct JsonOutput {
    FILE* out;
    std::string text;
};

// Called after an array element or a slice of gap bytes, where a separator or a closing bracket
// follows.
void flushIfFull(JsonOutput& json) {
    if (json.text.size() >= kFlushBytes) {
        std::fwrite(json.text.data(), 1, json.text.size(), json.out);
        json.text.clear();
    }
}

void appendNumber(std::string& text, long value) {
    char digits[24];
    auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
    text.append(digits, end);
}

// `"key": value`, with the ", " before it unless it opens its object.
void appendKey(std::string& text, const char* key) {
    if (text.back() != '{') {
        text += ", ";
    }
    text += '"';
    text += key;
    text += "\": ";
}

void appendNumberField(std::string& text, const char* key, long value) {
    appendKey(text, key);
    appendNumber(text, value);
}

void appendStringField(std::string& text, const char* key, const std::string& value) {
    appendKey(text, key);
    kit::appendJsonString(text, value);
}

void appendNullField(std::string& text, const char* key) {
    appendKey(text, key);
    text += "null";
}

// Entry point names without the blanks that pad them to nine characters in the text.
std::string entryPointName(int j) {
    std::string name = kEntryPointNames[j];
    name.erase(name.find_last_not_of(' ') + 1);
    return name;
}

// `"key": [` and then, for each entry of `table`, the object that `appendEntry` adds.
template <typename AppendEntry>
void appendTableArray(JsonOutput& json, const char* key, const AddressTable& table,
                      AppendEntry appendEntry) {
    appendKey(json.text, key);
    json.text += '[';
    bool first = true;
    for (const auto& [address, value] : table) {
        if (!first) {
            json.text += ", ";
        }
        first = false;
        json.text += '{';
        appendEntry(address, value);
        json.text += '}';
        flushIfFull(json);
    }
    json.text += ']';
}

void appendWrongReturns(std::string& text, const AddressTables& tables) {
    appendKey(text, "wrong_returns");
    text += '[';
    const std::pair<const char*, const AddressTable*> kinds[] = {
        {"ret_in_api", &tables.retInApi},
        {"lret_in_non_api", &tables.lretInNonApi},
    };
    for (const auto& [kind, table] : kinds) {
        for (const auto& [function, at] : *table) {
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
    for (int j = 0; j < kEntryPointCount; ++j) {
        if (j > 0) {
            text += ", ";
        }
        text += '{';
        appendStringField(text, "name", entryPointName(j));
        uint16_t entry = record.entryPoints[j];
        auto function = tables.functions.find(entry);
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
        appendNumberField(json.text, "to", static_cast<uint16_t>(start + length));
        appendNumberField(json.text, "length", length);
        appendKey(json.text, "bytes");
        json.text += '"';
        std::span<const uint8_t> bytes = gapBytesInFile(image, pageDelta, start, length);
        for (size_t at = 0; at < bytes.size(); at += kLongestPiece / 2) {
            kit::appendHex(json.text, bytes.data() + at,
                           std::min(kLongestPiece / 2, bytes.size() - at));
            flushIfFull(json);
        }
        json.text += '"';
    });
}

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
    if (tables.functions.empty()) {
        appendNullField(text, "first_address");
        appendNullField(text, "last_address");
    } else {
        appendNumberField(text, "first_address", tables.functions.begin()->first);
        appendNumberField(text, "last_address", lastCodeAddress(tables.functions));
    }
    appendTableArray(json, "bad_calls", tables.badCalls, [&](uint16_t target, uint16_t from) {
        appendNumberField(text, "from", from);
        appendNumberField(text, "to", target);
    });
    appendWrongReturns(text, tables);
    appendEntryPoints(text, record, tables);
    appendInternalFunctions(json, record, tables.functions);
    appendGaps(json, image, pageDeltaOf(table, k), tables.gaps);
    text += '}';
}

void printDocument(const char* path, const ImageFile& image, const DriverTable& table,
                   const std::vector<AddressTables>& drivers, long total, FILE* out) {
    JsonOutput json{out, {}};
    std::string& text = json.text;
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
    appendNumberField(text, "bytes_required", bytesRequired(table, total));
    appendNumberField(text, "bytes_used", static_cast<long>(bytesUsed(image)));
    appendKey(text, "drivers");
    text += '[';
    for (int k = 0; k < table.driverCount; ++k) {
        if (k > 0) {
            text += ", ";
        }
        appendDriver(json, image, table, k, drivers[k]);
        flushIfFull(json);
    }
    text += "]}\n";
    std::fwrite(text.data(), 1, text.size(), out);
}

} // namespace

void printJsonRefusal(const std::string& refusal, int status, FILE* out) {
    std::string text = "{";
    appendNumberField(text, "version", kJsonReportVersion);
    appendStringField(text, "error",
                      refusal.ends_with('\n') ? refusal.substr(0, refusal.size() - 1) : refusal);
    appendNumberField(text, "status", status);
    text += "}\n";
    std::fputs(text.c_str(), out);
}

int reportImageFileAsJson(const char* path, FILE* out, bool* badCode) {
    ImageFile image;
    std::string refusal;
    if (int status = readImage(path, image, refusal); status != drvlens::kExitSuccess) {
        printJsonRefusal(refusal, status, out);
        return status;
    }
    DriverTable table = decodeImageTable(image);
    if (int status = checkImageTable(image, table, refusal); status != drvlens::kExitSuccess) {
        printJsonRefusal(refusal, status, out);
        return status;
    }
    std::vector<AddressTables> drivers;
    long total = 0;
    DriverScan scan;
    for (int k = 0; k < table.driverCount; ++k) {
        if (!fillDriverTables(image, table, k, scan)) {
            int status = scanFailure(scan, refusal);
            printJsonRefusal(refusal, status, out);
            return status;
        }
        total += driverLength(scan.tables);
        drivers.push_back(std::move(scan.tables));
    }
    printDocument(path, image, table, drivers, total, out);
    if (badCode != nullptr) {
        *badCode = std::any_of(drivers.begin(), drivers.end(), hasBadCode);
    }
    return drvlens::kExitSuccess;
}
