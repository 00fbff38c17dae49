/*
 * Turns text and pause records written by a user into TextEvents, from a list with one record a
 * line or from a single option word. Both ways convert the text to Shift-JIS first, then refuse
 * control characters and texts over TEXT_MAX_BYTES, because those rules apply to the bytes as
 * stored. Functions return false with a message in error at the first thing they cannot accept.
 */
#include "dyrtool/text_records.h"

#include <charconv>
#include <sstream>

#include "dyr/output.hpp"
#include "dyrtool/api.h"

namespace dyrtool {

namespace {

// A line for each record a pass can have, with room to spare.
constexpr size_t TEXT_LIST_MAX_BYTES = 64 << 10;

// The next space-separated word of line from pos on.
std::string next_word(const std::string& line, size_t& pos) {
  while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
  const size_t start = pos;
  while (pos < line.size() && line[pos] != ' ' && line[pos] != '\t') ++pos;
  // pos stays on the blank that ended the word, or at the end of the line; when nothing is left
  // the word is empty.
  return line.substr(start, pos - start);
}

bool parse_number(const std::string& word, uint32_t max, uint32_t& value) {
  if (word.empty()) return false;
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  // The whole word must be the number: "12x" stops at the x and is refused, as is a number too
  // large for 32 bits. value may have been changed even when this is false.
  return ec == std::errc{} && end == word.data() + word.size() && value <= max;
}

// A column or row: 1..254, 1 being the cell at the picture's top left, or
// "*" for the message position below the picture.
bool parse_place(const std::string& word, uint8_t& place) {
  if (word == "*") {
    place = MESSAGE_POSITION;
    return true;
  }
  uint32_t v = 0;
  // from_chars takes no minus sign for an unsigned value, so only 0 is left to refuse here.
  if (!parse_number(word, 254, v) || v < 1) return false;
  place = static_cast<uint8_t>(v);
  return true;
}

}  // namespace

// "3 50 text 1 * Hello" gives a text after frame 3 with a delay of 50, in column 1, at the message
// row. Events are added to what out already holds, and those of earlier lines stay there when a
// later line fails.
bool parse_text_records(const std::string& text, std::vector<TextEvent>& out, std::string& error) {
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    // Blank and comment lines count too, so that errors name the line an editor shows.
    ++number;
    // getline leaves the carriage return of a CR LF line ending, which would otherwise end up in
    // the last word or the text.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t pos = 0;
    const std::string first = next_word(line, pos);
    if (first.empty() || first[0] == '#') continue;
    const std::string where = "line " + std::to_string(number) + ": ";

    TextEvent ev;
    ev.line = number;
    uint32_t frame = 0, delay = 0;
    if (!parse_number(first, 1u << 20, frame) || frame < 1) {
      error = where + "\"" + first + "\" is not a frame number (1 or more)";
      return false;
    }
    ev.after_frame = frame;
    const std::string delay_word = next_word(line, pos);
    if (!parse_number(delay_word, 65535, delay)) {
      error = where + "\"" + delay_word + "\" is not a delay in ticks (0 to 65535)";
      return false;
    }
    ev.delay_ticks = static_cast<uint16_t>(delay);
    const std::string kind = next_word(line, pos);
    if (kind == "pause") {
      ev.kind = TextEvent::Kind::pause;
      if (!next_word(line, pos).empty()) {
        error = where + "a pause takes nothing after it";
        return false;
      }
    } else if (kind == "text") {
      // The column is read before the row: declarators in one declaration are evaluated in order.
      const std::string column = next_word(line, pos), row = next_word(line, pos);
      if (!parse_place(column, ev.column) || !parse_place(row, ev.row)) {
        error = where + "the column and row are numbers 1 to 254 or *";
        return false;
      }
      // The text is the rest of the line after the one space that follows the row.
      const std::string body = pos < line.size() ? line.substr(pos + 1) : std::string{};
      std::string why;
      if (!utf8_to_sjis(body, ev.sjis, why)) {
        error = where + why;
        return false;
      }
      // Testing single bytes is enough: the second byte of a two-byte Shift-JIS character is 0x40
      // or more and never 0x7F. A tab in the text is refused here too.
      for (uint8_t b : ev.sjis)
        if (b < 0x20 || b == 0x7F) {
          error = where + "the text holds a control character";
          return false;
        }
      // The limit is in bytes, not characters: a kanji takes two.
      if (ev.sjis.size() > TEXT_MAX_BYTES) {
        error = where + "the text takes " + std::to_string(ev.sjis.size()) +
                " bytes in Shift-JIS; a text record holds at most " +
                std::to_string(TEXT_MAX_BYTES);
        return false;
      }
    } else {
      error = where + "expected \"text\" or \"pause\" after the delay, not \"" + kind + "\"";
      return false;
    }
    // Reached only when the whole line was accepted.
    out.push_back(std::move(ev));
  }
  return true;
}

bool read_text_records(const std::string& path, std::vector<TextEvent>& out, std::string& error) {
  std::string all;
  if (!dyr::read_option_file(path, TEXT_LIST_MAX_BYTES, "a list of text records", all, error))
    return false;
  if (!parse_text_records(all, out, error)) {
    error = path + ", " + error;
    return false;
  }
  return true;
}

bool parse_text_words(const std::string& argument, TextEvent& out, std::string& error) {
  // Only the frame and the text are set below; the other fields keep their defaults.
  out = TextEvent{};
  const size_t colon = argument.find(':');
  uint32_t after = 0;
  // Without a colon the range is empty, and the test below refuses the argument.
  const char* end = argument.data() + (colon == std::string::npos ? 0 : colon);
  const auto [stop, ec] = std::from_chars(argument.data(), end, after);
  // The digits must reach the colon exactly: "3:Hello" gives 3, while "3x:Hello", ":Hello" and
  // "0:Hello" are refused.
  if (colon == std::string::npos || colon == 0 || ec != std::errc{} || stop != end || after == 0) {
    error = "--text=" + argument +
            ": give the frame it follows and the text, as 3:\"Hello\" (a file of text and "
            "pause records is --text-file)";
    return false;
  }
  out.after_frame = after;
  // Only the first colon separates: "3:a:b" has the text "a:b".
  const std::string words = argument.substr(colon + 1);
  std::string why;
  if (!utf8_to_sjis(words, out.sjis, why)) {
    error = "--text: " + why;
    return false;
  }
  for (uint8_t b : out.sjis)
    if (b < 0x20 || b == 0x7F) {
      error = "--text: \"" + words +
              "\" holds a control character, which a text record would send to the console as "
              "it is";
      return false;
    }
  if (out.sjis.size() > TEXT_MAX_BYTES) {
    error = "--text: \"" + words + "\" takes " + std::to_string(out.sjis.size()) +
            " bytes in Shift-JIS; a text record holds at most " + std::to_string(TEXT_MAX_BYTES);
    return false;
  }
  return true;
}

}  // namespace dyrtool
