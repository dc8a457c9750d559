// The CSV table: fields written with appendCsvField, records read with their starting lines, and
// malformed text refused at the line where its record starts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fleet/csv_table.h"

namespace {

using namespace std::string_literals;

struct ReadOutcome {
    std::vector<CsvRecord> records; // the header first
    bool failed = false;
    size_t errorLine = 0;
    std::string problem;
};

// Reads the whole text by calling readCsvRecord until it returns End or Error. One CsvRecord is
// reused and copied into records after each Record step. On Error the failing record's line is
// taken from record.line, which the bad-input test checks.
ReadOutcome readAll(std::string_view text) {
    ReadOutcome outcome;
    CsvReader reader;
    reader.text = text;
    CsvRecord record;
    for (;;) {
        const CsvStep step = readCsvRecord(reader, record, outcome.problem);
        if (step == CsvStep::End) {
            return outcome;
        }
        if (step == CsvStep::Error) {
            outcome.failed = true;
            outcome.errorLine = record.line;
            return outcome;
        }
        outcome.records.push_back(record);
    }
}

// One expected record: the line it starts on and its fields in order.
struct Line {
    size_t line;
    std::vector<std::string> fields;
};

struct ReadCase {
    const char* what;
    std::string text;
    std::vector<Line> expected;
};

TEST(ReadCsvRecord, ReadsFieldsAndTheLineEachRecordStartsOn) {
    const ReadCase cases[] = {
        {"LF ends", "a,b\n1,2\n", {{1, {"a", "b"}}, {2, {"1", "2"}}}},
        {"CRLF ends, none after the last", "a,b\r\n1,2", {{1, {"a", "b"}}, {2, {"1", "2"}}}},
        {"empty fields",
         "a,b,c\n,,\n1,,\n",
         {{1, {"a", "b", "c"}}, {2, {"", "", ""}}, {3, {"1", "", ""}}}},
        {"quoted comma, doubled quote",
         "a,b\n\"x,y\",\"say \"\"hi\"\"\"\n",
         {{1, {"a", "b"}}, {2, {"x,y", "say \"hi\""}}}},
        {"line ends inside quotes move the line count",
         "a,b\n\"one\r\ntwo\",\"3\n4\n5\"\nlast,x\n",
         {{1, {"a", "b"}}, {2, {"one\r\ntwo", "3\n4\n5"}}, {6, {"last", "x"}}}},
        {"a bare CR inside quotes is a byte, not a line",
         "a\n\"x\ry\"\nz\n",
         {{1, {"a"}}, {2, {"x\ry"}}, {3, {"z"}}}},
        {"any bytes, NUL and high bytes included",
         "a,b\n\xff\x00\x1b[2J,\"\x80\"\"\x00\"\n"s,
         {{1, {"a", "b"}}, {2, {"\xff\x00\x1b[2J"s, "\x80\"\x00"s}}}},
        {"blanks are part of a field", "a,b\n x , y\n", {{1, {"a", "b"}}, {2, {" x ", " y"}}}},
        {"empty lines are skipped, but counted",
         "\n\r\na\n\n1\r\n\n\n2\n\n",
         {{3, {"a"}}, {5, {"1"}}, {8, {"2"}}}},
        {"an empty quoted field is a record", "a\n\"\"\n", {{1, {"a"}}, {2, {""}}}},
        {"empty text", "", {}},
        {"a trailing comma ends in an empty field", "a,b\n1,", {{1, {"a", "b"}}, {2, {"1", ""}}}},
    };
    // ASSERT ends the test at the first case that fails or gives the wrong record count, so the
    // index loop below never reads past outcome.records.
    for (const ReadCase& c : cases) {
        const ReadOutcome outcome = readAll(c.text);
        ASSERT_FALSE(outcome.failed) << c.what << ": " << outcome.problem;
        ASSERT_EQ(outcome.records.size(), c.expected.size()) << c.what;
        for (size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(outcome.records[i].line, c.expected[i].line) << c.what << " record " << i;
            EXPECT_EQ(outcome.records[i].fields, c.expected[i].fields) << c.what << " record " << i;
        }
    }
}

struct BadCase {
    std::string text;
    size_t line;
    const char* problem;
};

TEST(ReadCsvRecord, RefusesMalformedRecordsNamingTheLineTheyStartOn) {
    const BadCase cases[] = {
        {"a,b\n\"open,\n\n2\n", 2, "a quoted field is not closed"},
        {"a,b\n1,2\n\"x\"y,2\n", 3, "text after a closing quote"},
        {"a,b\n\"x\n\" y,2\n", 2, "text after a closing quote"},
        {"a,b\nx\"y,2\n", 2, "a quote inside an unquoted field"},
        {"a,b\r1,2\n", 1, "a CR outside quotes that is not followed by LF"},
        {"a,b\n1,2\r", 2, "a CR outside quotes that is not followed by LF"},
        {"a,b,c\n1,2\n", 2, "2 fields where the header has 3"},
        {"a\n\n1,2,3,4\n", 3, "4 fields where the header has 1"},
        {"a,b\n\"x\ny\"\n", 2, "1 field where the header has 2"},
        {std::string(kCsvMaxColumns, ',') + "\n", 1, "more than 1024 columns"},
    };
    for (const BadCase& c : cases) {
        const ReadOutcome outcome = readAll(c.text);
        EXPECT_TRUE(outcome.failed) << c.text;
        EXPECT_EQ(outcome.errorLine, c.line) << c.text;
        EXPECT_EQ(outcome.problem, c.problem) << c.text;
    }
}

// The second line has 100000 commas, so 100001 fields. The message gives that full count, yet
// record.fields never holds more than the header's 2, so a huge line cannot grow the record past
// the header width.
TEST(ReadCsvRecord, CountsButDoesNotKeepFieldsPastTheHeaders) {
    CsvReader reader;
    const std::string text = "a,b\n" + std::string(100000, ',') + "\n";
    reader.text = text;
    CsvRecord record;
    std::string problem;
    ASSERT_EQ(readCsvRecord(reader, record, problem), CsvStep::Record);
    EXPECT_EQ(readCsvRecord(reader, record, problem), CsvStep::Error);
    EXPECT_EQ(problem, "100001 fields where the header has 2");
    EXPECT_LE(record.fields.size(), 2u);
}

// Output starts as "x," to show that appendCsvField only appends. A field is wrapped in quotes
// only when it holds a comma, a quote, a CR or an LF, and each quote inside is doubled. Blanks, an
// empty field, ESC and high bytes are written bare.
TEST(AppendCsvField, QuotesOnlyFieldsThatNeedIt) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "plain"},
        {"", ""},
        {" blanks kept ", " blanks kept "},
        {"\xc3\xa9\xff\x1b[1m"s, "\xc3\xa9\xff\x1b[1m"s},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"\"", "\"\"\"\""},
        {"cr\rhere", "\"cr\rhere\""},
        {"lf\nhere", "\"lf\nhere\""},
    };
    for (const auto& [bytes, written] : cases) {
        std::string out = "x,";
        appendCsvField(out, bytes);
        EXPECT_EQ(out, "x," + written) << bytes;
    }
}

// The written text must read back to the same bytes, including NUL, ESC, lone CR and quote-only
// fields. Each record ends in CRLF.
TEST(AppendCsvField, WrittenRecordsReadBackToTheSameBytes) {
    const std::vector<std::vector<std::string>> table = {
        {"mac", "name", "domain"},
        {"0090c2010b0c", "a,\"b\"\r\nc\n", "\x1b]0;title\x07\xff\xfe"},
        {"0090c2010b0d", "", std::string(41, 'N')},
        {"0090c2010b0e", "\"", "\r"},
        {"0090c2010b0f", "\0x\0"s, ",,,"},
    };
    std::string text;
    // Fields are joined with commas and each passes through appendCsvField, so every record gets
    // the same quoting rules the reader undoes.
    for (const std::vector<std::string>& fields : table) {
        for (size_t i = 0; i < fields.size(); ++i) {
            if (i > 0) {
                text += ',';
            }
            appendCsvField(text, fields[i]);
        }
        text += "\r\n";
    }
    const ReadOutcome outcome = readAll(text);
    ASSERT_FALSE(outcome.failed) << outcome.problem;
    ASSERT_EQ(outcome.records.size(), table.size());
    for (size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(outcome.records[i].fields, table[i]) << "record " << i;
    }
    EXPECT_EQ(outcome.records[2].line, 5u); // record 1 spans lines 2 to 4
}

} // namespace
