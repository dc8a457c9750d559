/*
 * Compares two scanned images and reports the differences either as text lines or as one JSON
 * object. diffImageFilesWith drives both forms: scanBoth reads the old image, then the new one
 * beside it. On a refusal, the refusal is printed with the refused file's name on each line and
 * the scan's status is returned. Otherwise compareImages yields an ImageDiff that the chosen
 * printer writes, and the status is success only when the images are the same. Text lines are
 * headed by their scope ("table" or "driver N"). JSON is built in one buffer that flushIfFull is
 * called on after every array item, with the rest written at the end.
 */
#include "diff_report.h"

#include <string>

#include "image_diff.h"
#include "json_report.h"
#include "json_writer.h"

namespace {

// ---- Reading both images

// Reads and scans both images, the old one first. On a refusal, `refused` names its file.
int scanBoth(const char* oldPath, const char* newPath, ScannedImage& oldImage,
             ScannedImage& newImage, std::string& refusal, const char*& refused) {
    DriverScan scan;
    // Set before each scan, so that when that scan fails `refused` already names the file it was
    // reading.
    refused = oldPath;
    if (int status = scanImageFile(oldPath, oldImage, refusal, scan);
        status != drvlens::kExitSuccess) {
        return status;
    }
    refused = newPath;
    // The new image's status is returned as it is, success included.
    return scanImageFileBeside(oldImage, newPath, newImage, refusal, scan);
}

// The refusal's lines, each headed by the name of the refused file.
std::string withFileName(const std::string& refusal, const char* path) {
    std::string lines;
    size_t at = 0;
    // Each line keeps its own line end and a last line without one gets none added, so "a\nb" with
    // path "x" becomes "x: a\nx: b"; an empty refusal gives an empty string.
    while (at < refusal.size()) {
        size_t end = refusal.find('\n', at);
        // Moves past the '\n', or to the end of the text when no '\n' is left.
        end = end == std::string::npos ? refusal.size() : end + 1;
        lines += path;
        lines += ": ";
        lines.append(refusal, at, end - at);
        at = end;
    }
    return lines;
}

// ---- Text

const char* regionStatusWord(RegionStatus status, const char* changedBytes) {
    // BytesChanged takes the caller's word, because functions and gaps name it differently
    // ("code_changed", "bytes_changed").
    switch (status) {
    case RegionStatus::Added:
        return "added";
    case RegionStatus::Removed:
        return "removed";
    case RegionStatus::Resized:
        return "resized";
    case RegionStatus::BytesChanged:
        break;
    }
    return changedBytes;
}

std::string valueText(ValueFormat format, const FieldValue& value) {
    // An absent value reads "none" in every format.
    if (!value.present) {
        return "none";
    }
    char digits[24];
    // Address values print as at least four hex digits and Page values as at least two,
    // zero-padded: 0x1a gives "001a" and "1a".
    switch (format) {
    case ValueFormat::Decimal:
        return std::to_string(value.number);
    case ValueFormat::Address:
        std::snprintf(digits, sizeof digits, "%04lx", value.number);
        return digits;
    case ValueFormat::Page:
        std::snprintf(digits, sizeof digits, "%02lx", value.number);
        return digits;
    case ValueFormat::Text:
        break;
    }
    return value.text;
}

void printFieldChanges(const char* scope, const std::vector<FieldChange>& changes, FILE* out) {
    // One line per change, as "driver 2: <label> <old> -> <new>", with both values in the change's
    // own format.
    for (const FieldChange& change : changes) {
        std::fprintf(out, "%s: %s %s -> %s\n", scope, change.label,
                     valueText(change.format, change.oldValue).c_str(),
                     valueText(change.format, change.newValue).c_str());
    }
}

// "e0b1, e0b4-e0b7 and 3 more ranges"
std::string rangesText(const RegionChange& region) {
    std::string text;
    char range[16];
    for (const ByteRange& r : region.ranges) {
        if (!text.empty()) {
            text += ", ";
        }
        // A one-byte range shows one address, and a wider one shows both ends inclusive, so 0xe0b4
        // to 0xe0b7 gives "e0b4-e0b7".
        if (r.from == r.to) {
            std::snprintf(range, sizeof range, "%04x", r.from);
        } else {
            std::snprintf(range, sizeof range, "%04x-%04x", r.from, r.to);
        }
        text += range;
    }
    // Ranges not kept in `ranges` appear only as their count.
    if (region.unlistedRanges > 0) {
        text += " and " + std::to_string(region.unlistedRanges) + " more ranges";
    }
    return text;
}

// "function e0b0 added, 3 bytes", "function e0b0 resized 3 -> 5 bytes, code changed at e0b2",
// "gap e0b3 bytes changed at e0b5".
void printRegionChange(const char* scope, const char* kind, const char* changedBytes,
                       const RegionChange& region, FILE* out) {
    // Scope, kind and address open the line, and each status finishes it with its own wording and
    // line end.
    std::fprintf(out, "%s: %s %04x ", scope, kind, region.address);
    switch (region.status) {
    case RegionStatus::Added:
        std::fprintf(out, "added, %ld bytes\n", region.newLength);
        return;
    case RegionStatus::Removed:
        std::fprintf(out, "removed, %ld bytes\n", region.oldLength);
        return;
    case RegionStatus::Resized:
        std::fprintf(out, "resized %ld -> %ld bytes", region.oldLength, region.newLength);
        // Changed ranges are listed only when there are some, so a pure size change ends at the
        // byte counts.
        if (!region.ranges.empty()) {
            std::fprintf(out, ", %s at %s", changedBytes, rangesText(region).c_str());
        }
        std::fputc('\n', out);
        return;
    case RegionStatus::BytesChanged:
        std::fprintf(out, "%s at %s\n", changedBytes, rangesText(region).c_str());
        return;
    }
}

const char* entryStatusWord(EntryStatus status) {
    // Any status other than Added reads as "removed".
    return status == EntryStatus::Added ? "added" : "removed";
}

void printDriverDiff(const DriverDiff& driver, FILE* out) {
    char scope[16];
    std::snprintf(scope, sizeof scope, "driver %d", driver.index);
    // A driver that is the same or changed gets no status line; only its individual changes below
    // show.
    if (driver.status == DriverStatus::Added || driver.status == DriverStatus::Removed) {
        std::fprintf(out, "%s: %s\n", scope,
                     driver.status == DriverStatus::Added ? "added" : "removed");
    }
    printFieldChanges(scope, driver.changes, out);
    // Lines come in a fixed order: fields, bad calls, wrong returns, functions, then gaps.
    for (const BadCallChange& call : driver.badCalls) {
        std::fprintf(out, "%s: bad call to %04x from %04x %s\n", scope, call.target, call.from,
                     entryStatusWord(call.status));
    }
    for (const WrongReturnChange& ret : driver.wrongReturns) {
        std::fprintf(out, "%s: %s function %04x at %04x %s\n", scope,
                     ret.retInApi ? "RET in API" : "LRET in non-API", ret.function, ret.at,
                     entryStatusWord(ret.status));
    }
    for (const RegionChange& function : driver.functions) {
        printRegionChange(scope, "function", "code changed", function, out);
    }
    for (const RegionChange& gap : driver.gaps) {
        printRegionChange(scope, "gap", "bytes changed", gap, out);
    }
}

void printTextDiff(const char* oldPath, const char* newPath, const ImageDiff& diff, FILE* out) {
    // Identical images give one line naming both files; otherwise table changes come before each
    // driver's.
    if (diff.same) {
        std::fprintf(out, "No differences between %s and %s\n", oldPath, newPath);
        return;
    }
    printFieldChanges("table", diff.table, out);
    for (const DriverDiff& driver : diff.drivers) {
        printDriverDiff(driver, out);
    }
}

// ---- JSON

void appendValue(std::string& text, const FieldValue& value, ValueFormat format) {
    // Absent values become null, Text values a JSON string, and every other format goes through
    // appendNumber.
    if (!value.present) {
        text += "null";
    } else if (format == ValueFormat::Text) {
        kit::appendJsonString(text, value.text);
    } else {
        appendNumber(text, value.number);
    }
}

// `"key": [` and one object per item, written by `appendItem`.
template <typename Item, typename AppendItem>
void appendArray(JsonOutput& json, const char* key, const std::vector<Item>& items,
                 AppendItem appendItem) {
    appendKey(json.text, key);
    json.text += '[';
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) {
            json.text += ", ";
        }
        json.text += '{';
        appendItem(items[i]);
        json.text += '}';
        // Called after each item at every level of nesting, changed_ranges inside regions
        // included.
        flushIfFull(json);
    }
    json.text += ']';
}

void appendChanges(JsonOutput& json, const char* key, const std::vector<FieldChange>& changes) {
    std::string& text = json.text;
    appendArray(json, key, changes, [&](const FieldChange& change) {
        // JSON names a change by change.field, where the text lines use change.label.
        appendStringField(text, "field", change.field);
        appendKey(text, "old");
        appendValue(text, change.oldValue, change.format);
        appendKey(text, "new");
        appendValue(text, change.newValue, change.format);
    });
}

void appendLength(std::string& text, const char* key, long length) {
    // A negative length is written as null, not as a number.
    if (length < 0) {
        appendNullField(text, key);
    } else {
        appendNumberField(text, key, length);
    }
}

void appendRegions(JsonOutput& json, const char* key, const char* changedBytes,
                   const std::vector<RegionChange>& regions) {
    std::string& text = json.text;
    // Each region carries its status word, both lengths, its listed ranges as a nested array, and
    // the count of unlisted ones.
    appendArray(json, key, regions, [&](const RegionChange& region) {
        appendNumberField(text, "address", region.address);
        appendStringField(text, "status", regionStatusWord(region.status, changedBytes));
        appendLength(text, "old_length", region.oldLength);
        appendLength(text, "new_length", region.newLength);
        // The inner array shares the same JsonOutput, so its items are flushed the same way as the
        // outer ones.
        appendArray(json, "changed_ranges", region.ranges, [&](const ByteRange& range) {
            appendNumberField(text, "from", range.from);
            appendNumberField(text, "to", range.to);
        });
        appendNumberField(text, "unlisted_ranges", static_cast<long>(region.unlistedRanges));
    });
}

const char* driverStatusWord(DriverStatus status) {
    // Removed, and any value past the listed cases, reads as "removed".
    switch (status) {
    case DriverStatus::Same:
        return "same";
    case DriverStatus::Changed:
        return "changed";
    case DriverStatus::Added:
        return "added";
    case DriverStatus::Removed:
        break;
    }
    return "removed";
}

void appendDriverDiff(JsonOutput& json, const DriverDiff& driver) {
    std::string& text = json.text;
    appendNumberField(text, "index", driver.index);
    appendStringField(text, "status", driverStatusWord(driver.status));
    // JSON keys put functions before bad_calls and wrong_returns, whereas the text form prints
    // functions after wrong returns.
    appendChanges(json, "changes", driver.changes);
    appendRegions(json, "functions", "code_changed", driver.functions);
    appendArray(json, "bad_calls", driver.badCalls, [&](const BadCallChange& call) {
        appendStringField(text, "status", entryStatusWord(call.status));
        appendNumberField(text, "from", call.from);
        // The call's target goes under "to", beside "from" for the calling address.
        appendNumberField(text, "to", call.target);
    });
    appendArray(json, "wrong_returns", driver.wrongReturns, [&](const WrongReturnChange& ret) {
        appendStringField(text, "status", entryStatusWord(ret.status));
        appendStringField(text, "kind", ret.retInApi ? "ret_in_api" : "lret_in_non_api");
        appendNumberField(text, "function", ret.function);
        appendNumberField(text, "at", ret.at);
    });
    appendRegions(json, "gaps", "bytes_changed", driver.gaps);
}

void printJsonDiff(const char* oldPath, const char* newPath, const ImageDiff& diff, FILE* out) {
    JsonOutput json{out, {}};
    std::string& text = json.text;
    text.reserve(kFlushBytes + kLongestPiece);
    text += '{';
    appendNumberField(text, "version", kJsonDiffVersion);
    appendStringField(text, "old", oldPath);
    appendStringField(text, "new", newPath);
    appendKey(text, "same");
    text += diff.same ? "true" : "false";
    appendChanges(json, "table", diff.table);
    appendArray(json, "drivers", diff.drivers,
                [&](const DriverDiff& driver) { appendDriverDiff(json, driver); });
    text += "}\n";
    // Whatever the buffer still holds, up to the closing brace and line end, goes out in one
    // write.
    std::fwrite(text.data(), 1, text.size(), out);
}

using DiffPrinter = void (*)(const char*, const char*, const ImageDiff&, FILE*);
using RefusalPrinter = void (*)(const std::string&, int, const char*, FILE*);

int diffImageFilesWith(const char* oldPath, const char* newPath, DiffPrinter printDiff,
                       RefusalPrinter printRefusal, FILE* out) {
    ScannedImage oldImage;
    ScannedImage newImage;
    std::string refusal;
    const char* refused = nullptr;
    // Both scans must succeed before any comparison; on a refusal only printRefusal writes.
    if (int status = scanBoth(oldPath, newPath, oldImage, newImage, refusal, refused);
        status != drvlens::kExitSuccess) {
        printRefusal(refusal, status, refused, out);
        return status;
    }
    ImageDiff diff = compareImages(oldImage, newImage);
    printDiff(oldPath, newPath, diff, out);
    // Differences are not a failed run, but they get their own exit status, kExitImagesDiffer.
    return diff.same ? drvlens::kExitSuccess : drvlens::kExitImagesDiffer;
}

} // namespace

int diffImageFiles(const char* oldPath, const char* newPath, FILE* out) {
    return diffImageFilesWith(
        oldPath, newPath, printTextDiff,
        [](const std::string& refusal, int, const char* path, FILE* to) {
            std::fputs(withFileName(refusal, path).c_str(), to);
        },
        out);
}

int diffImageFilesAsJson(const char* oldPath, const char* newPath, FILE* out) {
    return diffImageFilesWith(
        oldPath, newPath, printJsonDiff,
        [](const std::string& refusal, int status, const char* path, FILE* to) {
            // JSON refusals get the same file-name heading and also carry the status and the
            // refused path.
            printJsonRefusal(withFileName(refusal, path), status, to, kJsonDiffVersion, path);
        },
        out);
}
