// boardscout: the whole interactive program (boardscout::run) fed arbitrary keyboard input from a
// memory stream, with simulated boards behind fake_net.cpp's socket, so that every menu, prompt
// and edit is reachable. Input: one control byte (bits 0-3 the number of boards, at most 8; bit 4
// boards that do not answer queries; bit 5 every send fails; bits 6-7 the command line), then the
// keys. Command lines: none (interactive), "-ip", "-mac" with the first input line as its value,
// "-ip -if" with the first input line as the interface (the fake network has "fz0", 10.0.0.1). What
// the program prints goes to a stream that only counts it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fake_net.h"
#include "program.h"
#include "wire/datagram.h"

namespace {

ssize_t discardOutput(void* cookie, const char*, size_t size) {
    *static_cast<size_t*>(cookie) += size;
    return static_cast<ssize_t>(size);
}

// What the simulated boards reply to every read query: an address block that also reads as a
// short name and domain.
const uint8_t kBoardReply[kPayloadBytes] = {
    10, 0, 0, 5, 255, 255, 255, 0, 1, 10, 0, 0, 1, 10, 0, 0, 2, 0, 'b', 'o', 'a', 'r', 'd',
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    uint8_t control = data[0];
    fakeNetReset();
    fakeNetSimulateBoards(control & 0x0f, kBoardReply);
    fakeNetSetBoardsSilent((control & 0x10) != 0);
    fakeNetSetSendFails((control & 0x20) != 0);

    const char* keys = reinterpret_cast<const char*>(data + 1);
    size_t keyCount = size - 1;
    char program[] = "boardscout";
    char ip[] = "-ip";
    char mac[] = "-mac";
    char interfaceOption[] = "-if";
    std::string value;
    char* argv[5] = {program, nullptr, nullptr, nullptr, nullptr};
    int argc = 1;
    int mode = control >> 6;
    if (mode >= 2) {
        const char* newline = static_cast<const char*>(std::memchr(keys, '\n', keyCount));
        size_t length = newline != nullptr ? static_cast<size_t>(newline - keys) : keyCount;
        value.assign(keys, length);
        value = value.c_str(); // an argument ends at its first NUL
        keys += length < keyCount ? length + 1 : length;
        keyCount -= length < keyCount ? length + 1 : length;
    }
    if (mode == 1) {
        argv[argc++] = ip;
    } else if (mode == 2) {
        argv[argc++] = mac;
        argv[argc++] = value.data();
    } else if (mode == 3) {
        argv[argc++] = ip;
        argv[argc++] = interfaceOption;
        argv[argc++] = value.data();
    }

    // An empty buffer is an empty stream (the data pointer is not read then).
    static char none[1];
    FILE* in = fmemopen(keyCount > 0 ? const_cast<char*>(keys) : none, keyCount, "r");
    size_t printed = 0;
    cookie_io_functions_t sink{nullptr, discardOutput, nullptr, nullptr};
    FILE* out = fopencookie(&printed, "w", sink);
    if (in == nullptr || out == nullptr) {
        std::abort();
    }
    int status = boardscout::run(argc, argv, in, out);
    std::fclose(in);
    std::fclose(out);
    // Interactive mode ends with q (0) or at the end of the input (2); a listing has printed an
    // address (0) or none (1), or its command line was refused (3).
    bool expected =
        mode == 0 ? status == 0 || status == 2 : status == 0 || status == 1 || status == 3;
    if (!expected) {
        std::fprintf(stderr, "unexpected exit status %d\n", status);
        std::abort();
    }
    return 0;
}
