// The text and pause records that `dyrtool encode --text=FILE` adds, read
// from the small line format described in docs/text-records.md.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dyrtool {

constexpr uint8_t MESSAGE_POSITION = 0xFF;  // column or row: the line below the picture
constexpr size_t TEXT_MAX_BYTES = 79;       // and its 0 byte: the 80 the record allows

struct TextEvent {
  enum class Kind : uint8_t { text, pause };
  Kind kind = Kind::text;
  uint32_t after_frame = 1;  // 1-based input frame the record follows
  uint16_t delay_ticks = 0;
  uint8_t column = MESSAGE_POSITION;
  uint8_t row = MESSAGE_POSITION;
  std::vector<uint8_t> sjis;  // without the 0 byte
  int line = 0;               // where it was written, for messages
};

// Parses the whole text; on failure error names the line and the fault.
bool parse_text_records(const std::string& text, std::vector<TextEvent>& out, std::string& error);
bool read_text_records(const std::string& path, std::vector<TextEvent>& out, std::string& error);
// One --text=I:WORDS, as edit takes it too: a text record of WORDS (UTF-8)
// at the message position after frame I.
bool parse_text_words(const std::string& argument, TextEvent& out, std::string& error);

}  // namespace dyrtool
