// drvlens's exit statuses, one name each.
#pragma once

namespace drvlens {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitUsage = 1;        // no file name
inline constexpr int kExitOpenFailed = 2;   // the file cannot be opened
inline constexpr int kExitShortFile = 3;    // shorter than the table's 166 bytes
inline constexpr int kExitInvalidImage = 4; // the table fails its check, or code runs past the file
inline constexpr int kExitOutOfMemory = 5;
// --strict: the whole report was printed, and a driver has a bad call or a wrong return.
inline constexpr int kExitBadCode = 6;
// --diff: both images were read, and they differ.
inline constexpr int kExitImagesDiffer = 7;
// The report could not be written whole; the same number in every program of the kit.
inline constexpr int kExitOutputLost = 74;

} // namespace drvlens
