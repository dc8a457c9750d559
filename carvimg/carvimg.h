// carvimg: cuts the driver image out of a full memory image of a board. The memory image holds
// physical memory from address 0; the driver image starts at logical 0xE000 of the page given on
// the command line and is copied from there to the end of the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "carvimg/exit_status.h"

enum class CopyStatus { Ok, ReadFailed, WriteFailed };

// Reads the page argument as a hexadecimal number: leading white space, an optional sign, an
// optional 0x/0X prefix, then digits up to the first non-digit (the rest is ignored). The page is
// the low 8 bits of the number, two's complement when negative. Returns false when the argument
// holds no hexadecimal digit at all.
bool parsePageArgument(const char* text, uint8_t* page);

// Moves the input to `offset`. An input that cannot be positioned (a pipe, a terminal) is read and
// its bytes discarded instead, so the copy that follows sees the same bytes as for a file. An input
// shorter than `offset` is no error: the copy then finds its end at once.
CopyStatus skipTo(FILE* input, uint32_t offset, uint8_t* buffer, size_t bufferSize);

// Copies every remaining byte of the input to the output, untranslated, in blocks of bufferSize.
CopyStatus copyToEnd(FILE* input, FILE* output, uint8_t* buffer, size_t bufferSize);

// Copies the driver image of `page` from the open memory image to the output named
// `outputPath`, prints the failure message if any, and returns the exit status. An existing regular
// output is replaced only when the whole copy succeeded; a failure leaves no new file behind.
int carveImage(FILE* input, uint8_t page, const char* outputPath, FILE* messages);

// Opens the memory image named `inputPath` and cuts the driver image of `page` out of it into
// `outputPath`. Prints the failure message if any and returns the exit status.
int carveFile(const char* inputPath, uint8_t page, const char* outputPath, FILE* messages);
