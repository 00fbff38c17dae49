// Fuzz target: any bytes as the file `dyrtool info` reads, through the
// parser and validator to the text and JSON reports. Besides running clean,
// neither report may carry a control character from the file (they go to a
// terminal), and the JSON must not hold a raw one (it would be invalid).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "dyrtool/info.h"
#include "scratch.h"

namespace {

void check_no_controls(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const bool c1 = c == 0xC2 && i + 1 < text.size() &&
                    static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(text[i + 1]) <= 0x9F;
    if ((c < 0x20 && c != '\n') || c == 0x7F || c1) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzzscratch::write("F.DYR", data, size);
  dyrtool::InfoReport report;
  std::string error;
  if (!dyrtool::build_info(path, report, error)) {
    check_no_controls(error);
    return 0;
  }
  check_no_controls(dyrtool::info_text(report));
  check_no_controls(dyrtool::info_json(report));
  return 0;
}
