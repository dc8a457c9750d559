// Helpers shared by the drvlens tests: building driver images, temporary files, capturing what a
// function prints (testsupport), and running the built program.
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "driver_image.h"
#include "testsupport/capture_output.h"
#include "testsupport/run_program.h"

// A driver image assembled field by field; the table room is always there (166 bytes).
struct ImageBuilder {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(kTableReadBytes, 0);

    ImageBuilder& header(uint16_t version, uint16_t driverCount, uint16_t tableXpc);
    ImageBuilder& driver(int k, uint16_t deviceType, uint16_t driverVersion,
                         uint16_t compiledBaseXpc, std::initializer_list<uint16_t> entryPoints);
    // Puts `code` at `offset`, growing the image with `fill` bytes where needed.
    ImageBuilder& place(size_t offset, std::vector<uint8_t> code, uint8_t fill = 0);
};

// A "call ladder": `drivers` drivers (table page 0x10, driver k compiled for page 0x10 + 2k), each
// entered at the start of its window, whose code is zeros from there to the end of the file, where
// `rungs` CALLs aim back at 0xE0A6, 0xE0A9, 0xE0AC, ... (the bytes just behind the table in driver
// 0's window) and a RET ends the file. Every callee runs through the whole stretch again before it
// meets the next rung, while all its callers still wait: a plain scan walks rungs x file bytes.
std::vector<uint8_t> ladderImage(size_t fileSize, int drivers, int rungs);

// The other two images of the drvlens benchmark, 64 KiB each, table page 0x10, driver k compiled
// for page 0x10 + 2k so that its window is the k-th 8 KiB of the file:
// - CallChains: eight chains of some 1,170 functions that each call the next one twice;
// - Gaps: eight drivers with one function at either end of their window, so that the report is
//   almost all gap dump.
enum class BenchImage { CallChains, Gaps };
std::vector<uint8_t> benchImage(BenchImage kind);

// A file in a private temporary folder that lives as long as the test program.
std::string writeTempFile(const std::string& name, const std::vector<uint8_t>& bytes);

using testsupport::captureOutput;
using testsupport::RunResult;

// Runs the built drvlens with `args`; gives up after `timeLimitSeconds`. A nonzero
// `addressSpaceBytes` limits the memory the program may map. On Windows, where the program ends
// its lines in CR LF, the output comes back with LF line ends and any bare LF marked.
RunResult runDrvlensBinary(const std::vector<std::string>& args, unsigned timeLimitSeconds = 20,
                           size_t addressSpaceBytes = 0);

std::string readTextFile(const std::string& path);
