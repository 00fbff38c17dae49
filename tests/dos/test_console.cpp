// The DOS console: the text screen gets every byte; standard output gets them
// exactly (raw), translated for a UTF-8 terminal with nothing hostile let
// through (terminal), or not at all.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>

#include "dos/dos.h"
#include "pc98/keyboard.h"
#include "pc98/text_screen.h"
#include "support/playback.h"

namespace dos {
namespace {

// Standard output, redirected to a temporary file while it lives.
class StdoutCapture {
 public:
  StdoutCapture() {
    std::fflush(stdout);
    file_ = std::tmpfile();
    saved_ = ::dup(STDOUT_FILENO);
    ::dup2(::fileno(file_), STDOUT_FILENO);
  }
  ~StdoutCapture() { finish(); }
  std::string finish() {
    if (file_) {
      std::fflush(stdout);
      ::dup2(saved_, STDOUT_FILENO);
      ::close(saved_);
      std::rewind(file_);
      int c;
      while ((c = std::fgetc(file_)) != EOF) text_ += static_cast<char>(c);
      std::fclose(file_);
      file_ = nullptr;
    }
    return text_;
  }

 private:
  std::FILE* file_ = nullptr;
  int saved_ = -1;
  std::string text_;
};

class ConsoleTest : public testing::Test {
 protected:
  void SetUp() override { dyrtest::power_on(pc98::Config{}); }
  void TearDown() override { dyrtest::power_off(); }

  // What standard output gets for these writes, one console_write each.
  static std::string out_for(std::initializer_list<std::string> writes) {
    StdoutCapture capture;
    for (const std::string& w : writes) console_write(dyrtest::dos(), w.data(), w.size());
    return capture.finish();
  }
};

// Whether every byte of out is something the console itself wrote: valid
// UTF-8 text without control characters (C0 but CR, LF, BS; DEL; C1), and
// ESC only at the start of one of the few sequences it produces, none of
// which leaves the current line.
::testing::AssertionResult safe_for_terminal(const std::string& out) {
  static const std::string ALLOWED_FINALS = "CDKm";
  for (size_t i = 0; i < out.size();) {
    const auto b = static_cast<uint8_t>(out[i]);
    if (b == 0x1B) {
      size_t j = i + 1;
      if (j >= out.size() || out[j] != '[') return testing::AssertionFailure() << "ESC at " << i;
      ++j;
      while (j < out.size() && (std::isdigit(static_cast<uint8_t>(out[j])) || out[j] == ';')) ++j;
      if (j >= out.size()) return testing::AssertionFailure() << "unfinished sequence at " << i;
      if (ALLOWED_FINALS.find(out[j]) == std::string::npos) {
        return testing::AssertionFailure() << "sequence at " << i;
      }
      i = j + 1;
      continue;
    }
    uint32_t cp = b;
    size_t len = 1;
    if (b >= 0xF0 && b < 0xF5)
      cp = b & 0x07u, len = 4;
    else if (b >= 0xE0)
      cp = b & 0x0Fu, len = 3;
    else if (b >= 0xC2 && b < 0xE0)
      cp = b & 0x1Fu, len = 2;
    else if (b >= 0x80)
      return testing::AssertionFailure() << "bad UTF-8 lead at " << i;
    if (i + len > out.size()) return testing::AssertionFailure() << "cut UTF-8 at " << i;
    for (size_t k = 1; k < len; ++k) {
      const auto c = static_cast<uint8_t>(out[i + k]);
      if ((c & 0xC0) != 0x80) return testing::AssertionFailure() << "bad UTF-8 at " << i;
      cp = cp << 6 | (c & 0x3Fu);
    }
    const bool control =
        (cp < 0x20 && cp != '\r' && cp != '\n' && cp != '\b') || (cp >= 0x7F && cp <= 0x9F);
    if (control)
      return testing::AssertionFailure() << "control U+" << std::hex << cp << " at " << i;
    i += len;
  }
  return testing::AssertionSuccess();
}

TEST_F(ConsoleTest, RawIsByteExact) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const std::string text = "line\n\033[3;11H\033[0K\x81\xA4\033[2D\033[0K\n";
  EXPECT_EQ(out_for({all, text}), all + text);  // line feeds stay line feeds
}

TEST_F(ConsoleTest, EveryModeFeedsTheTextScreen) {
  for (ConsoleMode mode : {ConsoleMode::raw, ConsoleMode::terminal, ConsoleMode::off}) {
    SCOPED_TRACE(static_cast<int>(mode));
    dyrtest::power_on(pc98::Config{});
    console_set_mode(dyrtest::dos(), mode);
    const std::string out = out_for({"\033[2;3Hok"});
    if (mode == ConsoleMode::off) {
      EXPECT_EQ(out, "");
    }
    const pc98::TextSnapshot s = dyrtest::pb().machine.text().snapshot();
    EXPECT_EQ(s.cells[1][2].code, 'o');
    EXPECT_EQ(s.cells[1][3].code, 'k');
  }
}

struct Translation {
  const char* name;
  std::vector<std::string> writes;
  std::string out;
};

const Translation TRANSLATIONS[] = {
    // What the player writes.
    // Line by line: a position starts a new line when the current one holds
    // text, and nothing moves the cursor to another line.
    {"position_and_erase", {"\033[3;11H\033[0K"}, "\033[K"},
    {"text_at_positions", {"\033[24;11Hone", "\033[3;5Htwo", "\033[3;9H"}, "one\ntwo\n"},
    {"line_feed_then_position", {"a\n", "\033[5;1Hb"}, "a\nb"},
    {"cursor_left", {"\033[2D"}, "\033[2D"},
    {"hide_show", {"\033[>5h", "\033[>5l"}, ""},
    {"mode_1v_0v", {"\033[1v", "\033[0v"}, ""},
    {"pause_prompt", {"\x81\xA4", "\033[2D\033[0K"}, "\xE2\x96\xBD\033[2D\033[K"},
    {"kanji_and_katakana", {"\x88\x9F\xB1"}, "\xE4\xBA\x9C\xEF\xBD\xB1"},
    {"text_lines", {"ab\r\ncd\nx\by"}, "ab\r\ncd\nx\by"},
    // The common sequences.
    {"no_clear", {"\033[2J\033[J"}, ""},
    {"colours", {"\033[31mr\033[7;34mb\033[0m"}, "\033[31mr\033[7m\033[34mb\033[0m"},
    {"only_right", {"\033[A\033[3B\033[2C"}, "\033[2C"},
    // Split between writes.
    {"split_double_byte", {"\x88", "\x9F"}, "\xE4\xBA\x9C"},
    {"split_sequence", {"\033", "[2", "D"}, "\033[2D"},
    // Hostile or broken input: nothing passes but plain text.
    {"osc52_clipboard",
     {"\033]52;c;SGVsbG8=\x07"
      "ok"},
     "52;c;SGVsbG8=ok"},
    {"utf8_c1_bytes",
     {"\xC2\x9D"
      "1"},
     "\xEF\xBE\x82\xEF\xBF\xBD"
     "1"},
    {"bell_tab_del",
     {"a\x07\t\x7F"
      "b"},
     "ab"},
    {"lone_esc", {"a\033", "b"}, "a"},
    {"unknown_csi",
     {"\033[6n\033[?1049h\033[5;5r\033[>1h\033[38;5;1m"
      "x"},
     "x"},
    {"csi_with_controls",
     {"\033[3\x07"
      "1mz"},
     "1mz"},
    {"bad_shift_jis", {"\x81 \x80\xFF\xA0"}, "\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"unassigned_double", {"\x81\xAD"}, "\xEF\xBF\xBD"},
};

class ConsoleTerminal : public ConsoleTest, public testing::WithParamInterface<Translation> {};

TEST_P(ConsoleTerminal, Translates) {
  const Translation& t = GetParam();
  console_set_mode(dyrtest::dos(), ConsoleMode::terminal);
  StdoutCapture capture;
  for (const std::string& w : t.writes) console_write(dyrtest::dos(), w.data(), w.size());
  const std::string out = capture.finish();
  EXPECT_EQ(out, t.out);
  EXPECT_TRUE(safe_for_terminal(out));
}

INSTANTIATE_TEST_SUITE_P(All, ConsoleTerminal, testing::ValuesIn(TRANSLATIONS),
                         [](const auto& info) { return std::string(info.param.name); });

// Random bytes, in random pieces, never make the terminal mode write anything
// but text and its own sequences.
TEST_F(ConsoleTest, TerminalModeIsSafeForAnyBytes) {
  console_set_mode(dyrtest::dos(), ConsoleMode::terminal);
  std::mt19937 rng(12345);
  StdoutCapture capture;
  for (int i = 0; i < 2000; ++i) {
    std::string piece(rng() % 16, '\0');
    for (char& c : piece) {
      // Weighted towards the bytes that start something.
      const uint32_t r = rng() % 8;
      c = static_cast<char>(r == 0 ? 0x1B : r == 1 ? '[' : r == 2 ? 0x81 + rng() % 0x1F : rng());
    }
    console_write(dyrtest::dos(), piece.data(), piece.size());
  }
  EXPECT_TRUE(safe_for_terminal(capture.finish()));
}

// An early exit must not leave the user's terminal with coloured text or
// the prompt glued to the last line: the last flush resets the colours and
// ends the line, once.
TEST_F(ConsoleTest, TerminalFlushResetsColoursAndEndsTheLine) {
  console_set_mode(dyrtest::dos(), ConsoleMode::terminal);
  StdoutCapture capture;
  console_write(dyrtest::dos(), "\033[>5h\033[32mx");
  console_flush(dyrtest::dos());
  console_flush(dyrtest::dos());
  EXPECT_EQ(capture.finish(), "\033[32mx\033[0m\n");

  StdoutCapture ended;
  console_write(dyrtest::dos(), "\033[32mx\033[0m\n");
  console_flush(dyrtest::dos());
  EXPECT_EQ(ended.finish(), "\033[32mx\033[0m\n");
}

TEST_F(ConsoleTest, SuppressionAndOff) {
  std::atomic<uint8_t> playing{0};
  console_suppress_stdout_when(dyrtest::dos(), &playing);
  EXPECT_EQ(out_for({"a"}), "a");
  playing = 1;
  EXPECT_EQ(out_for({"b"}), "");
  playing = 0;
  console_set_stdout_suppressed(dyrtest::dos(), true);
  EXPECT_EQ(out_for({"c"}), "");
  console_set_stdout_suppressed(dyrtest::dos(), false);
  console_set_mode(dyrtest::dos(), ConsoleMode::off);
  EXPECT_EQ(out_for({"d"}), "");
  // The text screen got all four.
  const pc98::TextSnapshot s = dyrtest::pb().machine.text().snapshot();
  EXPECT_EQ(s.cells[0][0].code, 'a');
  EXPECT_EQ(s.cells[0][3].code, 'd');
}

TEST_F(ConsoleTest, PrintfFormatsThenWrites) {
  StdoutCapture capture;
  console_printf(dyrtest::dos(), "\033[%d;%dH", 24, 11);
  const std::string long_text(1000, 'x');
  console_printf(dyrtest::dos(), "%s|%c", long_text.c_str(), 'e');
  console_write(dyrtest::dos(), "end");
  EXPECT_EQ(capture.finish(), "\033[24;11H" + long_text + "|eend");
}

TEST_F(ConsoleTest, KeysComeFromTheKeyboard) {
  dyrtest::pb().machine.keyboard().push('z');
  EXPECT_TRUE(console_key_waiting(dyrtest::dos()));
  EXPECT_TRUE(console_key_waiting(dyrtest::dos()));
  EXPECT_EQ(console_read_key(dyrtest::dos()), 'z');
  EXPECT_FALSE(console_key_waiting(dyrtest::dos()));
  EXPECT_EQ(console_read_key(dyrtest::dos()), 0x1B);  // no source left
}

}  // namespace
}  // namespace dos
