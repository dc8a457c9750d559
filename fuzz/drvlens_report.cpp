// drvlens: image bytes through the whole program, exactly as `drvlens image.bin` runs it. The image
// lives in a memory file, so the program's own file loader reads it; the report goes to a memory
// stream. Run with -max_len=70000: images a little beyond 64 KiB reach the paths for over-long
// files.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "memory_file.h"
#include "program.h"
#include "report.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path = storeInMemoryFile(data, size);
    char program[] = "drvlens";
    char* argv[] = {program, path.data(), nullptr};

    char* report = nullptr;
    size_t reportSize = 0;
    FILE* out = open_memstream(&report, &reportSize);
    int status = drvlens::run(2, argv, stdin, out);
    std::fclose(out);

    // A report, a short file, an invalid image or code beyond the file; a usage or open failure
    // would mean the command line or the memory file itself went wrong.
    if (status != drvlens::kExitSuccess && status != drvlens::kExitShortFile &&
        status != drvlens::kExitInvalidImage) {
        std::fprintf(stderr, "unexpected exit code %d\n", status);
        std::abort();
    }
    if (reportSize == 0) {
        std::fprintf(stderr, "empty report\n");
        std::abort();
    }
    std::free(report);
    return 0;
}
