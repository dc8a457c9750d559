/*
 * Backs both test streams with files in the test program's shared temporary folder, each under a
 * fresh numbered name. Each file is closed and removed when its owner is destroyed. A file that
 * cannot be opened aborts the test program.
 */
#include "capture_output.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "temp_folder.h"

namespace testsupport {

namespace {

FILE* openOrAbort(const std::string& path, const char* mode) {
    FILE* stream = std::fopen(path.c_str(), mode);
    if (stream == nullptr) {
        std::perror(path.c_str());
        std::abort();
    }
    return stream;
}

std::string newOutputPath() {
    TempFolder& folder = programTempFolder();
    return folder.file(folder.newName("output"));
}

std::string writtenInput(std::string_view text) {
    TempFolder& folder = programTempFolder();
    return folder.write(folder.newName("input"), text);
}

void closeAndRemove(FILE* stream, const std::string& path) {
    std::fclose(stream);
    std::remove(path.c_str());
}

} // namespace

// path is declared before stream, so it is already set when openOrAbort opens it.
OutputCapture::OutputCapture() : path(newOutputPath()), stream(openOrAbort(path, "w+b")) {}

OutputCapture::~OutputCapture() {
    closeAndRemove(stream, path);
}

std::string OutputCapture::text() const {
    // Flushing puts everything printed so far into the file, which a separate reader then reads
    // from the start; the capture's own write position stays where it was.
    std::fflush(stream);
    std::ifstream written(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(written), std::istreambuf_iterator<char>());
}

std::string captureOutput(const std::function<void(FILE*)>& print) {
    OutputCapture output;
    print(output.file());
    return output.text();
}

InputText::InputText(std::string_view text)
    : path(writtenInput(text)), stream(openOrAbort(path, "rb")) {}

InputText::~InputText() {
    closeAndRemove(stream, path);
}

} // namespace testsupport
