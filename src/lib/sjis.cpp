#include "lib/sjis.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>

namespace dyr::lib {

namespace {

class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts in[0..n) wholly; false when iconv refuses any of it.
  bool convert(const char* in, size_t n, std::string& out) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char buffer[64];
    char* src = const_cast<char*>(in);
    size_t left = n;
    while (left > 0) {
      char* dst = buffer;
      size_t room = sizeof buffer;
      const size_t r = iconv(cd_, &src, &left, &dst, &room);
      out.append(buffer, static_cast<size_t>(dst - buffer));
      if (r == static_cast<size_t>(-1) && errno != E2BIG) return false;
    }
    return true;
  }

 private:
  iconv_t cd_;
};

bool is_lead(uint8_t b) {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// Appends the UTF-8 of one code point unless it is a control character.
void append_visible(std::string& out, const std::string& utf8) {
  const auto c0 = static_cast<uint8_t>(utf8[0]);
  if (c0 < 0x20 || c0 == 0x7F) return;
  if (c0 == 0xC2 && utf8.size() >= 2) {
    const auto c1 = static_cast<uint8_t>(utf8[1]);
    if (c1 >= 0x80 && c1 <= 0x9F) return;  // C1 controls
  }
  out += utf8;
}

}  // namespace

std::string sjis_to_display_utf8(const uint8_t* bytes, size_t n) {
  static const char REPLACEMENT[] = "\xEF\xBF\xBD";
  Converter cv("UTF-8", "CP932");
  std::string out;
  for (size_t i = 0; i < n;) {
    // One character at a time, so that a bad byte costs only itself.
    const size_t len = is_lead(bytes[i]) && i + 1 < n ? 2 : 1;
    std::string ch;
    if (cv.ok() && cv.convert(reinterpret_cast<const char*>(bytes + i), len, ch) && !ch.empty()) {
      append_visible(out, ch);
      i += len;
    } else if (len == 2) {
      // A lead byte whose trail does not fit: the lead alone is bad.
      out += REPLACEMENT;
      i += 1;
    } else {
      if (bytes[i] >= 0x20 && bytes[i] < 0x7F) {
        out += static_cast<char>(bytes[i]);
      } else if (bytes[i] >= 0x80) {
        out += REPLACEMENT;
      }
      i += 1;
    }
  }
  return out;
}

bool utf8_to_sjis(const std::string& utf8, std::vector<uint8_t>& out, std::string& error) {
  Converter cv("CP932", "UTF-8");
  if (!cv.ok()) {
    error = "the system's iconv has no CP932 converter";
    return false;
  }
  std::string converted;
  if (!cv.convert(utf8.data(), utf8.size(), converted)) {
    error = "\"" + utf8 + "\" holds a character that Shift-JIS cannot show, or is not UTF-8";
    return false;
  }
  out.assign(converted.begin(), converted.end());
  return true;
}

}  // namespace dyr::lib
