/*
 * Turns wanted settings into per-board plans and reports what became of them. parseSetArgument
 * fills a WantedSettings from -set KEY=VALUE. readApplyFile and parseApplyFile turn an -apply CSV,
 * with the columns of the CSV listing, into ApplyRows, one per MAC. planBoard compares each wanted
 * value with what the board reported and decides what to send. printBoardResult, tallyBoard and
 * printChangeSummary report the outcome after a read-back. Values are first brought to their
 * stored form by readSettingValue; -set asks settingRefusal at once, while the file path asks it
 * only in planBoard and only for values that differ.
 */
#include "fleet/setting_changes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_map>

#include "common/text.h"
#include "fleet/csv_table.h"
#include "settings/address.h"
#include "settings/mac_address.h"

namespace {

constexpr const char* kSettingList = "ip, netmask, gateway, dns, dhcp, name, domain";

// Longer values are cut in messages.
constexpr size_t kShownValueBytes = 80;

// Wanted values are stored by this index; planBoard casts the index back to SettingKey, so the
// keys must be 0 to kSettingKeys - 1.
size_t keyIndex(SettingKey key) {
    return static_cast<size_t>(key);
}

// Text from a command line or a file, for a message: control characters visible, cut when long.
std::string shownInput(std::string_view text) {
    // Text is cut to its first 80 bytes before being made visible, then "..." is added.
    if (text.size() <= kShownValueBytes) {
        return kit::visible(text);
    }
    return kit::visible(text.substr(0, kShownValueBytes)) + "...";
}

// A value from a file refused: "ip '10.0.0.300': a part is above 255".
std::string cellProblem(const char* column, std::string_view value, const char* refusal) {
    return std::string(column) + " '" + shownInput(value) + "': " + refusal;
}

std::string atLine(const std::string& label, size_t line, const std::string& problem) {
    return label + " line " + std::to_string(line) + ": " + problem;
}

void printLine(FILE* out, const std::string& line) {
    fwrite(line.data(), 1, line.size(), out);
    fputc('\n', out);
}

} // namespace

bool parseSetArgument(std::string_view argument, WantedSettings& wanted, std::string& problem) {
    // The argument is quoted in every message through shownInput, so a long or control-laden
    // argument stays readable.
    const std::string subject = "-set " + shownInput(argument) + ": ";
    // Only the first '=' splits, so "name=a=b" sets name to "a=b".
    const size_t equals = argument.find('=');
    if (equals == std::string_view::npos) {
        problem = subject + "not KEY=VALUE; the keys are " + kSettingList;
        return false;
    }
    const std::optional<SettingKey> key = settingNamed(argument.substr(0, equals));
    if (!key) {
        problem = subject + "no such setting; the keys are " + kSettingList;
        return false;
    }
    std::optional<std::string>& slot = wanted.value[keyIndex(*key)];
    // A key given twice is refused rather than the later value winning.
    if (slot) {
        problem = subject + settingName(*key) + " is set twice";
        return false;
    }
    std::string value;
    // readSettingValue either returns a refusal or fills value; settingRefusal is asked only once
    // the value has been read.
    const char* refusal = readSettingValue(*key, argument.substr(equals + 1), value);
    if (refusal == nullptr) {
        refusal = settingRefusal(*key, value);
    }
    if (refusal != nullptr) {
        problem = subject + refusal;
        return false;
    }
    // The slot is filled only on success, so a refused argument leaves wanted unchanged.
    slot = std::move(value);
    return true;
}

std::string applyFileLabel(const char* path) {
    // "-" names standard input, both here and in readApplyFile.
    return std::strcmp(path, "-") == 0 ? "standard input" : path;
}

bool readApplyFile(const char* path, FILE* in, std::string& bytes, std::string& problem) {
    const bool standardInput = std::strcmp(path, "-") == 0;
    // Opened in binary so the bytes reach the CSV reader exactly as stored.
    FILE* file = standardInput ? in : fopen(path, "rb");
    if (file == nullptr) {
        problem = "cannot open " + std::string(path) + ": " + std::strerror(errno);
        return false;
    }
    bytes.clear();
    char block[65536];
    bool tooLarge = false;
    for (;;) {
        const size_t count = fread(block, 1, sizeof block, file);
        if (count == 0) {
            break;
        }
        // The limit is tested before appending, so bytes never grows past kApplyFileMaxBytes;
        // reading stops at the first block that would cross it.
        if (bytes.size() + count > kApplyFileMaxBytes) {
            tooLarge = true;
            break;
        }
        bytes.append(block, count);
    }
    const bool failed = ferror(file) != 0;
    // errno is saved before fclose, which may change it.
    const int readError = errno;
    // Standard input belongs to the caller and stays open.
    if (!standardInput) {
        fclose(file);
    }
    if (tooLarge) {
        // The limit is shown in whole MB (>> 20), rounded down.
        problem = applyFileLabel(path) + " is larger than " +
                  std::to_string(kApplyFileMaxBytes >> 20) + " MB";
        return false;
    }
    // A file that is too large reports that, even if a read error also occurred.
    if (failed) {
        problem = "cannot read " + applyFileLabel(path) + ": " + std::strerror(readError);
        return false;
    }
    return true;
}

namespace {

// The same names as the CSV listing's header.
constexpr const char* kColumnList =
    "mac, ip, netmask, dhcp, gateway, dns, name, domain, security, conflict";

// The column a header field names: a setting, the MAC address, or a column of the listing that
// reports and is not set (security, conflict).
enum class ColumnKind { Setting, Mac, ReportOnly };

struct Column {
    ColumnKind kind = ColumnKind::Setting;
    SettingKey key = SettingKey::Ip;
};

bool readHeader(const CsvRecord& header, const std::string& label, std::vector<Column>& columns,
                std::string& problem) {
    // One flag per setting key, then mac at kSettingKeys, security at +1 and conflict at +2.
    bool seen[kSettingKeys + 3] = {};
    for (const std::string& name : header.fields) {
        Column column;
        size_t seenIndex = 0;
        if (name == "mac") {
            column.kind = ColumnKind::Mac;
            seenIndex = kSettingKeys;
        } else if (name == "security" || name == "conflict") {
            // Security and conflict are accepted in the header and ignored in every row.
            column.kind = ColumnKind::ReportOnly;
            seenIndex = kSettingKeys + (name == "security" ? 1 : 2);
        } else if (const std::optional<SettingKey> key = settingNamed(name)) {
            column.key = *key;
            seenIndex = keyIndex(*key);
        } else {
            problem =
                atLine(label, header.line,
                       "unknown column '" + shownInput(name) + "'; the columns are " + kColumnList);
            return false;
        }
        // Duplicates are found by meaning, so the same column named twice is refused.
        if (seen[seenIndex]) {
            problem = atLine(label, header.line, "column " + name + " appears twice");
            return false;
        }
        seen[seenIndex] = true;
        columns.push_back(column);
    }
    // Only mac is required; a file with only a mac column gives rows that want nothing.
    if (!seen[kSettingKeys]) {
        problem = atLine(label, header.line, "no mac column");
        return false;
    }
    return true;
}

bool readRow(const CsvRecord& record, const std::vector<Column>& columns, ApplyRow& row,
             std::string& problem) {
    row.line = record.line;
    for (size_t i = 0; i < columns.size(); ++i) {
        const Column& column = columns[i];
        // The ' that the listing puts before text a spreadsheet would evaluate.
        const std::string cell(unguardedCsvField(record.fields[i]));
        if (column.kind == ColumnKind::ReportOnly) {
            continue;
        }
        if (column.kind == ColumnKind::Mac) {
            // An empty mac cell is refused with its own message rather than the generic one.
            if (cell.empty()) {
                problem = "no MAC address in the mac column";
                return false;
            }
            if (!readStrictMac(cell, row.mac)) {
                problem = cellProblem("mac", cell, "not a MAC address such as 0090c2010b0c");
                return false;
            }
            continue;
        }
        // An empty cell leaves that setting as it is; it never asks to clear it.
        if (cell.empty()) {
            continue;
        }
        // Whether the value may be set is looked at only where it differs from what the board
        // reports (planBoard).
        std::string value;
        if (const char* refusal = readSettingValue(column.key, cell, value)) {
            problem = cellProblem(settingName(column.key), cell, refusal);
            return false;
        }
        row.wanted.value[keyIndex(column.key)] = std::move(value);
    }
    return true;
}

} // namespace

bool parseApplyFile(std::string_view bytes, const std::string& label, std::vector<ApplyRow>& rows,
                    std::string& problem) {
    rows.clear();
    CsvReader reader;
    // A UTF-8 byte order mark at the start is skipped before parsing.
    reader.text = bytes.starts_with("\xEF\xBB\xBF") ? bytes.substr(3) : bytes;
    CsvRecord record;
    std::string csvProblem;
    CsvStep step = readCsvRecord(reader, record, csvProblem);
    // End on the very first read means the file held no record at all.
    if (step == CsvStep::End) {
        problem = label + ": no header line (the file is empty)";
        return false;
    }
    std::vector<Column> columns;
    if (step == CsvStep::Error) {
        problem = atLine(label, record.line, csvProblem);
        return false;
    }
    if (!readHeader(record, label, columns, problem)) {
        return false;
    }
    // Maps each MAC to the line of its first row, so a repeat can name both lines.
    std::unordered_map<uint64_t, size_t> lineOfMac;
    while ((step = readCsvRecord(reader, record, csvProblem)) == CsvStep::Record) {
        ApplyRow row;
        std::string rowProblem;
        if (!readRow(record, columns, row, rowProblem)) {
            problem = atLine(label, record.line, rowProblem);
            return false;
        }
        // emplace keeps the earlier entry, which is why earlier->second is the first line.
        const auto [earlier, added] = lineOfMac.emplace(macKey(row.mac), row.line);
        if (!added) {
            problem = atLine(label, row.line,
                             "MAC address " + macDigits(row.mac) + " is also on line " +
                                 std::to_string(earlier->second));
            return false;
        }
        rows.push_back(std::move(row));
    }
    // The loop stops on End or Error; on Error, rows keeps the rows read before the failing line.
    if (step == CsvStep::Error) {
        problem = atLine(label, record.line, csvProblem);
        return false;
    }
    return true;
}

PlanResult planBoard(const WantedSettings& wanted, const BoardRecord& current, BoardPlan& plan,
                     std::string& problem) {
    // The plan is rebuilt from nothing on each call.
    plan.steps.clear();
    bool unread = false;
    for (size_t i = 0; i < kSettingKeys; ++i) {
        // Only keys that carry a value produce a step.
        if (!wanted.value[i]) {
            continue;
        }
        const auto key = static_cast<SettingKey>(i);
        const std::optional<std::string> reported = reportedSetting(key, current);
        // A wanted key the board did not report gets no step; the others are still planned and the
        // result becomes Unread.
        if (!reported) {
            unread = true;
            continue;
        }
        SettingStep step;
        step.key = key;
        step.before = *reported;
        step.after = *wanted.value[i];
        // A value equal to the reported one still gets a step, with send false, which
        // printBoardResult shows as unchanged.
        step.send = step.before != step.after;
        if (step.send) {
            // Only values that differ are checked for refusal, so a row repeating the board's
            // current value always passes.
            if (const char* refusal = settingRefusal(key, step.after)) {
                // Text settings are passed raw, and cellProblem makes them visible; other settings
                // are shown through shownSetting.
                const std::string shown =
                    isTextSetting(key) ? step.after : shownSetting(key, step.after);
                problem = cellProblem(settingName(key), shown, refusal);
                return PlanResult::Refused;
            }
        }
        if (step.send) {
            step.request = setRequestFor(key, step.after);
        }
        plan.steps.push_back(std::move(step));
    }
    // Refused returns early and takes precedence over Unread, leaving the plan partly filled.
    return unread ? PlanResult::Unread : PlanResult::Ready;
}

PlanResult planApplyRow(const ApplyRow& row, const std::string& label, const BoardRecord& current,
                        BoardPlan& plan, std::string& problem) {
    const PlanResult result = planBoard(row.wanted, current, plan, problem);
    if (result == PlanResult::Refused) {
        // Only a refusal gets the file line prepended; Unread and Ready leave problem untouched.
        problem = atLine(label, row.line, problem);
    }
    return result;
}

void applyPlannedValues(const BoardPlan& plan, BoardRecord& record) {
    for (const SettingStep& step : plan.steps) {
        if (step.send) {
            // Steps that send nothing leave the record as it was.
            putSetting(step.key, step.after, record);
        }
    }
}

SettingCheck checkSetting(const SettingStep& step, const BoardRecord& readBack) {
    const std::optional<std::string> reported = reportedSetting(step.key, readBack);
    if (!reported) {
        // A setting the read-back did not include can be neither confirmed nor denied.
        return SettingCheck::Unread;
    }
    return *reported == step.after ? SettingCheck::Holds : SettingCheck::Differs;
}

BoardOutcome printBoardResult(FILE* out, const uint8_t* mac, const BoardPlan& plan,
                              const BoardRecord* readBack, bool dryRun, ResultLines lines,
                              const std::vector<bool>* interruptedSent) {
    // Without a MAC, lines start directly with the setting name.
    const std::string prefix = mac != nullptr ? macDigits(mac) + " " : "";
    bool anySent = false;
    bool allHold = true;
    for (size_t s = 0; s < plan.steps.size(); ++s) {
        const SettingStep& step = plan.steps[s];
        std::string line = prefix + settingName(step.key) + " ";
        if (!step.send) {
            // Unchanged settings are printed only when all lines are asked for, and they never
            // affect the outcome.
            if (lines == ResultLines::All) {
                printLine(out, line + shownSetting(step.key, step.after) + " unchanged");
            }
            continue;
        }
        anySent = true;
        line += shownSetting(step.key, step.before) + " -> " + shownSetting(step.key, step.after);
        // A dry run prints every step it would send and does no check, so the read-back is
        // ignored.
        if (dryRun) {
            printLine(out, line + " would change");
            continue;
        }
        const SettingCheck check =
            readBack != nullptr ? checkSetting(step, *readBack) : SettingCheck::Unread;
        if (check == SettingCheck::Holds) {
            line += " ok";
        } else if (interruptedSent != nullptr) {
            line += s < interruptedSent->size() && (*interruptedSent)[s]
                        ? " SENT, NOT VERIFIED (interrupted)"
                        : " NOT SENT (interrupted)";
        } else if (check == SettingCheck::Differs) {
            // Differs implies the read-back reported this setting, so dereferencing
            // reportedSetting cannot miss here.
            line += " NOT TAKEN (board reports " +
                    shownSetting(step.key, *reportedSetting(step.key, *readBack)) + ")";
        } else {
            line += " NOT VERIFIED (no answer from the board)";
        }
        // Only sent steps count: one that is not ok makes the board Failed, or Interrupted after
        // an interrupt.
        allHold = allHold && check == SettingCheck::Holds;
        printLine(out, line);
    }
    // A plan with no step to send is Unchanged, even in a dry run or after an interrupt.
    if (!anySent) {
        return BoardOutcome::Unchanged;
    }
    if (dryRun) {
        return BoardOutcome::WouldChange;
    }
    if (allHold) {
        return BoardOutcome::Changed;
    }
    return interruptedSent != nullptr ? BoardOutcome::Interrupted : BoardOutcome::Failed;
}

void printBoardNotFound(FILE* out, const uint8_t* mac) {
    printLine(out, macDigits(mac) + " not found");
}

void printBoardUnread(FILE* out, const uint8_t* mac) {
    printLine(out, macDigits(mac) + " could not be read");
}

void printBoardRefused(FILE* out, const uint8_t* mac) {
    printLine(out,
              macDigits(mac) + " REFUSED (two devices answer for this MAC address; -force sends anyway)");
}

// WouldChange and Changed share one count; printChangeSummary labels it by dryRun.
void tallyBoard(ChangeTally& tally, BoardOutcome outcome) {
    switch (outcome) {
    case BoardOutcome::Unchanged:
        ++tally.unchanged;
        break;
    case BoardOutcome::WouldChange:
    case BoardOutcome::Changed:
        ++tally.changed;
        break;
    case BoardOutcome::Failed:
        ++tally.failed;
        break;
    case BoardOutcome::NotFound:
        ++tally.notFound;
        break;
    case BoardOutcome::Interrupted:
        ++tally.interrupted;
        break;
    }
}

void printChangeSummary(FILE* out, const ChangeTally& tally, bool dryRun, bool interrupted) {
    fprintf(out, "boards: %zu %s, %zu unchanged, %zu failed, %zu not found", tally.changed,
            dryRun ? "would change" : "changed", tally.unchanged, tally.failed, tally.notFound);
    // The interrupted count appears only when the run was interrupted.
    if (interrupted) {
        fprintf(out, ", %zu interrupted", tally.interrupted);
    }
    fputc('\n', out);
}
