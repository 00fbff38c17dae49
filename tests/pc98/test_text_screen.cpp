// The text screen: what the console byte stream does to the cells and the cursor.
#include <gtest/gtest.h>

#include <string>

#include "pc98/text_screen.h"

namespace pc98 {
namespace {

void put(TextScreen& screen, const std::string& bytes) {
  screen.write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// A row as the bytes that would draw it: single cells as their byte (blank
// as a space), a double-byte character as its two bytes; trailing blanks cut.
std::string row_text(const TextSnapshot& s, int row) {
  std::string out;
  for (const TextCell& c : s.cells[row]) {
    if (c.part == CellPart::left) {
      out += static_cast<char>(c.code >> 8);
      out += static_cast<char>(c.code & 0xFF);
    } else if (c.part == CellPart::single) {
      out += c.code ? static_cast<char>(c.code) : ' ';
    }
  }
  return out.erase(out.find_last_not_of(' ') + 1);
}

struct Case {
  const char* name;
  std::string input;
  int row, column;   // cursor afterwards, 0-based
  int check_row;     // the row whose text is checked
  std::string text;  // its text
};

const Case CASES[] = {
    {"position", "\033[3;11Hab", 2, 12, 2, std::string(10, ' ') + "ab"},
    {"position_f", "\033[5;7fz", 4, 7, 4, "      z"},
    {"home", "xx\033[Hy", 0, 1, 0, "yx"},
    {"zero_is_one", "\033[0;0Hq", 0, 1, 0, "q"},
    {"clamped_outside", "\033[99;200Hq", 24, 79, 24, std::string(79, ' ') + "q"},
    {"erase_0K", "abcdef\033[1;3H\033[0K", 0, 2, 0, "ab"},
    {"erase_K", "abcdef\033[1;3H\033[K", 0, 2, 0, "ab"},
    {"erase_2K", "abcdef\033[1;3H\033[2K", 0, 2, 0, ""},
    {"left_2D", "abcd\033[2DX", 0, 3, 0, "abXd"},
    {"left_clamped", "a\033[5DX", 0, 1, 0, "X"},
    {"up_down_right", "\033[5;5H\033[2A\033[3C\033[1BZ", 3, 8, 3, "       Z"},
    {"clear_2J_homes", "abc\033[3;3Hx\033[2J", 0, 0, 0, ""},
    {"cr_lf", "ab\r\ncd", 1, 2, 1, "cd"},
    {"lf_starts_line", "ab\ncd", 1, 2, 1, "cd"},
    {"backspace", "abc\b\bX", 0, 2, 0, "aXc"},
    {"katakana", "\xB1\xB2", 0, 2, 0, "\xB1\xB2"},
    {"double_byte",
     "a\x88\x9F"
     "b",
     0, 4, 0,
     "a\x88\x9F"
     "b"},
    {"double_byte_wraps", "\033[1;80H\x88\x9F", 1, 2, 1, "\x88\x9F"},
    {"wrap_at_80", std::string(80, 'a') + "b", 1, 1, 1, "b"},
    {"full_line_keeps_cursor", std::string(80, 'a'), 0, 79, 0, std::string(80, 'a')},
    // Unknown sequences and control codes vanish whole; ESC ] is a two-byte
    // escape, so what follows it is text.
    {"dropped",
     "a\033[5zb\033Xc\x07"
     "d\033[?1049he\033]52;x\x07"
     "f\x7F\x01\tg",
     0, 11, 0, "abcde52;xfg"},
    {"broken_lead", "\x81 \x81\033[1;5Hx", 0, 5, 0, "    x"},
    {"stray_bytes", "\x80\xA0\xFD\xFE\xFFok", 0, 2, 0, "ok"},
};

class TextScreenSequences : public testing::TestWithParam<Case> {};

TEST_P(TextScreenSequences, CellsAndCursor) {
  const Case& c = GetParam();
  TextScreen screen;
  put(screen, c.input);
  const TextSnapshot s = screen.snapshot();
  EXPECT_EQ(s.cursor_row, c.row);
  EXPECT_EQ(s.cursor_column, c.column);
  EXPECT_EQ(row_text(s, c.check_row), c.text);

  // The same bytes one write each: a character or sequence split between two
  // writes must come out the same.
  TextScreen bytewise;
  for (char b : c.input) put(bytewise, std::string(1, b));
  const TextSnapshot t = bytewise.snapshot();
  EXPECT_EQ(t.cells, s.cells);
  EXPECT_EQ(t.cursor_row, s.cursor_row);
  EXPECT_EQ(t.cursor_column, s.cursor_column);
}

INSTANTIATE_TEST_SUITE_P(All, TextScreenSequences, testing::ValuesIn(CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TextScreen, DoubleByteCharacterHasTwoLinkedCells) {
  TextScreen screen;
  put(screen, "\x88\x9F");
  const TextSnapshot s = screen.snapshot();
  EXPECT_EQ(s.cells[0][0], (TextCell{0x889F, CellPart::left, TextAttr{}}));
  EXPECT_EQ(s.cells[0][1], (TextCell{0x889F, CellPart::right, TextAttr{}}));

  // Overwriting one half blanks the other, so no half character is left.
  put(screen, "\033[1;2Hx");
  const TextSnapshot t = screen.snapshot();
  EXPECT_EQ(t.cells[0][0], TextCell{});
  EXPECT_EQ(t.cells[0][1].code, 'x');
  put(screen, "\033[1;1H\x88\x9F\033[1;2H\033[K");
  EXPECT_EQ(screen.snapshot().cells[0][0], TextCell{});
}

TEST(TextScreen, ColoursFollowThePc98Order) {
  // ANSI 31 red, 32 green, 34 blue ... as PC-98 colours: bit 0 blue, bit 1 red, bit 2 green.
  const struct {
    int sgr;
    uint8_t colour;
  } table[] = {{30, 0}, {31, 2}, {32, 4}, {33, 6}, {34, 1}, {35, 3}, {36, 5}, {37, 7}};
  for (const auto& e : table) {
    SCOPED_TRACE(e.sgr);
    TextScreen screen;
    put(screen, "\033[" + std::to_string(e.sgr) + "mx");
    EXPECT_EQ(screen.snapshot().cells[0][0].attr, (TextAttr{e.colour, false}));
  }
  TextScreen screen;
  put(screen, "\033[7;32ma\033[0mb\033[34mc\033[md");
  const TextSnapshot s = screen.snapshot();
  EXPECT_EQ(s.cells[0][0].attr, (TextAttr{4, true}));
  EXPECT_EQ(s.cells[0][1].attr, TextAttr{});
  EXPECT_EQ(s.cells[0][2].attr, (TextAttr{1, false}));
  EXPECT_EQ(s.cells[0][3].attr, TextAttr{});
}

TEST(TextScreen, CursorVisibilityAndMode1v) {
  TextScreen screen;
  EXPECT_TRUE(screen.snapshot().cursor_visible);
  EXPECT_FALSE(screen.snapshot().mode_1v);
  put(screen, "\033[>5h\033[1v");
  EXPECT_FALSE(screen.snapshot().cursor_visible);
  EXPECT_TRUE(screen.snapshot().mode_1v);
  put(screen, "\033[>1h\033[>5l\033[0v");  // >1h is another mode: no effect on the cursor
  EXPECT_TRUE(screen.snapshot().cursor_visible);
  EXPECT_FALSE(screen.snapshot().mode_1v);
  EXPECT_EQ(row_text(screen.snapshot(), 0), "");
}

TEST(TextScreen, ScrollsAtTheBottom) {
  TextScreen screen;
  put(screen, "top\033[25;1Hlast\nnew");
  TextSnapshot s = screen.snapshot();
  EXPECT_EQ(row_text(s, 0), "");  // "top" scrolled away
  EXPECT_EQ(row_text(s, 23), "last");
  EXPECT_EQ(row_text(s, 24), "new");
  EXPECT_EQ(s.cursor_row, 24);

  // Wrapping at the end of the last row scrolls too.
  put(screen, "\033[25;1H" + std::string(81, 'w'));
  s = screen.snapshot();
  EXPECT_EQ(row_text(s, 23), std::string(80, 'w'));
  EXPECT_EQ(row_text(s, 24), "w");
}

// The pause prompt "\x81\xA4" then ESC[2D ESC[0K leaves the screen as it was,
// wherever the text before it ended.
TEST(TextScreen, PausePromptVanishes) {
  for (int length : {0, 10, 77, 78}) {
    SCOPED_TRACE(length);
    TextScreen screen;
    put(screen, "\033[24;1H\033[0K" + std::string(length, 't'));
    const TextSnapshot before = screen.snapshot();
    put(screen, "\x81\xA4");
    const TextSnapshot shown = screen.snapshot();
    EXPECT_EQ(shown.cells[23][length], (TextCell{0x81A4, CellPart::left, TextAttr{}}));
    EXPECT_EQ(shown.cells[23][length + 1], (TextCell{0x81A4, CellPart::right, TextAttr{}}));
    put(screen, "\033[2D\033[0K");
    const TextSnapshot after = screen.snapshot();
    EXPECT_EQ(after.cells, before.cells);
    EXPECT_EQ(after.cursor_row, before.cursor_row);
    EXPECT_EQ(after.cursor_column, before.cursor_column);
  }
}

TEST(TextScreen, ClearResetsEverything) {
  TextScreen screen;
  put(screen, "abc\033[31m\033[>5h\033[1v\x88");
  screen.clear();
  put(screen, "x");
  const TextSnapshot s = screen.snapshot();
  EXPECT_EQ(row_text(s, 0), "x");  // the held lead byte is gone too
  EXPECT_EQ(s.cells[0][0].attr, TextAttr{});
  EXPECT_TRUE(s.cursor_visible);
  EXPECT_FALSE(s.mode_1v);
}

}  // namespace
}  // namespace pc98
