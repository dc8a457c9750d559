// drvlens --diff: two images through the whole program, as `drvlens --diff old.bin new.bin` and
// with --json, beside the text report of each. Properties:
// - the JSON document rebuilds the text line for line (a refusal: its message and status);
// - a refused image gives its own report's status, the old image first;
// - the bad calls, wrong returns and functions that the diff lists as added or removed are those
//   that only the new or only the old JSON report holds, driver by driver;
// - otherwise the status is 0 exactly when the two reports are equal but for the file name and no
//   code byte differs that the tests' plain re-scan reads in the old image: bytes drvlens never
//   reads do not make the two differ. A driver whose re-scan takes too much work is not judged.
//
// Input: a first byte that says how the second image is made, then its data.
// - Bit 0 clear: the rest is the old image; the new one is a copy with up to 15 bytes changed
//   (bits 1-4: how many; each change 4 bytes from the end of the input: a 3-byte offset, low byte
//   first, and a value to XOR in), one zero byte appended when bit 5 is set.
// - Bit 0 set: two arbitrary images; the next two bytes, low byte first, give the old image's
//   length (taken modulo what is left), the rest is the new image.
// Run with -max_len=70000, like drvlens_report.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "driver_image.h"
#include "drvlens/exit_status.h"
#include "image_file.h"
#include "json_reading.h"
#include "memory_file.h"
#include "plain_rescan.h"
#include "program.h"

namespace {

struct Pair {
    std::vector<uint8_t> oldImage;
    std::vector<uint8_t> newImage;
};

Pair makePair(const uint8_t* data, size_t size) {
    Pair pair;
    uint8_t how = data[0];
    const uint8_t* rest = data + 1;
    size_t left = size - 1;
    if (how & 1) {
        size_t split = 0;
        if (left >= 2) {
            split = (rest[0] | rest[1] << 8) % (left - 2 + 1);
            rest += 2;
            left -= 2;
        }
        pair.oldImage.assign(rest, rest + split);
        pair.newImage.assign(rest + split, rest + left);
        return pair;
    }
    size_t changes = (how >> 1) & 15;
    size_t changeBytes = std::min(left / 4, changes) * 4;
    pair.oldImage.assign(rest, rest + left - changeBytes);
    pair.newImage = pair.oldImage;
    for (const uint8_t* change = rest + left - changeBytes; change < rest + left; change += 4) {
        if (!pair.newImage.empty()) {
            size_t at = (change[0] | change[1] << 8 | change[2] << 16) % pair.newImage.size();
            pair.newImage[at] ^= change[3];
        }
    }
    if (how & 0x20) {
        pair.newImage.push_back(0);
    }
    return pair;
}

std::string runDrvlens(std::vector<std::string> args, int& status) {
    std::vector<char*> argv;
    std::string program = "drvlens";
    argv.push_back(program.data());
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    char* output = nullptr;
    size_t outputSize = 0;
    FILE* out = open_memstream(&output, &outputSize);
    status = drvlens::run(static_cast<int>(args.size()) + 1, argv.data(), stdin, out);
    std::fclose(out);
    std::string text(output, outputSize);
    std::free(output);
    return text;
}

std::string withoutFirstLine(const std::string& text) {
    size_t end = text.find('\n');
    return end == std::string::npos ? "" : text.substr(end + 1);
}

enum class Verdict { Same, Differ, NotJudged };

// Whether the code bytes the plain re-scan reads in the old image are the same in the new one;
// called when the two reports are equal, so both images have the same drivers and functions.
Verdict compareReadBytes(const Pair& pair) {
    ImageFile oldFile;
    oldFile.bytes = pair.oldImage;
    DriverTable table = decodeImageTable(oldFile);
    for (int k = 0; k < table.driverCount; ++k) {
        const DriverRecord& record = table.records[k];
        int pageDelta = static_cast<int>(record.compiledBaseXpc) - static_cast<int>(table.tableXpc);
        PlainRescan plain{oldFile, pageDelta};
        plain.bytesLeft = 100000;
        plain.maxDepth = 200;
        plain.scanEntryPoints(record.entryPoints);
        if (plain.gaveUp) {
            return Verdict::NotJudged;
        }
        for (const auto& [start, length] : plain.tables.functions) {
            size_t begin = imageOffset(pageDelta, start);
            for (size_t at = begin; at < begin + length; ++at) {
                if (pair.oldImage[at] != pair.newImage[at]) {
                    return Verdict::Differ;
                }
            }
        }
    }
    return Verdict::Same;
}

const JsonValue& field(const JsonValue& object, const char* key) {
    static const JsonValue missing;
    for (const JsonMember& member : object.members) {
        if (member.key == key) {
            return member.value;
        }
    }
    return missing;
}

std::string numberText(const JsonValue& object, const char* key) {
    const JsonValue& value = field(object, key);
    return value.kind == JsonValue::Kind::Number ? std::to_string(static_cast<long>(value.number))
                                                 : "null";
}

// One driver's bad calls, wrong returns and functions as words: "call TO FROM", "KIND FUNCTION AT",
// "function ADDRESS".
std::set<std::string> entriesOfReport(const JsonValue& driver) {
    std::set<std::string> entries;
    for (const JsonValue& call : field(driver, "bad_calls").items) {
        entries.insert("call " + numberText(call, "to") + " " + numberText(call, "from"));
    }
    for (const JsonValue& ret : field(driver, "wrong_returns").items) {
        entries.insert(field(ret, "kind").text + " " + numberText(ret, "function") + " " +
                       numberText(ret, "at"));
    }
    for (const char* list : {"entry_points", "functions"}) {
        for (const JsonValue& function : field(driver, list).items) {
            if (field(function, "address").kind == JsonValue::Kind::Number) {
                entries.insert("function " + numberText(function, "address"));
            }
        }
    }
    return entries;
}

// The same words for what the diff's driver lists with `status`.
std::set<std::string> entriesOfDiff(const JsonValue& driver, const std::string& status) {
    std::set<std::string> entries;
    for (const JsonValue& call : field(driver, "bad_calls").items) {
        if (field(call, "status").text == status) {
            entries.insert("call " + numberText(call, "to") + " " + numberText(call, "from"));
        }
    }
    for (const JsonValue& ret : field(driver, "wrong_returns").items) {
        if (field(ret, "status").text == status) {
            entries.insert(field(ret, "kind").text + " " + numberText(ret, "function") + " " +
                           numberText(ret, "at"));
        }
    }
    for (const JsonValue& function : field(driver, "functions").items) {
        if (field(function, "status").text == status) {
            entries.insert("function " + numberText(function, "address"));
        }
    }
    return entries;
}

std::set<std::string> without(const std::set<std::string>& a, const std::set<std::string>& b) {
    std::set<std::string> rest;
    for (const std::string& entry : a) {
        if (!b.contains(entry)) {
            rest.insert(entry);
        }
    }
    return rest;
}

// Empty when every driver's added and removed entries are what the two reports say, else the
// first that is not.
std::string checkAgainstReports(const std::string& oldJson, const std::string& newJson,
                                const std::string& diffJson) {
    JsonValue oldReport;
    JsonValue newReport;
    JsonValue diff;
    std::string problem;
    if (!parseJson(oldJson, oldReport, problem) || !parseJson(newJson, newReport, problem) ||
        !parseJson(diffJson, diff, problem)) {
        return "unreadable JSON: " + problem;
    }
    const std::vector<JsonValue>& oldDrivers = field(oldReport, "drivers").items;
    const std::vector<JsonValue>& newDrivers = field(newReport, "drivers").items;
    const std::vector<JsonValue>& drivers = field(diff, "drivers").items;
    if (drivers.size() != std::max(oldDrivers.size(), newDrivers.size())) {
        return "the diff has " + std::to_string(drivers.size()) + " drivers";
    }
    for (size_t k = 0; k < drivers.size(); ++k) {
        std::set<std::string> before = k < oldDrivers.size() ? entriesOfReport(oldDrivers[k])
                                                             : std::set<std::string>{};
        std::set<std::string> after = k < newDrivers.size() ? entriesOfReport(newDrivers[k])
                                                            : std::set<std::string>{};
        if (entriesOfDiff(drivers[k], "added") != without(after, before) ||
            entriesOfDiff(drivers[k], "removed") != without(before, after)) {
            return "driver " + std::to_string(k) + ": added or removed entries differ from the reports";
        }
    }
    return "";
}

[[noreturn]] void fail(const std::string& what, const std::string& output) {
    std::fprintf(stderr, "%s\n--- drvlens --diff printed:\n%s\n", what.c_str(), output.c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    Pair pair = makePair(data, size);
    std::string oldPath = storeInMemoryFile(pair.oldImage.data(), pair.oldImage.size(), 0);
    std::string newPath = storeInMemoryFile(pair.newImage.data(), pair.newImage.size(), 1);

    int oldStatus = 0;
    int newStatus = 0;
    int diffStatus = 0;
    int jsonStatus = 0;
    std::string oldReport = runDrvlens({oldPath}, oldStatus);
    std::string newReport = runDrvlens({newPath}, newStatus);
    std::string diff = runDrvlens({"--diff", oldPath, newPath}, diffStatus);
    std::string json = runDrvlens({"--json", "--diff", oldPath, newPath}, jsonStatus);

    if (std::string problem = compareJsonDiffWithText(json, jsonStatus, diff, diffStatus);
        !problem.empty()) {
        fail("JSON and text differ: " + problem + "\n--- JSON:\n" + json, diff);
    }
    int expected = oldStatus != 0 ? oldStatus : newStatus;
    if (expected == 0) {
        int status = 0;
        std::string problem = checkAgainstReports(runDrvlens({"--json", oldPath}, status),
                                                  runDrvlens({"--json", newPath}, status), json);
        if (!problem.empty()) {
            fail(problem + "\n--- JSON:\n" + json, diff);
        }
        if (withoutFirstLine(oldReport) != withoutFirstLine(newReport)) {
            expected = drvlens::kExitImagesDiffer;
        } else {
            Verdict verdict = compareReadBytes(pair);
            if (verdict == Verdict::NotJudged) {
                return 0;
            }
            expected = verdict == Verdict::Same ? 0 : drvlens::kExitImagesDiffer;
        }
    }
    if (diffStatus != expected) {
        fail("exit status " + std::to_string(diffStatus) + ", expected " +
                 std::to_string(expected),
             diff);
    }
    return 0;
}
