/*
 * Builds JSON text by appending to one string. A single flag, need_comma_, replaces a stack of
 * open levels: each item calls separate, which writes the comma if one is due, while an opening
 * bracket or a key clears the flag. Nothing checks nesting, so the caller must pair begins with
 * ends and follow each key with one value.
 */
#include "dyrtool/json.h"

#include <cstdio>

namespace dyrtool {

std::string json_quote(const std::string& s) {
  std::string out = "\"";
  // Taken as unsigned, since bytes of UTF-8 from 0x80 up could otherwise be negative and pass for
  // control characters below 0x20.
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

void JsonWriter::separate() {
  if (need_comma_) out_ += ',';
  need_comma_ = true;
}
JsonWriter& JsonWriter::begin_object() {
  separate();
  out_ += '{';
  need_comma_ = false;
  return *this;
}
JsonWriter& JsonWriter::end_object() {
  out_ += '}';
  need_comma_ = true;
  return *this;
}
JsonWriter& JsonWriter::begin_array() {
  separate();
  out_ += '[';
  need_comma_ = false;
  return *this;
}
JsonWriter& JsonWriter::end_array() {
  out_ += ']';
  need_comma_ = true;
  return *this;
}
JsonWriter& JsonWriter::key(const char* name) {
  separate();
  out_ += json_quote(name);
  out_ += ':';
  // The value belongs to this key, so no comma may come between: "a" with 1, then "b" with 2,
  // gives "a":1,"b":2.
  need_comma_ = false;
  return *this;
}
JsonWriter& JsonWriter::value(const std::string& s) {
  separate();
  out_ += json_quote(s);
  return *this;
}
JsonWriter& JsonWriter::value(int64_t n) {
  separate();
  out_ += std::to_string(n);
  return *this;
}
JsonWriter& JsonWriter::value(double x) {
  separate();
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", x);
  out_ += buf;
  return *this;
}
JsonWriter& JsonWriter::value(bool b) {
  separate();
  out_ += b ? "true" : "false";
  return *this;
}
JsonWriter& JsonWriter::null() {
  separate();
  out_ += "null";
  return *this;
}

}  // namespace dyrtool
