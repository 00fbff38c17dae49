// The window's keys: what the program receives for each key, and which keys
// the host keeps for itself.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "host/keymap.h"

namespace {

using host::HostKey;

struct KeyCase {
  SDL_Keycode key;
  uint16_t modifiers;
  std::optional<uint8_t> byte;
};

// Printable keys must give nothing here: they come as text input, and a byte
// from both events would type every character twice.
TEST(WindowKeys, KeysWithoutTextGiveTheirConsoleBytes) {
  const KeyCase cases[] = {
      {SDLK_RETURN, KMOD_NONE, 0x0D}, {SDLK_KP_ENTER, KMOD_NONE, 0x0D},
      {SDLK_ESCAPE, KMOD_NONE, 0x1B}, {SDLK_BACKSPACE, KMOD_NONE, 0x08},
      {SDLK_TAB, KMOD_LSHIFT, 0x09},  {SDLK_DELETE, KMOD_NONE, 0x7F},
      {SDLK_UP, KMOD_NONE, 0x0B},     {SDLK_DOWN, KMOD_NONE, 0x0A},
      {SDLK_LEFT, KMOD_NONE, 0x08},   {SDLK_RIGHT, KMOD_NONE, 0x0C},
      {SDLK_SPACE, KMOD_NONE, {}},    {SDLK_q, KMOD_NONE, {}},
      {SDLK_q, KMOD_LSHIFT, {}},      {SDLK_1, KMOD_NONE, {}},
      {SDLK_F1, KMOD_NONE, {}},       {SDLK_F11, KMOD_NONE, {}},
      {SDLK_F12, KMOD_NONE, {}},      {SDLK_PAUSE, KMOD_NONE, {}},
      {SDLK_LSHIFT, KMOD_LSHIFT, {}}, {SDLK_RETURN, KMOD_LALT, {}},
      {SDLK_ESCAPE, KMOD_RALT, {}},
  };
  for (const KeyCase& c : cases) {
    EXPECT_EQ(host::key_byte_for(c.key, c.modifiers), c.byte) << SDL_GetKeyName(c.key);
  }
}

TEST(WindowKeys, HostKeysActOncePerPress) {
  struct Case {
    SDL_Keycode key;
    uint16_t modifiers;
    bool repeat;
    HostKey action;
  };
  const Case cases[] = {
      {SDLK_F11, KMOD_NONE, false, HostKey::toggle_fullscreen},
      {SDLK_RETURN, KMOD_LALT, false, HostKey::toggle_fullscreen},
      {SDLK_KP_ENTER, KMOD_RALT, false, HostKey::toggle_fullscreen},
      {SDLK_F12, KMOD_NONE, false, HostKey::screenshot},
      {SDLK_PAUSE, KMOD_NONE, false, HostKey::toggle_pause},
      // A key held down would toggle fullscreen or the clock back and forth.
      {SDLK_F11, KMOD_NONE, true, HostKey::none},
      {SDLK_PAUSE, KMOD_NONE, true, HostKey::none},
      {SDLK_RETURN, KMOD_NONE, false, HostKey::none},
      {SDLK_ESCAPE, KMOD_NONE, false, HostKey::none},
      {SDLK_x, KMOD_NONE, false, HostKey::none},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host::host_key_for(c.key, c.modifiers, c.repeat), c.action) << SDL_GetKeyName(c.key);
  }
}

TEST(WindowKeys, TypedTextGivesPrintableAsciiAndHalfWidthKana) {
  struct Case {
    const char* utf8;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"x", {'x'}},
      {"Q", {'Q'}},
      {" ", {0x20}},
      {"~", {0x7E}},
      {"ab1!", {'a', 'b', '1', '!'}},
      {"\xEF\xBD\xA1", {0xA1}},      // U+FF61, the first half-width kana
      {"\xEF\xBE\x9F", {0xDF}},      // U+FF9F, the last
      {"\xC3\xA9", {}},              // é: no PC-98 key byte
      {"\xE3\x81\x82", {}},          // full-width hiragana: not typed as bytes
      {"\xF0\x9F\x98\x80z", {'z'}},  // a four-byte character, then text
      {"\x7F", {}},                  // DEL is a key-down, not text
      {"\xEF\xBD", {}},              // cut short
      {"\x80y", {'y'}},              // a stray continuation byte
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host::text_input_bytes(c.utf8), c.bytes) << c.utf8;
  }
}

}  // namespace
