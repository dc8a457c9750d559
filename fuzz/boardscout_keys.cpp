// boardscout: the whole interactive program (runBoardscout) fed arbitrary keyboard input from a
// memory stream, with simulated boards behind fake_net.cpp's socket, so that every menu, prompt
// and edit is reachable. Input: one control byte (bits 0-3 the number of boards, at most 8; bit 4
// boards that do not answer queries; bit 5 every send fails), then the keys. What the program
// prints goes to a stream that only counts it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "datagram.h"
#include "fake_net.h"
#include "program.h"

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
    std::memset(mac_addr, 0, sizeof mac_addr);

    // An empty buffer is an empty stream (the data pointer is not read then).
    static uint8_t none[1];
    FILE* in = fmemopen(size > 1 ? const_cast<uint8_t*>(data + 1) : none, size - 1, "r");
    size_t printed = 0;
    cookie_io_functions_t sink{nullptr, discardOutput, nullptr, nullptr};
    FILE* out = fopencookie(&printed, "w", sink);
    if (in == nullptr || out == nullptr) {
        std::abort();
    }
    char program[] = "boardscout";
    char* argv[] = {program, nullptr};
    int status = runBoardscout(1, argv, in, out);
    std::fclose(in);
    std::fclose(out);
    // Interactive mode ends with q (0) or at the end of the input (2).
    if (status != 0 && status != 2) {
        std::fprintf(stderr, "unexpected exit status %d\n", status);
        std::abort();
    }
    return 0;
}
