// boardscout's exit statuses, one name each; the manual page lists them.
#pragma once

namespace boardscout {

// A listing printed an address, q/Q was typed, the boards were changed.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitNoAddress = 1;    // a listing printed no address at all; no board found
inline constexpr int kExitInputEnded = 2;   // standard input ended in interactive mode
inline constexpr int kExitUsage = 3;        // a bad or missing option value; nothing was sent
inline constexpr int kExitIncomplete = 4;   // a board did not answer every query or take a value
// The fleet check found an error-level finding, or a change would add one (nothing was sent).
inline constexpr int kExitFindings = 5;
// 128 + the signal: SIGINT (130) or SIGTERM (143) ended -set or -apply, which named what it sent,
// or -all or -check, which wrote nothing.
inline constexpr int kExitInterruptedBase = 128;
inline constexpr int kExitOutputLost = 74;  // the output could not be written
// No socket layer, no socket that may broadcast, or no interface to use; 255 on every system.
inline constexpr int kExitStartFailed = 255;

} // namespace boardscout
