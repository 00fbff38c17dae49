// The user's terminal: raw mode for key input, the screen for the terminal
// presenter, and putting both back as they were at every way out.
#pragma once

#include <cstddef>

namespace host {

// Puts standard input into raw mode without echo when it is a terminal.
// Returns whether it did.
bool terminal_enter_raw();

// Takes the screen on standard output for the terminal presenter: the
// alternate screen, cleared, with the cursor hidden.
void terminal_take_screen();
// Writes to the taken screen, a piece at a time, so that a restore never
// cuts a sequence short by more than one piece. Returns false (and writes
// nothing more) once the screen has been given back.
bool terminal_write(const char* bytes, size_t n);

// Gives everything back as it was: a sequence being written is cancelled,
// colours reset, the cursor shown, the alternate screen left, and the
// terminal's settings restored. Waits a moment for a piece being written;
// safe to call twice.
void terminal_restore();
// The same from a signal handler (a crash): async-signal-safe, waits for
// nothing.
void terminal_restore_in_signal();

// Job control. Suspend gives the terminal back as terminal_restore does but
// remembers what was taken; resume takes it again (the settings read afresh,
// as the shell left them) and returns whether the screen was taken back, so
// that the picture must be drawn again.
void terminal_suspend();
bool terminal_resume();

// Handlers for the signals of a crash (SIGSEGV, SIGBUS, SIGFPE, SIGILL,
// SIGABRT): restore the terminal, then die of the signal as before.
void terminal_catch_crashes();

// Handlers for every other signal whose default action ends the process and
// that the program does not take itself (SIGALRM, SIGXCPU from a CPU time
// limit, SIGVTALRM, SIGPROF, SIGSYS, SIGTRAP, SIGIO, SIGPWR, SIGSTKFLT and the
// real-time signals): restore the terminal and remove the outputs' temporary
// files, then die of the signal as before.
void terminal_catch_ending_signals();

}  // namespace host
