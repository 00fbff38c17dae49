// The user's terminal: raw mode for key input, restored at every exit, given
// back while the process is stopped and taken again when it continues.
#pragma once

#include <functional>

namespace host {

// Puts standard input into raw mode without echo when it is a terminal.
// Returns whether it did.
bool terminal_enter_raw();
// Restores the terminal as it was; safe to call twice.
void terminal_restore();
// Before the process stops (Ctrl-Z): the terminal as it was, raw mode kept
// for terminal_retake.
void terminal_release_for_stop();
// When the process continues (SIGCONT): raw mode again if it was on and the
// process is in the foreground, then every hook given to on_terminal_retake
// (a presenter that keeps the terminal in a mode of its own sets it again).
void terminal_retake();
void on_terminal_retake(std::function<void()> hook);

}  // namespace host
