// Writing drvlens's JSON documents, the report and the comparison of two images: one line built
// in a string that goes out in pieces, so that a large document stays small in memory.
#pragma once

#include <charconv>
#include <cstdio>
#include <string>

#include "common/json_text.h"
#include "driver_image.h"

// The document grows in a string that goes out whenever it holds this much: a report on a large
// file stays small in memory.
inline constexpr size_t kFlushBytes = size_t{1} << 16;
// The longest piece appended between two checks: one array element without its gap bytes, or a
// slice of those bytes.
inline constexpr size_t kLongestPiece = 4096;

struct JsonOutput {
    FILE* out;
    std::string text;
};

// Called after an array element or a slice of gap bytes, where a separator or a closing bracket
// follows.
inline void flushIfFull(JsonOutput& json) {
    if (json.text.size() >= kFlushBytes) {
        std::fwrite(json.text.data(), 1, json.text.size(), json.out);
        json.text.clear();
    }
}

inline void appendNumber(std::string& text, long value) {
    char digits[24];
    auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
    text.append(digits, end);
}

// `"key": value`, with the ", " before it unless it opens its object.
inline void appendKey(std::string& text, const char* key) {
    if (text.back() != '{') {
        text += ", ";
    }
    text += '"';
    text += key;
    text += "\": ";
}

inline void appendNumberField(std::string& text, const char* key, long value) {
    appendKey(text, key);
    appendNumber(text, value);
}

inline void appendStringField(std::string& text, const char* key, const std::string& value) {
    appendKey(text, key);
    kit::appendJsonString(text, value);
}

inline void appendNullField(std::string& text, const char* key) {
    appendKey(text, key);
    text += "null";
}

// Entry point names without the blanks that pad them to nine characters in the text.
inline std::string entryPointName(int j) {
    std::string name = kEntryPointNames[j];
    name.erase(name.find_last_not_of(' ') + 1);
    return name;
}

