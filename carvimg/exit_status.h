// carvimg's exit statuses, one name each.
#pragma once

namespace carvimg {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitUsage = 1;
inline constexpr int kExitOpenFailed = 2;
// A read, write or close error after both files were opened.
inline constexpr int kExitCopyFailed = 3;
// A message on standard output could not be written; the same number in every program of the kit.
inline constexpr int kExitOutputLost = 74;

} // namespace carvimg
