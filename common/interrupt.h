// Interrupts from the user or the system (Ctrl-C, a stop request), turned into a flag that the
// programs look at between steps, so that a line, a file or a board is never left half done.
// POSIX: SIGINT and SIGTERM. Windows: console control events, Ctrl-C reported as SIGINT and
// Ctrl-Break, closing the console, logoff and shutdown as SIGTERM.
#pragma once

namespace kit {

// Catches the interrupts from now on instead of letting them end the process. Safe to call again.
void installInterruptHandlers();

// SIGINT or SIGTERM, whichever arrived first since the handlers were installed; 0 when none did.
int interruptSignal();

// Forgets an interrupt that was dealt with (a test, or a program that goes on after one).
void clearInterrupt();

// Sleeps `seconds`, or less when an interrupt arrives before the time is up (or had already
// arrived). True when the whole time passed.
bool sleepUnlessInterrupted(double seconds);

} // namespace kit
