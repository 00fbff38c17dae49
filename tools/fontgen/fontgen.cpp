// Makes the console font table from GNU Unifont's Japanese table.
//
//   dyr_fontgen unifont_jp.hex OUT.cpp
//
// The input has one glyph a line, "XXXX:hex", keyed by Unicode code point:
// 32 hex digits are an 8x16 glyph (one byte a line), 64 a 16x16 one (two
// bytes a line). The output defines host::glyph_single for the one-byte codes
// the PC-98 shows (JIS X 0201: ASCII with the yen sign at 5Ch and the overline
// at 7Eh, and the half-width katakana) and host::glyph_double for every
// double-byte code page 932 code that glibc's iconv converts to a character
// the font has. The glyphs are emitted as string literals, which compile fast.
#include <iconv.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

using Glyph = std::vector<uint8_t>;  // 16 or 32 bytes

bool parse_hex(const std::string& text, std::vector<uint8_t>& out) {
  out.clear();
  if (text.size() % 2 != 0) return false;
  for (size_t i = 0; i < text.size(); i += 2) {
    const auto digit = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      return -1;
    };
    const int hi = digit(text[i]);
    const int lo = digit(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out.push_back(static_cast<uint8_t>(hi << 4 | lo));
  }
  return true;
}

bool read_font(const char* path, std::map<uint32_t, Glyph>& font) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  Glyph g;
  while (std::getline(in, line)) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0) continue;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const uint32_t cp = static_cast<uint32_t>(std::stoul(line.substr(0, colon), nullptr, 16));
    if (!parse_hex(line.substr(colon + 1), g) || (g.size() != 16 && g.size() != 32)) continue;
    font[cp] = g;
  }
  return true;
}

// The Unicode character of one code page 932 code (one or two bytes), or 0.
uint32_t cp932_to_unicode(iconv_t cd, const std::string& bytes) {
  std::string in = bytes;
  char out[8];
  char* in_p = in.data();
  char* out_p = out;
  size_t in_left = in.size();
  size_t out_left = sizeof out;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &in_p, &in_left, &out_p, &out_left) == static_cast<size_t>(-1) || in_left != 0) {
    return 0;
  }
  const size_t n = static_cast<size_t>(out_p - out);
  if (n != 4) return 0;
  uint32_t cp = 0;
  for (size_t i = 0; i < 4; ++i) cp = cp << 8 | static_cast<uint8_t>(out[i]);
  return cp;
}

// A glyph of 16 lines as 32 bytes, two a line. A narrow glyph for a
// double-byte code is widened (box drawing and geometric shapes, whose lines
// must meet their neighbours') or centred (letters).
Glyph wide_glyph(uint32_t cp, const Glyph& g) {
  if (g.size() == 32) return g;
  const bool widen = cp >= 0x2500 && cp <= 0x25FF;
  Glyph w(32, 0);
  for (int y = 0; y < 16; ++y) {
    uint16_t row = 0;
    if (widen) {
      for (int bit = 0; bit < 8; ++bit) {
        if (g[y] & (0x80 >> bit)) row |= static_cast<uint16_t>(0xC000 >> (2 * bit));
      }
    } else {
      row = static_cast<uint16_t>(g[y] << 4);
    }
    w[2 * y] = static_cast<uint8_t>(row >> 8);
    w[2 * y + 1] = static_cast<uint8_t>(row);
  }
  return w;
}

// What goes before item i of an initialiser list broken every `per_line` items.
const char* separator(size_t i, size_t per_line) {
  if (i == 0) return "\n    ";
  return i % per_line ? "," : ",\n    ";
}

void put_literal(std::FILE* f, const Glyph& g) {
  std::fputs("    \"", f);
  for (uint8_t b : g) std::fprintf(f, "\\x%02X", b);
  std::fputs("\"\n", f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: dyr_fontgen unifont_jp.hex OUT.cpp\n");
    return 2;
  }
  std::map<uint32_t, Glyph> font;
  if (!read_font(argv[1], font)) {
    std::fprintf(stderr, "dyr_fontgen: cannot read %s\n", argv[1]);
    return 1;
  }
  iconv_t cd = iconv_open("UTF-32BE", "CP932");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    std::fprintf(stderr, "dyr_fontgen: iconv has no CP932\n");
    return 1;
  }

  // One-byte codes.
  std::array<Glyph, 256> single{};
  for (int c = 0x20; c <= 0xDF; ++c) {
    uint32_t cp = 0;
    if (c <= 0x7E) cp = c == 0x5C ? 0xA5 : c == 0x7E ? 0x203E : static_cast<uint32_t>(c);
    if (c >= 0xA1) cp = 0xFF61 + static_cast<uint32_t>(c - 0xA1);
    const auto it = cp ? font.find(cp) : font.end();
    if (it != font.end() && it->second.size() == 16) single[c] = it->second;
  }

  // Double-byte codes, in ascending order.
  std::vector<uint16_t> codes;
  std::vector<Glyph> glyphs;
  for (int lead = 0x81; lead <= 0xFC; ++lead) {
    if (lead > 0x9F && lead < 0xE0) continue;
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      if (trail == 0x7F) continue;
      const std::string bytes{static_cast<char>(lead), static_cast<char>(trail)};
      const uint32_t cp = cp932_to_unicode(cd, bytes);
      const auto it = cp ? font.find(cp) : font.end();
      if (it == font.end()) continue;
      codes.push_back(static_cast<uint16_t>(lead << 8 | trail));
      glyphs.push_back(wide_glyph(cp, it->second));
    }
  }
  iconv_close(cd);

  std::FILE* f = std::fopen(argv[2], "w");
  if (!f) {
    std::fprintf(stderr, "dyr_fontgen: cannot write %s\n", argv[2]);
    return 1;
  }
  std::fputs(
      "// Generated by dyr_fontgen from GNU Unifont's Japanese table. Do not edit.\n"
      "#include <algorithm>\n#include <iterator>\n\n#include \"host/font.h\"\n\n"
      "namespace host {\nnamespace {\n\n",
      f);
  std::fputs("const bool SINGLE_PRESENT[256] = {", f);
  for (int c = 0; c < 256; ++c) std::fprintf(f, "%s%d", separator(c, 32), !single[c].empty());
  std::fputs("};\n\n", f);
  std::fputs("const unsigned char SINGLE_GLYPHS[256 * 16 + 1] =\n", f);
  for (int c = 0; c < 256; ++c) put_literal(f, single[c].empty() ? Glyph(16, 0) : single[c]);
  std::fputs("    ;\n\n", f);
  std::fprintf(f, "const uint16_t DOUBLE_CODES[%zu] = {", codes.size());
  for (size_t i = 0; i < codes.size(); ++i) std::fprintf(f, "%s0x%04X", separator(i, 12), codes[i]);
  std::fputs("};\n\n", f);
  std::fprintf(f, "const unsigned char DOUBLE_GLYPHS[%zu * 32 + 1] =\n", codes.size());
  for (const Glyph& g : glyphs) put_literal(f, g);
  std::fputs("    ;\n\n}  // namespace\n\n", f);
  std::fputs(
      "const uint8_t* glyph_single(uint8_t code) {\n"
      "  return SINGLE_PRESENT[code] ? SINGLE_GLYPHS + code * 16 : nullptr;\n}\n\n"
      "const uint8_t* glyph_double(uint16_t sjis) {\n"
      "  const uint16_t* end = std::end(DOUBLE_CODES);\n"
      "  const uint16_t* it = std::lower_bound(std::begin(DOUBLE_CODES), end, sjis);\n"
      "  if (it == end || *it != sjis) return nullptr;\n"
      "  return DOUBLE_GLYPHS + (it - std::begin(DOUBLE_CODES)) * 32;\n}\n\n"
      "}  // namespace host\n",
      f);
  if (std::fclose(f) != 0) {
    std::fprintf(stderr, "dyr_fontgen: cannot write %s\n", argv[2]);
    return 1;
  }
  std::fprintf(stderr, "dyr_fontgen: %d one-byte and %zu double-byte glyphs\n",
               static_cast<int>(std::count_if(single.begin(), single.end(),
                                              [](const Glyph& g) { return !g.empty(); })),
               codes.size());
  return 0;
}
