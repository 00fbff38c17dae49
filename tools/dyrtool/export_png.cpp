// The PNG frames sink of `dyrtool export`.
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "dyrtool/export_sinks.h"
#include "host/dumps.h"

namespace dyrtool {

namespace fs = std::filesystem;

bool PngSink::frame(const Frame& f, uint32_t ticks, std::string& error) {
  char name[4096];
  std::snprintf(name, sizeof name, pattern_.c_str(), ++count_);
  if (!host::write_png_indexed(name, f.pixels.data(), f.width, f.height, f.palette, error))
    return false;
  names_.push_back(name);
  ticks_.push_back(ticks);
  return true;
}

bool PngSink::finish(std::string& error) {
  std::ofstream out(timing_path_);
  out << "# frame, duration in milliseconds\n";
  for (size_t i = 0; i < names_.size(); ++i)
    out << fs::path(names_[i]).filename().string() << ' ' << ticks_[i] * 10 << '\n';
  if (!out) {
    error = timing_path_ + ": cannot be written";
    return false;
  }
  return true;
}

namespace {

class MemoryPngSink : public Sink {
 public:
  explicit MemoryPngSink(std::vector<std::vector<uint8_t>>& frames) : frames_(frames) {}
  bool frame(const Frame& f, uint32_t, std::string& error) override {
    std::vector<uint8_t> png;
    if (!host::png_indexed_bytes(f.pixels.data(), f.width, f.height, f.palette, png, error))
      return false;
    frames_.push_back(std::move(png));
    return true;
  }
  bool finish(std::string&) override { return true; }

 private:
  std::vector<std::vector<uint8_t>>& frames_;
};

}  // namespace

std::unique_ptr<Sink> make_png_memory_sink(std::vector<std::vector<uint8_t>>& frames) {
  return std::make_unique<MemoryPngSink>(frames);
}

bool png_pattern(const std::string& output, std::string& pattern, std::string& timing,
                 std::string& error) {
  std::error_code ec;
  if (output.find('%') != std::string::npos) {
    // Exactly one conversion, of an integer.
    size_t n = 0;
    for (size_t i = 0; i < output.size(); ++i)
      if (output[i] == '%') {
        if (i + 1 < output.size() && output[i + 1] == '%') {
          ++i;
          continue;
        }
        size_t j = i + 1;
        while (j < output.size() && (std::isdigit(static_cast<unsigned char>(output[j])))) ++j;
        if (j >= output.size() || output[j] != 'd') {
          error = output + ": the pattern takes one %d (such as %04d) and no other conversion";
          return false;
        }
        ++n;
      }
    if (n != 1) {
      error = output + ": the pattern takes exactly one %d";
      return false;
    }
    pattern = output;
    const fs::path dir = fs::path(output).parent_path();
    if (!dir.empty()) fs::create_directories(dir, ec);
    timing = (dir.empty() ? fs::path("timing.txt") : dir / "timing.txt").string();
    return true;
  }
  fs::create_directories(output, ec);
  if (!fs::is_directory(output)) {
    error = output + ": cannot be made a folder" + (ec ? " (" + ec.message() + ")" : "");
    return false;
  }
  pattern = (fs::path(output) / "frame_%04d.png").string();
  timing = (fs::path(output) / "timing.txt").string();
  return true;
}

}  // namespace dyrtool
