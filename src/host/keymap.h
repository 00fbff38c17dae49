// The window's keys: which SDL key events become PC-98 key bytes for the
// program, and which serve the host (fullscreen, screenshot, pause).
//
// Printable characters come from SDL's text input (so the user's layout and
// Shift decide the character, as the PC-98 keyboard's legends would); the
// keys that type no text come from key-down events.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace host {

enum class HostKey : uint8_t { none, toggle_fullscreen, screenshot, toggle_pause };

// A key-down that serves the host: F11 or Alt+Enter (fullscreen), F12
// (screenshot), Pause (freeze the machine clock). Repeats do nothing.
HostKey host_key_for(SDL_Keycode key, uint16_t modifiers, bool repeat);

// The byte a key-down that types no text gives the program: Return 0Dh,
// Esc 1Bh, Backspace 08h, Tab 09h, Delete 7Fh, and the cursor keys as the
// PC-98 console gives them (up 0Bh, down 0Ah, left 08h, right 0Ch).
// Nothing for a host key, a modifier, or any key with Alt held.
std::optional<uint8_t> key_byte_for(SDL_Keycode key, uint16_t modifiers);

// The bytes that typed text (UTF-8, from SDL_TEXTINPUT) gives: printable
// ASCII as itself, half-width katakana (U+FF61..U+FF9F) as A1h..DFh, as a
// PC-98 keyboard in kana mode types them; anything else is dropped.
std::vector<uint8_t> text_input_bytes(const char* utf8);

}  // namespace host
