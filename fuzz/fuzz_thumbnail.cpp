// Fuzz target: `dyrtool thumbnail` of any animation file, into memory. The
// first byte picks the size (1 + 2 x byte, so 1 to 511 pixels), the second
// the record (0 to 7, 0 the first picture with its text); the rest is the
// file. A thumbnail made must have its longer side at the size asked and
// hold its pixels whole.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "dyrtool/thumbnail.h"
#include "scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  dyrtool::ThumbnailCommand c;
  c.size = 1 + 2 * data[0];
  c.record = data[1] % 8;
  c.input = fuzzscratch::write("F.DYR", data + 2, size - 2);
  dyrtool::RgbImage out;
  std::string error;
  if (!dyrtool::make_thumbnail(c, out, error)) return 0;
  if (std::max(out.width, out.height) != c.size || std::min(out.width, out.height) < 1 ||
      out.rgb.size() != static_cast<size_t>(out.width) * out.height * 3)
    std::abort();
  return 0;
}
