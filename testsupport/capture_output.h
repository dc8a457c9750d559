// Streams for tests of functions that print to, or read from, a FILE*: what a function printed,
// read back byte for byte, and a text for it to read. Both are files in the test program's
// temporary folder, opened in binary mode, so they behave alike on every system.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace testsupport {

// Pass file() to a function that prints, then read text(): everything printed so far.
struct OutputCapture {
    OutputCapture();
    ~OutputCapture();
    OutputCapture(const OutputCapture&) = delete;
    OutputCapture& operator=(const OutputCapture&) = delete;

    FILE* file() const { return stream; }
    std::string text() const;

  private:
    std::string path;
    FILE* stream = nullptr;
};

// Everything `print` writes to the stream it is given.
std::string captureOutput(const std::function<void(FILE*)>& print);

// A stream that reads `text` and then is at its end (at once for an empty text).
struct InputText {
    explicit InputText(std::string_view text);
    ~InputText();
    InputText(const InputText&) = delete;
    InputText& operator=(const InputText&) = delete;

    FILE* file() const { return stream; }

  private:
    std::string path;
    FILE* stream = nullptr;
};

} // namespace testsupport
