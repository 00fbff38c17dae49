// The user's terminal: raw mode for key input, restored at every exit.
#pragma once

namespace host {

// Puts standard input into raw mode without echo when it is a terminal.
// Returns whether it did.
bool terminal_enter_raw();
// Restores the terminal as it was; async-signal-safe, safe to call twice.
void terminal_restore();

}  // namespace host
