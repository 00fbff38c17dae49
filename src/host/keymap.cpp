#include "host/keymap.h"

namespace host {

HostKey host_key_for(SDL_Keycode key, uint16_t modifiers, bool repeat) {
  if (repeat) return HostKey::none;
  switch (key) {
    case SDLK_F11:
      return HostKey::toggle_fullscreen;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return (modifiers & KMOD_ALT) ? HostKey::toggle_fullscreen : HostKey::none;
    case SDLK_F12:
      return HostKey::screenshot;
    case SDLK_PAUSE:
      return HostKey::toggle_pause;
    default:
      return HostKey::none;
  }
}

std::optional<uint8_t> key_byte_for(SDL_Keycode key, uint16_t modifiers) {
  // Alt is the host's (Alt+Enter); the PC-98's GRPH shift types graphic
  // characters that no font of ours draws, so nothing is given for it.
  if (modifiers & KMOD_ALT) return std::nullopt;
  switch (key) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return 0x0D;
    case SDLK_ESCAPE:
      return 0x1B;
    case SDLK_BACKSPACE:
      return 0x08;
    case SDLK_TAB:
      return 0x09;
    case SDLK_DELETE:
      return 0x7F;
    case SDLK_UP:
      return 0x0B;
    case SDLK_DOWN:
      return 0x0A;
    case SDLK_LEFT:
      return 0x08;
    case SDLK_RIGHT:
      return 0x0C;
    default:
      // Printable keys (Space included) arrive as text input; function keys
      // would give escape sequences on the PC-98, and ESC is a quit key, so
      // they give nothing here rather than end playback by surprise.
      return std::nullopt;
  }
}

std::vector<uint8_t> text_input_bytes(const char* utf8) {
  std::vector<uint8_t> out;
  const auto* p = reinterpret_cast<const unsigned char*>(utf8);
  while (*p) {
    const unsigned char lead = *p;
    int length = 1;
    uint32_t code = lead;
    if (lead >= 0xF0) {
      length = 4;
      code = lead & 0x07;
    } else if (lead >= 0xE0) {
      length = 3;
      code = lead & 0x0F;
    } else if (lead >= 0xC0) {
      length = 2;
      code = lead & 0x1F;
    } else if (lead >= 0x80) {
      ++p;  // a stray continuation byte: skip it
      continue;
    }
    int taken = 1;
    for (; taken < length && (p[taken] & 0xC0) == 0x80; ++taken) {
      code = (code << 6) | (p[taken] & 0x3F);
    }
    p += taken;
    if (taken != length) continue;  // cut short
    if (code >= 0x20 && code <= 0x7E) {
      out.push_back(static_cast<uint8_t>(code));
    } else if (code >= 0xFF61 && code <= 0xFF9F) {
      out.push_back(static_cast<uint8_t>(code - 0xFF61 + 0xA1));
    }
  }
  return out;
}

}  // namespace host
