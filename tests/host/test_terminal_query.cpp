// The terminal's replies to the queries, among keys typed meanwhile.
#include <gtest/gtest.h>

#include <string>

#include "host/terminal_query.h"

namespace {

// Checks what the parser recognises in a terminal's byte stream and what it leaves over, then the
// query text that asks for those replies. Literal streams go through parse, and each test compares
// the flags, version and size limit with the leftover bytes that other turns into a string. No
// real terminal is involved, so a row can hold a refused, silent or cut-short terminal.
host::TerminalAnswers parse(const std::string& s) {
  return host::parse_terminal_answers(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

std::string other(const host::TerminalAnswers& a) {
  return std::string(a.other.begin(), a.other.end());
}

// In these rows answered follows the reply ending in c, and kitty needs OK after the image number.
// A size reply gives a limit when its second number is 0, as in 2;0;1000;1000, and none when it is
// 3.
TEST(TerminalAnswers, RepliesOfEachTerminal) {
  const struct {
    const char* name;
    std::string replies;
    bool answered, sixel, kitty;
    std::string version;
    std::optional<host::PixelSize> limit;
  } cases[] = {
      {"xterm vt340", "\033[?2;0;1000;1000S\033P>|XTerm(379)\033\\\033[?63;1;2;4;6;9;15;16;22;28c",
       true, true, false, "XTerm(379)", host::PixelSize{1000, 1000}},
      {"kitty", "\033_Gi=31;OK\033\\\033P>|kitty(0.26.5)\033\\\033[?62;c", true, false, true,
       "kitty(0.26.5)", std::nullopt},
      {"kitty refusing", "\033_Gi=31;ENOTSUPPORTED:no\033\\\033[?62;c", true, false, false, "",
       std::nullopt},
      {"plain vt100", "\033[?1;2c", true, false, false, "", std::nullopt},
      // Attribute 4 only as an attribute, not as the class of device.
      {"class 4", "\033[?4;1c", true, false, false, "", std::nullopt},
      {"graphics size refused", "\033[?2;3;0S\033[?64;4c", true, true, false, "", std::nullopt},
      {"BEL-ended version", "\033P>|foot(1.13)\a\033[?62;4c", true, true, false, "foot(1.13)",
       std::nullopt},
      {"silent", "", false, false, false, "", std::nullopt},
  };
  for (const auto& c : cases) {
    const host::TerminalAnswers a = parse(c.replies);
    EXPECT_EQ(a.answered, c.answered) << c.name;
    EXPECT_EQ(a.sixel, c.sixel) << c.name;
    EXPECT_EQ(a.kitty, c.kitty) << c.name;
    EXPECT_EQ(a.version, c.version) << c.name;
    EXPECT_EQ(a.sixel_limit, c.limit) << c.name;
    // Even a refused reply must be consumed whole, or its bytes would reach the player as typed
    // keys.
    EXPECT_EQ(other(a), "") << c.name;
  }
}

// Keys typed while the replies came stay in order for the player; a reply
// cut short is no reply; a version that holds controls is made printable.
TEST(TerminalAnswers, KeysAndOddRepliesAreKept) {
  const host::TerminalAnswers a = parse("q\033[Ax\033[?62;4cz");
  EXPECT_TRUE(a.answered && a.sixel);
  EXPECT_EQ(other(a), "q\033[Axz");
  const host::TerminalAnswers cut = parse("\033[?62;4");
  EXPECT_FALSE(cut.answered);
  EXPECT_EQ(other(cut), "\033[?62;4");
  // The Esc inside the version has no backslash after it, so the string runs on to the BEL, and
  // the Esc comes out as the four characters \x1B.
  EXPECT_EQ(parse("\033P>|x\033]52;c;a\a").version, "x\\x1B]52;c;a");
}

TEST(TerminalAnswers, TheDeviceAttributesAreAskedLast) {
  for (const bool graphics : {true, false}) {
    for (const bool kitty : {true, false}) {
      const std::string q = host::terminal_queries(graphics, kitty);
      // The query is three bytes long, so a last match at size - 3 means that nothing follows it.
      EXPECT_EQ(q.rfind("\033[c"), q.size() - 3) << graphics;
      EXPECT_EQ(q.find("\033_G") != std::string::npos, graphics && kitty);
      EXPECT_EQ(q.find("\033[>0q") != std::string::npos, graphics);
      EXPECT_NE(q.find("\033[?2;1;0S"), std::string::npos);
    }
  }
}

}  // namespace
