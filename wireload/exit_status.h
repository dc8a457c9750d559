// wireload's own exit statuses; once the loader has run, its status is wireload's.
#pragma once

namespace wireload {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitUsage = 1;    // an argument is missing, or an option is malformed
inline constexpr int kExitNoAnswer = 1; // input ended, or no terminal, before all answers came
inline constexpr int kExitFileNameRefused = 2; // the interpreter cannot pass the file name as it is
inline constexpr int kExitInterpreterNotStarted = 126;
// A production line's own statuses; each port's loader status is in its result line.
inline constexpr int kExitSomePortFailed = 3; // a port failed, or was cut short
inline constexpr int kExitImageRefused = 4;   // the file is no driver image the inspector accepts
// The dialogue or the loader command line could not be written; the same number in every program
// of the kit.
inline constexpr int kExitOutputLost = 74;

} // namespace wireload
