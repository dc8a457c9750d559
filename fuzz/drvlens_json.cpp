// drvlens --json: image bytes through the whole program twice, as `drvlens --json image.bin` and
// as `drvlens image.bin`. The JSON document must parse, and rebuild the text report byte for byte;
// a refusal must carry the text report's message and exit status. Run with -max_len=70000, like
// drvlens_report.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "json_reading.h"
#include "memory_file.h"
#include "program.h"

namespace {

std::string runDrvlens(int argc, char** argv, int& status) {
    char* output = nullptr;
    size_t outputSize = 0;
    FILE* out = open_memstream(&output, &outputSize);
    status = drvlens::run(argc, argv, stdin, out);
    std::fclose(out);
    std::string text(output, outputSize);
    std::free(output);
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path = storeInMemoryFile(data, size);
    char program[] = "drvlens";
    char option[] = "--json";
    char* textArgv[] = {program, path.data(), nullptr};
    char* jsonArgv[] = {program, option, path.data(), nullptr};
    int textStatus = 0;
    int jsonStatus = 0;
    std::string text = runDrvlens(2, textArgv, textStatus);
    std::string json = runDrvlens(3, jsonArgv, jsonStatus);
    std::string difference = compareJsonWithText(path, json, jsonStatus, text, textStatus);
    if (!difference.empty()) {
        std::fprintf(stderr, "JSON and text reports differ: %s\n", difference.c_str());
        std::abort();
    }
    return 0;
}
