/*
 * Parses the Prometheus text exposition format strictly. readMetricsText walks the text line by
 * line, checks HELP and TYPE lines itself, and passes every other line to readSample, which calls
 * readName, readLabelValue and readValue in turn. Across lines it keeps sets of typed and helped
 * names, of series keys built by seriesKey, and of closed families, so the ordering rules span the
 * whole text. The first line that breaks a rule stops the read and reports its number, the reason
 * and the line itself. Samples keep their labels in file order, with values already unescaped.
 */
#include "metrics_reading.h"

#include <cerrno>
#include <cstdlib>
#include <set>

#include "common/json_text.h"

namespace {

bool isNameStart(char c, bool colonAllowed) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || (colonAllowed && c == ':');
}

bool isNameChar(char c, bool colonAllowed) {
    return isNameStart(c, colonAllowed) || (c >= '0' && c <= '9');
}

// A metric name (colons allowed) or a label name at `at`; empty when there is none.
std::string readName(std::string_view line, size_t* at, bool colonAllowed) {
    // On an empty result `at` stays where it was; it moves past the name only when one is read.
    const size_t start = *at;
    if (*at >= line.size() || !isNameStart(line[*at], colonAllowed))
        return "";
    while (*at < line.size() && isNameChar(line[*at], colonAllowed))
        ++*at;
    return std::string(line.substr(start, *at - start));
}

bool readValue(std::string_view text, double* value) {
    // The three special words become finite numbers: +Inf and -Inf become plus or minus 1e308, and
    // NaN becomes 0, so a read value is never infinite or NaN.
    if (text == "+Inf" || text == "-Inf" || text == "NaN") {
        *value = text == "NaN" ? 0 : text[0] == '-' ? -1e308 : 1e308;
        return true;
    }
    const std::string copy(text);
    // Only digits, dot, exponent letters and signs pass, so strtod never sees words such as inf or
    // nan, hex forms or leading blanks; empty text is refused here too.
    if (copy.empty() || copy.find_first_not_of("0123456789.eE+-") != std::string::npos)
        return false;
    char* end = nullptr;
    errno = 0;
    *value = std::strtod(copy.c_str(), &end);
    // All characters must be used and strtod must not set ERANGE, so "1.2.3" fails because ".3" is
    // left over, and "1e999" fails on overflow.
    return *end == '\0' && errno == 0;
}

// `"value"` at `at`, unescaped; only \\, \" and \n are escapes. The problem, or empty.
std::string readLabelValue(std::string_view line, size_t* at, std::string* value) {
    // `value` is appended to, not replaced, so the caller passes an empty string; on success `at`
    // ends just past the closing quote.
    if (*at >= line.size() || line[*at] != '"')
        return "a label value starts with a double quote";
    ++*at;
    const size_t start = *at;
    while (*at < line.size() && line[*at] != '"') {
        if (line[*at] == '\\') {
            if (*at + 1 >= line.size())
                return "a backslash ends the line";
            const char next = line[*at + 1];
            if (next != '\\' && next != '"' && next != 'n')
                return std::string("unknown escape \\") + next;
            *value += next == 'n' ? '\n' : next;
            *at += 2;
            continue;
        }
        *value += line[*at];
        ++*at;
    }
    if (*at >= line.size())
        return "a label value without its closing double quote";
    ++*at;
    // The UTF-8 check runs over the raw bytes between the quotes, escapes included; the escapes
    // are ASCII, so this judges the same characters as the unescaped value.
    const auto* bytes = reinterpret_cast<const uint8_t*>(line.data() + start);
    if (!kit::isValidUtf8(bytes, *at - 1 - start))
        return "a label value that is not UTF-8";
    return "";
}

std::string readSample(std::string_view line, MetricSample* sample) {
    size_t at = 0;
    sample->name = readName(line, &at, true);
    if (sample->name.empty())
        return "a sample starts with a metric name";
    if (at < line.size() && line[at] == '{') {
        ++at;
        std::set<std::string> seen;
        while (at < line.size() && line[at] != '}') {
            // A comma is required before every label but the first, so `{}` reads as a sample
            // without labels and a trailing comma fails as a bad label name.
            if (!sample->labels.empty()) {
                if (line[at] != ',')
                    return "labels are separated by commas";
                ++at;
            }
            std::string label = readName(line, &at, false);
            // Label names starting with two underscores are refused along with empty ones.
            if (label.empty() || label.rfind("__", 0) == 0)
                return "a bad label name";
            if (!seen.insert(label).second)
                return "label " + label + " twice";
            if (at >= line.size() || line[at] != '=')
                return "a label name without =";
            ++at;
            std::string value;
            if (std::string wrong = readLabelValue(line, &at, &value); !wrong.empty())
                return wrong;
            sample->labels.emplace_back(label, value);
        }
        if (at >= line.size())
            return "labels without their closing brace";
        ++at;
    }
    // Exactly one blank separates series and value; anything after a second blank is taken as a
    // timestamp.
    if (at >= line.size() || line[at] != ' ')
        return "a blank between the series and its value";
    const std::string_view rest = line.substr(at + 1);
    if (rest.find(' ') != std::string_view::npos)
        return "a timestamp or more after the value (the textfile collector refuses timestamps)";
    if (!readValue(rest, &sample->value))
        return "a value that is not a number";
    return "";
}

// Labels are sorted before joining, so x{a="1",b="2"} and x{b="2",a="1"} give the same key and
// count as one series; NUL bytes separate the parts.
std::string seriesKey(const MetricSample& sample) {
    std::set<std::pair<std::string, std::string>> sorted(sample.labels.begin(), sample.labels.end());
    std::string key = sample.name;
    for (const auto& [name, value] : sorted)
        key += '\0' + name + '\0' + value;
    return key;
}

// The family a sample belongs to: counters and gauges have their own name.
bool inFamily(const std::string& sample, const std::string& family) {
    // Only exact equality counts, so a name with any suffix starts a family of its own.
    return sample == family;
}

} // namespace

const std::string* MetricSample::label(const std::string& wanted) const {
    for (const auto& [name, value] : labels)
        if (name == wanted)
            return &value;
    return nullptr;
}

bool readMetricsText(std::string_view text, MetricsText* read, std::string* problem) {
    *read = MetricsText{};
    // Empty text is accepted as nothing read; any other text must end in a line feed, which also
    // means every find below finds one.
    if (!text.empty() && text.back() != '\n') {
        *problem = "the last line has no line end";
        return false;
    }
    // `typed` and `helped` hold names that had a TYPE or HELP line, `series` the keys of samples
    // seen, and `closedFamilies` the families left for another; `family` is the current one.
    std::set<std::string> typed, helped, series, closedFamilies;
    std::string family;
    size_t number = 0;
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find('\n', start);
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++number;
        std::string wrong;
        if (line.rfind("# HELP ", 0) == 0 || line.rfind("# TYPE ", 0) == 0) {
            // Both prefixes are seven characters long, so the name starts at position 7, and
            // line[2] tells TYPE from HELP.
            size_t at = 7;
            const std::string name = readName(line, &at, true);
            const bool isType = line[2] == 'T';
            if (name.empty() || at >= line.size() || line[at] != ' ')
                wrong = "a HELP or TYPE line without a metric name and text";
            else if (!(isType ? typed : helped).insert(name).second)
                wrong = "a second HELP or TYPE line for " + name;
            else if (closedFamilies.count(name) != 0 || (isType && series.count(name) != 0))
                wrong = "HELP or TYPE of " + name + " after its samples";
            // A HELP or TYPE line for a new name closes the current family, just as a sample of a
            // new name does.
            if (wrong.empty() && name != family) {
                if (!family.empty())
                    closedFamilies.insert(family);
                family = name;
            }
            if (wrong.empty() && isType) {
                // The type is the whole rest of the line, so trailing words make it unknown; it is
                // stored before the check, so after a failure `types` can hold it.
                const std::string type(line.substr(at + 1));
                if (type != "counter" && type != "gauge" && type != "untyped" &&
                    type != "histogram" && type != "summary")
                    wrong = "unknown type " + type;
                read->types.emplace_back(name, type);
            }
        } else if (!line.empty() && line[0] == '#') {
            wrong = "a comment that is neither HELP nor TYPE";
        } else {
            MetricSample sample;
            wrong = readSample(line, &sample);
            if (wrong.empty()) {
                // Worked case: TYPE x, TYPE y, x 1, y 1, then x{a="b"} 1. TYPE y closes x, so the
                // last sample finds x closed and is refused as split.
                if (!inFamily(sample.name, family)) {
                    if (closedFamilies.count(sample.name) != 0)
                        wrong = "the samples of " + sample.name + " are split";
                    if (!family.empty())
                        closedFamilies.insert(family);
                    family = sample.name;
                }
                // Each check overwrites `wrong`, so when a line has several faults the last one
                // found is reported.
                if (typed.count(sample.name) == 0)
                    wrong = "a sample of " + sample.name + " before its TYPE line";
                if (!series.insert(seriesKey(sample)).second)
                    wrong = "a series of " + sample.name + " twice";
                read->samples.push_back(std::move(sample));
            }
        }
        // On failure `read` keeps the entries read so far, including the failing line's sample
        // when it parsed.
        if (!wrong.empty()) {
            *problem = "line " + std::to_string(number) + ": " + wrong + ": " + std::string(line);
            return false;
        }
    }
    return true;
}

// Pointers into `read.samples`, in file order; they stay valid as long as `read` is not changed.
std::vector<const MetricSample*> samplesNamed(const MetricsText& read, const std::string& name) {
    std::vector<const MetricSample*> found;
    for (const MetricSample& sample : read.samples)
        if (sample.name == name)
            found.push_back(&sample);
    return found;
}
