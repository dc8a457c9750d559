// carvimg's exit statuses, one name each.
#pragma once

namespace carvimg {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitUsage = 1;
inline constexpr int kExitOpenFailed = 2;
// A read, write or close error after both files were opened (-find: after the memory image was).
inline constexpr int kExitCopyFailed = 3;
// -find: no page of the memory image holds a driver information table.
inline constexpr int kExitNoDriverTable = 4;
// A message on standard output could not be written; the same number in every program of the kit.
inline constexpr int kExitOutputLost = 74;

} // namespace carvimg
