// The console font compiled in from Unifont's Japanese table.
#include <gtest/gtest.h>

#include <string>

#include "host/font.h"

namespace host {
namespace {

std::string hex(const uint8_t* glyph, size_t n) {
  if (!glyph) return "(none)";
  std::string out;
  char buf[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, "%02X", glyph[i]);
    out += buf;
  }
  return out;
}

TEST(Font, SingleByteGlyphs) {
  const struct {
    uint8_t code;
    const char* glyph;  // Unifont's bitmap of the character the PC-98 shows for the byte
  } table[] = {
      {'A', "0000000018242442427E424242420000"},
      {0xB1, "00007F01090A0A080808081010202000"},  // half-width katakana a, U+FF71
      {0x5C, "00000000412214087F087F0808080000"},  // the yen sign, as on the PC-98
  };
  for (const auto& e : table) {
    SCOPED_TRACE(e.code);
    EXPECT_EQ(hex(glyph_single(e.code), 16), e.glyph);
  }
  for (int code : {0x00, 0x0D, 0x1B, 0x1F, 0x7F, 0x80, 0xA0, 0xE0, 0xFF}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(glyph_single(static_cast<uint8_t>(code)), nullptr);
  }
}

TEST(Font, DoubleByteGlyphs) {
  // 0x889F is U+4E9C, a 16x16 glyph in the table.
  EXPECT_EQ(hex(glyph_double(0x889F), 32),
            "00003FFE0220022002201FFC12241224122412241FFC0220022002207FFF0000");
  // 0x81A4 is U+25BD, an 8x16 glyph there; a geometric shape is widened to
  // fill the double cell (each pixel doubled).
  EXPECT_EQ(hex(glyph_double(0x81A4), 32),
            "000000000000000000003FFC300C0C300C3003C003C000000000000000000000");
  // A narrow letter is centred: Greek capital alpha, 0x839F, U+0391.
  EXPECT_EQ(hex(glyph_double(0x839F), 32),
            "00000000000000000180024002400420042007E0042004200420042000000000");
  EXPECT_NE(glyph_double(0x8140), nullptr);  // the full-width space has a (blank) glyph
  EXPECT_NE(glyph_double(0xEAA4), nullptr);  // the last JIS X 0208 kanji
}

TEST(Font, MissingDoubleByteCodes) {
  for (int code : {0x0041, 0x8100, 0x813F, 0x81AD, 0x817F, 0xA0A0, 0xF040, 0xFCFC, 0xFFFF}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(glyph_double(static_cast<uint16_t>(code)), nullptr);
  }
}

}  // namespace
}  // namespace host
