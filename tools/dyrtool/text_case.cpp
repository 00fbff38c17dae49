/*
 * Compares and converts text one byte at a time through tolower.
 */
#include "dyrtool/text_case.h"

#include <cctype>

namespace dyrtool {

namespace {

char lower_char(char c) {
  // tolower is defined for unsigned char values and EOF only; a plain char may be negative.
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

}  // namespace

std::string lower(std::string s) {
  for (char& c : s) c = lower_char(c);
  return s;
}

bool ends_with_any_case(std::string_view name, std::string_view suffix) {
  // Keeps the subtraction below from wrapping.
  if (name.size() < suffix.size()) return false;
  const std::string_view tail = name.substr(name.size() - suffix.size());
  for (size_t i = 0; i < suffix.size(); ++i)
    if (lower_char(tail[i]) != suffix[i]) return false;
  return true;
}

}  // namespace dyrtool
