// drvlens: image bytes through the whole program, exactly as `drvlens image.bin` runs it. The image
// lives in an anonymous memory file, reached by its /proc/self/fd name, so the program's own file
// loader reads it; the report goes to a memory stream. Run with -max_len=70000: images a little
// beyond 64 KiB reach the paths for over-long files.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

#include "program.h"

namespace {

int imageFd() {
    static const int fd = [] {
        int made = memfd_create("drvlens-image", 0);
        if (made < 0) {
            std::perror("memfd_create");
            std::abort();
        }
        return made;
    }();
    return fd;
}

void storeImage(const uint8_t* data, size_t size) {
    int fd = imageFd();
    if (ftruncate(fd, 0) != 0) {
        std::abort();
    }
    size_t written = 0;
    while (written < size) {
        ssize_t now = pwrite(fd, data + written, size - written, static_cast<off_t>(written));
        if (now <= 0) {
            std::abort();
        }
        written += static_cast<size_t>(now);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    storeImage(data, size);
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", imageFd());
    char program[] = "drvlens";
    char* argv[] = {program, path, nullptr};

    char* report = nullptr;
    size_t reportSize = 0;
    FILE* out = open_memstream(&report, &reportSize);
    int status = drvlens::run(2, argv, stdin, out);
    std::fclose(out);

    // Exit codes: 0 report, 3 short file, 4 invalid image or code beyond the file; 1 and 2 would
    // mean the command line or the memory file itself went wrong.
    if (status != 0 && status != 3 && status != 4) {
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
