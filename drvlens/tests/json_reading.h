// The tests' reading of drvlens's JSON report: a strict JSON parser of its own, and the text report
// rebuilt from the parsed document, so that a test can hold the two forms of one report side by
// side. Shared by the tests and the fuzz target.
#pragma once

#include <string>
#include <vector>

struct JsonMember;

struct JsonValue {
    enum class Kind { Null, Boolean, Number, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    double number = 0;
    bool integer = false; // a number written without fraction or exponent
    std::string text;     // a string's value, UTF-8
    std::vector<JsonValue> items;
    std::vector<JsonMember> members; // in the order of the document
};

struct JsonMember {
    std::string key;
    JsonValue value;
};

// Parses `document`: one JSON value (RFC 8259) with nothing but white space around it. False, with
// what is wrong and where in `problem`, for anything else.
bool parseJson(const std::string& document, JsonValue& value, std::string& problem);

// The text report that the JSON report `document` stands for, from its first line to its last.
// False, with what is wrong in `problem`, when a key is missing, extra or out of order, or a value
// has the wrong type.
bool textFromJsonReport(const JsonValue& document, std::string& text, std::string& problem);

// Checks a JSON refusal, {"version": 1, "error": ..., "status": N}: true with its message (a line
// end added) and status.
bool readJsonRefusal(const JsonValue& document, std::string& message, int& status,
                     std::string& problem);

// The whole comparison of the two forms of one run on the file `path`: `json` must parse; a
// report must rebuild the text report byte for byte; a refusal's message must be all that the
// text report printed after its first line or its map; the exit statuses must agree. Empty when
// they do, else what differs.
std::string compareJsonWithText(const std::string& path, const std::string& json, int jsonStatus,
                                const std::string& text, int textStatus);

// The text of `drvlens --diff` that the JSON document of `drvlens --json --diff` stands for. False,
// with what is wrong in `problem`, when a key is missing, extra or out of order, a value has the
// wrong type, or the statuses do not agree with what is listed.
bool textFromJsonDiff(const JsonValue& document, std::string& text, std::string& problem);

// The comparison of the two forms of one `--diff` run, as compareJsonWithText for the report: the
// document must rebuild the text byte for byte, a refusal must be the text's message and status.
std::string compareJsonDiffWithText(const std::string& json, int jsonStatus,
                                    const std::string& text, int textStatus);
