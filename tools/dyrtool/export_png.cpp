// The PNG frames sink of `dyrtool export`.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "dyr/output.hpp"
#include "dyrtool/export_sinks.h"

namespace dyrtool {

namespace fs = std::filesystem;

// The pre-increment numbers frames from 1, so "frame_%04d.png" gives frame_0001.png first. The
// pattern is used as a printf format with one int argument, which is the form png_pattern checks
// for.
bool PngSink::frame(const Frame& f, uint32_t ticks, std::string& error) {
  char name[4096];
  std::snprintf(name, sizeof name, pattern_.c_str(), ++count_);
  if (staged_) {
    dyr::OutputFile out;
    if (!out.open(name, error) ||
        !dyr::write_png_indexed(out, f.pixels.data(), f.width, f.height, f.palette, error))
      return false;
    // The open file is kept here uncommitted, so a failure in any later frame comes before
    // anything has been put in place.
    written_.push_back(std::move(out));
  } else if (!dyr::write_png_indexed(name, f.pixels.data(), f.width, f.height, f.palette, error)) {
    return false;
  }
  // names_ and ticks_ grow together, and only after a successful write, because finish pairs them
  // by index.
  names_.push_back(name);
  ticks_.push_back(ticks);
  return true;
}

// The order matters: timing.txt is written first, then everything is committed, and only then are
// old files removed, so a failed write or commit returns with the earlier export's leftovers still
// there.
bool PngSink::finish(std::string& error) {
  std::ostringstream text;
  text << "# frame, duration in milliseconds\n";
  // A tick is 10 ms, so a first frame of 7 ticks gives the line "frame_0001.png 70".
  for (size_t i = 0; i < names_.size(); ++i)
    text << fs::path(names_[i]).filename().string() << ' ' << ticks_[i] * 10 << '\n';
  const std::string timing = text.str();
  dyr::OutputFile out;
  if (!out.open(timing_path_, error) || !out.write(timing.data(), timing.size(), error) ||
      !out.close(error))
    return false;
  // Unstaged, this is the only entry, as the frames are already in place.
  written_.push_back(std::move(out));
  for (dyr::OutputFile& file : written_)
    if (!file.commit(error)) return false;
  written_.clear();
  // What an earlier export left that this one did not write over. All are
  // in the one folder, so names are compared without it (however the folder
  // was spelt).
  std::vector<fs::path> written{fs::path(timing_path_).filename()};
  for (const std::string& name : names_) written.push_back(fs::path(name).filename());
  for (const std::string& old : replaced_) {
    if (std::find(written.begin(), written.end(), fs::path(old).filename()) != written.end())
      continue;
    // A leftover that cannot be removed does not fail the export, whose own files are all in place
    // by now.
    std::error_code ec;
    fs::remove(old, ec);
  }
  return true;
}

std::vector<std::string> png_export_files(const std::string& pattern, const std::string& timing,
                                          size_t& others) {
  others = 0;
  std::vector<std::string> files;
  const fs::path folder = fs::path(pattern).parent_path();
  const std::string name = fs::path(pattern).filename().string();
  // The name around its one conversion, "frame_" and ".png" of "frame_%04d.png".
  size_t at = name.find('%');
  // A doubled %% is a literal percent and is stepped over: in "a%%b%d.png" the search goes from 1
  // to 3 and stops at 4.
  while (at != std::string::npos && at + 1 < name.size() && name[at + 1] == '%')
    at = name.find('%', at + 2);
  const size_t end = at == std::string::npos ? at : name.find('d', at);
  if (at == std::string::npos || end == std::string::npos) return files;
  const auto unescape = [](std::string s) {
    // Searching on from p + 1 keeps the percent just left from pairing with the next one, so
    // "%%%%" becomes "%%".
    for (size_t p = s.find("%%"); p != std::string::npos; p = s.find("%%", p + 1)) s.erase(p, 1);
    return s;
  };
  const std::string prefix = unescape(name.substr(0, at));
  const std::string suffix = unescape(name.substr(end + 1));
  std::error_code ec;
  // With ec, a folder that cannot be read gives an empty list instead of an exception.
  for (const fs::directory_entry& e :
       fs::directory_iterator(folder.empty() ? fs::path(".") : folder, ec)) {
    const std::string n = e.path().filename().string();
    // The strict size test demands at least one digit and keeps prefix and suffix from
    // overlapping. The width is ignored: for "frame_%04d.png" both frame_7.png and frame_12345.png
    // match, frame_.png does not.
    const bool numbered =
        n.size() > prefix.size() + suffix.size() && n.compare(0, prefix.size(), prefix) == 0 &&
        n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0 &&
        std::all_of(n.begin() + static_cast<ptrdiff_t>(prefix.size()),
                    n.end() - static_cast<ptrdiff_t>(suffix.size()),
                    [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
    // Listing "." yields "./timing.txt", which differs from "timing.txt" as a path, so without a
    // folder the bare names are compared.
    const bool is_timing = e.path() == fs::path(timing) ||
                           (folder.empty() && n == fs::path(timing).filename().string());
    if ((numbered || is_timing) && e.is_regular_file(ec)) {
      files.push_back(folder.empty() ? n : e.path().string());
    } else {
      ++others;
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

namespace {

// Durations are dropped here, and frames encoded before a failure stay in the caller's vector.
class MemoryPngSink : public Sink {
 public:
  explicit MemoryPngSink(std::vector<std::vector<uint8_t>>& frames) : frames_(frames) {}
  bool frame(const Frame& f, uint32_t, std::string& error) override {
    std::vector<uint8_t> png;
    if (!dyr::png_indexed_bytes(f.pixels.data(), f.width, f.height, f.palette, png, error))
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
                 std::string& error, bool create) {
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
        // Only digits may stand between % and d, so "%04d" passes while "%-4d", "%.2d" and "%s"
        // are refused.
        size_t j = i + 1;
        while (j < output.size() && (std::isdigit(static_cast<unsigned char>(output[j])))) ++j;
        if (j >= output.size() || output[j] != 'd') {
          error = output + ": the pattern takes one %d (such as %04d) and no other conversion";
          return false;
        }
        ++n;
      }
    // Zero is possible too, when every percent is doubled, as in "50%%".
    if (n != 1) {
      error = output + ": the pattern takes exactly one %d";
      return false;
    }
    pattern = output;
    const fs::path dir = fs::path(output).parent_path();
    if (create && !dir.empty()) fs::create_directories(dir, ec);
    timing = (dir.empty() ? fs::path("timing.txt") : dir / "timing.txt").string();
    return true;
  }
  if (create) fs::create_directories(output, ec);
  // create_directories also returns false for a folder that already exists, so the test is whether
  // a folder is there now.
  if (create && !fs::is_directory(output)) {
    error = output + ": cannot be made a folder" + (ec ? " (" + ec.message() + ")" : "");
    return false;
  }
  pattern = (fs::path(output) / "frame_%04d.png").string();
  timing = (fs::path(output) / "timing.txt").string();
  return true;
}

}  // namespace dyrtool
