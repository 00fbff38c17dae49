// A small writer of JSON text, enough for `dyrtool info --json`.
#pragma once

#include <cstdint>
#include <string>

namespace dyrtool {

// The string as a JSON string literal (valid UTF-8 is kept as it is).
std::string json_quote(const std::string& s);

class JsonWriter {
 public:
  JsonWriter& begin_object();
  JsonWriter& end_object();
  JsonWriter& begin_array();
  JsonWriter& end_array();
  JsonWriter& key(const char* name);
  JsonWriter& value(const std::string& s);
  JsonWriter& value(const char* s) { return value(std::string(s)); }
  JsonWriter& value(int64_t n);
  JsonWriter& value(double x);
  JsonWriter& value(bool b);
  JsonWriter& null();
  const std::string& text() const { return out_; }

 private:
  void separate();
  std::string out_;
  bool need_comma_ = false;
};

}  // namespace dyrtool
