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
// shorter than `offset` is no error: the copy then finds its end at once. `reached`, when given,
// gets the position reached: `offset`, or the end of an input that cannot be positioned when it
// comes first.
CopyStatus skipTo(FILE* input, uint32_t offset, uint8_t* buffer, size_t bufferSize,
                  uint32_t* reached = nullptr);

// Copies every remaining byte of the input to the output, untranslated, in blocks of bufferSize.
// `copied`, when given, gets the number of bytes read for the output.
CopyStatus copyToEnd(FILE* input, FILE* output, uint8_t* buffer, size_t bufferSize,
                     uint64_t* copied = nullptr);

// Copies the driver image of `page` from the open memory image to the output named
// `outputPath`, prints the failure message if any on `messages`, and returns the exit status. An
// existing regular output is replaced only when the whole copy succeeded; a failure leaves no new
// file behind. A page whose driver image starts at or past the end of the input gives an empty
// output and success, and a one-line warning on `warnings`.
int carveImage(FILE* input, uint8_t page, const char* outputPath, FILE* messages, FILE* warnings);

// Opens the memory image named `inputPath` and cuts the driver image of `page` out of it into
// `outputPath`, as carveImage does.
int carveFile(const char* inputPath, uint8_t page, const char* outputPath, FILE* messages,
              FILE* warnings);
