#include <gtest/gtest.h>

#include "host/printable.h"

namespace {

TEST(Printable, ControlsAreEscapedAndTextIsKept) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"plain.DYR: 3 frames\n", "plain.DYR: 3 frames\n"},
      {"\x1b]52;c;aGk=\a.DYR", "\\x1B]52;c;aGk=\\x07.DYR"},
      {"tab\there\rcr", "tab\\x09here\\x0Dcr"},
      {"del\x7f", "del\\x7F"},
      {"\xe5\xa4\x95\xe7\x84\xbc\xe3\x81\x91.DYR", "\xe5\xa4\x95\xe7\x84\xbc\xe3\x81\x91.DYR"},
      {"\xc3\xa9t\xc3\xa9 \xf0\x9f\x8e\x9e", "\xc3\xa9t\xc3\xa9 \xf0\x9f\x8e\x9e"},
      // A C1 control (CSI) in UTF-8, and in one byte.
      {"a\xc2\x9b[31m", "a\\xC2\\x9B[31m"},
      {"a\x9b[31m", "a\\x9B[31m"},
      // Not UTF-8: overlong, a surrogate, cut short, a stray byte.
      {"\xc0\xaf\xe0\x80\xaf", "\\xC0\\xAF\\xE0\\x80\\xAF"},
      {"\xed\xa0\x80", "\\xED\\xA0\\x80"},
      {"end\xe5\xa4", "end\\xE5\\xA4"},
      {"\xff", "\\xFF"},
  };
  for (const auto& c : cases) EXPECT_EQ(host::printable(c.in), c.out) << c.in;
  EXPECT_EQ(host::printable(std::string("nul\0byte", 8)), "nul\\x00byte");
}

}  // namespace
