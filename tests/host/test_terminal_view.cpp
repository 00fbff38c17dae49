// The terminal presenter's pure parts: keys read from a terminal's byte
// stream, and where the picture goes among the terminal's cells.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/terminal_keys.h"
#include "host/terminal_view.h"

namespace host {
namespace {

std::vector<uint8_t> keys_for(const std::vector<std::string>& reads, bool time_out = false) {
  TerminalKeyDecoder decoder;
  std::vector<uint8_t> keys;
  for (const std::string& r : reads) {
    decoder.feed(reinterpret_cast<const uint8_t*>(r.data()), r.size(), keys);
  }
  if (time_out) decoder.timed_out(keys);
  return keys;
}

struct KeyCase {
  const char* name;
  std::vector<std::string> reads;
  bool time_out;
  std::vector<uint8_t> keys;
};

const KeyCase KEY_CASES[] = {
    {"letters_digits_space", {"qQ7 "}, false, {'q', 'Q', '7', ' '}},
    {"return_cr_and_lf", {"\r\n"}, false, {0x0D, 0x0D}},
    {"backspace_tab", {"\x7f\b\t"}, false, {0x08, 0x08, 0x09}},
    {"arrows_csi", {"\033[A\033[B\033[C\033[D"}, false, {0x0B, 0x0A, 0x0C, 0x08}},
    {"arrows_ss3", {"\033OA\033OD"}, false, {0x0B, 0x08}},
    {"arrow_with_ctrl", {"\033[1;5A"}, false, {0x0B}},
    {"delete", {"\033[3~"}, false, {0x7F}},
    // A sequence split between reads is still one key, not Esc and text.
    {"arrow_split", {"\033", "[", "A"}, false, {0x0B}},
    // A lone Esc waits for the time-out, then quits like the window's Esc.
    {"lone_esc_waits", {"\033"}, false, {}},
    {"lone_esc_times_out", {"\033"}, true, {0x1B}},
    {"esc_esc", {"\033\033"}, true, {0x1B, 0x1B}},
    {"alt_key_gives_nothing", {"\033x"}, false, {}},
    {"function_keys_give_nothing", {"\033[15~\033OP"}, false, {}},
    {"terminal_reply_dropped", {"\033_Gi=1;OK\033\\", "a"}, false, {'a'}},
    {"osc_reply_dropped", {"\033]11;rgb:0/0/0\x07", "b"}, false, {'b'}},
    {"controls_dropped", {"\x01\x07\x1a"}, false, {}},
    {"katakana", {"\xEF\xBD\xB1"}, false, {0xB1}},
    {"katakana_split", {"\xEF", "\xBD\xB1"}, false, {0xB1}},
    {"other_utf8_dropped", {"\xC3\xA9z"}, false, {'z'}},
    {"cut_utf8_then_ascii", {"\xEF\xBDq"}, false, {'q'}},
    {"unfinished_csi_dropped", {"\033[1;"}, true, {}},
};

class TerminalKeys : public testing::TestWithParam<KeyCase> {};

TEST_P(TerminalKeys, Decode) {
  const KeyCase& c = GetParam();
  EXPECT_EQ(keys_for(c.reads, c.time_out), c.keys);
}

INSTANTIATE_TEST_SUITE_P(All, TerminalKeys, testing::ValuesIn(KEY_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TerminalKeys, WaitingOnlyForAnUnfinishedSequence) {
  TerminalKeyDecoder d;
  std::vector<uint8_t> keys;
  const uint8_t esc = 0x1B, bracket = '[', a = 'A';
  EXPECT_FALSE(d.waiting());
  d.feed(&esc, 1, keys);
  EXPECT_TRUE(d.waiting());
  d.feed(&bracket, 1, keys);
  EXPECT_TRUE(d.waiting());
  d.feed(&a, 1, keys);
  EXPECT_FALSE(d.waiting());
}

struct FitCase {
  CellSize area;
  int cell_width, cell_height;
  Aspect aspect;
  CellRect expected;
};

// Symbols count cells as 1 x 2 pixels of the picture; pixel forms use the
// terminal's cell size.
const FitCase FIT_CASES[] = {
    {{80, 25}, 1, 2, Aspect::square, {0, 0, 80, 25}},      // the PC-98's own text grid
    {{200, 60}, 1, 2, Aspect::square, {4, 0, 192, 60}},    // too wide: centred
    {{80, 60}, 1, 2, Aspect::square, {0, 17, 80, 25}},     // too tall: centred
    {{80, 30}, 1, 2, Aspect::four_three, {0, 0, 80, 30}},  // 640 x 480
    {{64, 20}, 10, 20, Aspect::square, {0, 0, 64, 20}},    // 640 x 400 pixels
    {{100, 40}, 8, 16, Aspect::square, {0, 4, 100, 31}},   // 800 x 496
    {{1, 1}, 1, 2, Aspect::square, {0, 0, 1, 1}},          // never empty
};

TEST(TerminalFit, LargestOfThePicturesShapeCentred) {
  for (const FitCase& c : FIT_CASES) {
    SCOPED_TRACE(std::to_string(c.area.columns) + "x" + std::to_string(c.area.rows));
    EXPECT_EQ(fit_picture(c.area, c.cell_width, c.cell_height, c.aspect), c.expected);
  }
}

}  // namespace
}  // namespace host
