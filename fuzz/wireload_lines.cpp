// wireload: the answer line reader and the number rule on arbitrary typed input, read from a
// memory stream line after line as the dialogue reads it, then the number questions themselves.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "updater.h"

namespace {

[[noreturn]] void fail(const char* what, const std::string& text) {
    std::fprintf(stderr, "%s: \"", what);
    for (unsigned char c : text) {
        std::fprintf(stderr, c >= 0x20 && c < 0x7f ? "%c" : "\\x%02x", c);
    }
    std::fprintf(stderr, "\"\n");
    std::abort();
}

// The number rule by the C library: a value that strtoll reads and that fits in 32 bits, else 0.
int32_t expectedNumber(const char* text) {
    errno = 0;
    char* end = nullptr;
    long long value = std::strtoll(text, &end, 10);
    if (end == text || errno == ERANGE || value > INT32_MAX || value < INT32_MIN) {
        return 0;
    }
    return static_cast<int32_t>(value);
}

// What the reader should store for one input line (its newline already removed).
std::string expectedAnswer(const std::string& line) {
    std::string kept = line.substr(0, kAnswerLineSize - 1);
    if (line.size() <= kAnswerLineSize - 1 && !kept.empty() && kept.back() == '\r') {
        kept.pop_back();
    }
    return kept;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static char none[1];
    const char* text = size > 0 ? reinterpret_cast<const char*>(data) : none;
    FILE* in = fmemopen(const_cast<char*>(text), size, "rb");
    if (in == nullptr) {
        std::abort();
    }
    size_t position = 0;
    char line[kAnswerLineSize];
    // Every call but the last one consumes at least one byte.
    for (size_t calls = 0; calls <= size + 1; ++calls) {
        std::memset(line, 'Z', sizeof line);
        bool got = readAnswerLine(in, line);
        if (!got) {
            if (position != size) {
                fail("input ended early", std::string(text + position, size - position));
            }
            break;
        }
        const char* newline =
            static_cast<const char*>(std::memchr(text + position, '\n', size - position));
        size_t end = newline != nullptr ? static_cast<size_t>(newline - text) : size;
        std::string typed(text + position, end - position);
        position = newline != nullptr ? end + 1 : size;

        if (std::memchr(line, '\0', sizeof line) == nullptr) {
            fail("answer not terminated", typed);
        }
        // Typed NUL bytes end the stored text early; compare up to the first one.
        std::string expected = expectedAnswer(typed);
        std::string expectedText = expected.substr(0, std::strlen(expected.c_str()));
        if (expectedText != line) {
            fail("answer stored wrongly", typed);
        }
        if (parseNumber(line) != expectedNumber(line)) {
            fail("number read wrongly", line);
        }
    }
    std::fclose(in);

    // The two number questions over the same input, as the dialogue asks them.
    in = fmemopen(const_cast<char*>(text), size, "rb");
    char* shown = nullptr;
    size_t shownSize = 0;
    FILE* out = open_memstream(&shown, &shownSize);
    UpdaterSettings settings;
    if (askNumber(out, in, "port: ", &settings.comPort) == AskResult::Answered) {
        if (settings.comPort == 0) {
            fail("question answered with 0", std::string(text, size));
        }
        askNumber(out, in, "baud: ", &settings.baudRate);
    }
    std::fclose(out);
    std::fclose(in);
    std::free(shown);
    return 0;
}
