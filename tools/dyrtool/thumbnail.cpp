#include "dyrtool/thumbnail.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "dyrtool/dyr_output.h"
#include "dyrtool/progress.h"
#include "dyrtool/session.h"
#include "host/dumps.h"
#include "host/render.h"
#include "pc98/machine.h"

namespace dyrtool {

namespace {

constexpr int MAX_SIZE = 4096;
// Far more than a pass of 255 records holds; bytes after the pass are never
// read by the player.
constexpr uintmax_t MAX_FILE_BYTES = uintmax_t{256} << 20;
constexpr int CELL_WIDTH = 8;  // a text cell of the console, in pixels
constexpr int CELL_HEIGHT = 16;

struct Box {
  int left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
  bool empty() const { return right <= left || bottom <= top; }
};

Box unite(const Box& a, const Box& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
          std::max(a.bottom, b.bottom)};
}

// Where the text screen shows over the graphics: the character cells holding
// pixels that differ between the monitor picture with and without text.
Box text_extent(const std::vector<uint8_t>& with_text, const std::vector<uint8_t>& without) {
  Box box{host::SCREEN_WIDTH, host::SCREEN_HEIGHT, 0, 0};
  for (int y = 0; y < host::SCREEN_HEIGHT; ++y)
    for (int x = 0; x < host::SCREEN_WIDTH; ++x) {
      const size_t i = (static_cast<size_t>(y) * host::SCREEN_WIDTH + x) * 3;
      if (std::equal(&with_text[i], &with_text[i + 3], &without[i])) continue;
      box.left = std::min(box.left, x);
      box.top = std::min(box.top, y);
      box.right = std::max(box.right, x + 1);
      box.bottom = std::max(box.bottom, y + 1);
    }
  if (box.empty()) return Box{};
  // Whole character cells, so that no glyph is cut.
  box.left -= box.left % CELL_WIDTH;
  box.top -= box.top % CELL_HEIGHT;
  box.right += (CELL_WIDTH - box.right % CELL_WIDTH) % CELL_WIDTH;
  box.bottom += (CELL_HEIGHT - box.bottom % CELL_HEIGHT) % CELL_HEIGHT;
  return box;
}

// For each output position along one axis, the source pixels it covers and
// how much of each (weights sum to 1): an area average when shrinking, and
// nearly a copy of one pixel when growing, so that pixel edges stay sharp.
struct Tap {
  int first = 0;
  std::vector<double> weights;
};
std::vector<Tap> coverage(int from, int to) {
  std::vector<Tap> taps(static_cast<size_t>(to));
  const double step = static_cast<double>(from) / to;
  for (int o = 0; o < to; ++o) {
    const double start = o * step, end = start + step;
    Tap& t = taps[static_cast<size_t>(o)];
    t.first = static_cast<int>(std::floor(start));
    for (int s = t.first; s < from && s < end; ++s)
      t.weights.push_back((std::min<double>(s + 1, end) - std::max<double>(s, start)) / step);
  }
  return taps;
}

RgbImage resample(const RgbImage& in, int width, int height) {
  const std::vector<Tap> across = coverage(in.width, width);
  const std::vector<Tap> down = coverage(in.height, height);
  // Across first, into rows of doubles, then down.
  std::vector<double> rows(static_cast<size_t>(width) * in.height * 3);
  for (int y = 0; y < in.height; ++y)
    for (int x = 0; x < width; ++x) {
      const Tap& t = across[static_cast<size_t>(x)];
      for (size_t k = 0; k < t.weights.size(); ++k) {
        const size_t s = (static_cast<size_t>(y) * in.width + t.first + k) * 3;
        const size_t d = (static_cast<size_t>(y) * width + x) * 3;
        for (int c = 0; c < 3; ++c) rows[d + c] += in.rgb[s + c] * t.weights[k];
      }
    }
  RgbImage out;
  out.width = width;
  out.height = height;
  out.rgb.resize(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    const Tap& t = down[static_cast<size_t>(y)];
    for (int x = 0; x < width; ++x) {
      double sum[3] = {0, 0, 0};
      for (size_t k = 0; k < t.weights.size(); ++k) {
        const size_t s = ((t.first + k) * static_cast<size_t>(width) + x) * 3;
        for (int c = 0; c < 3; ++c) sum[c] += rows[s + c] * t.weights[k];
      }
      const size_t d = (static_cast<size_t>(y) * width + x) * 3;
      for (int c = 0; c < 3; ++c)
        out.rgb[d + c] = static_cast<uint8_t>(std::clamp(std::lround(sum[c]), 0L, 255L));
    }
  }
  return out;
}

}  // namespace

bool make_thumbnail(const ThumbnailCommand& c, RgbImage& out, std::string& error) {
  if (c.size < 1 || c.size > MAX_SIZE) {
    error = "the size takes 1 to " + std::to_string(MAX_SIZE) + " pixels";
    return false;
  }
  // File managers run this on any file that is named *.dyr; the session
  // reads the whole file, so one far larger than a full pass can be is
  // refused first.
  std::error_code ec;
  const uintmax_t file_bytes = std::filesystem::file_size(c.input, ec);
  if (!ec && file_bytes > MAX_FILE_BYTES) {
    error = c.input + ": " + std::to_string(file_bytes >> 20) + " MiB is too large for a DYR file";
    return false;
  }
  Session session;
  if (!session.open(c.input, TimingOptions{}, error)) {
    error = c.input + ": " + error;
    return false;
  }
  const HeaderInfo& h = session.header();
  const int pass = h.frame_count > 1 ? h.frame_count : 1;
  if (c.record < 0 || c.record > pass) {
    error = c.input + ": there is no record " + std::to_string(c.record) + " (one pass holds " +
            std::to_string(pass) + (pass == 1 ? " record)" : " records)");
    return false;
  }
  // Record 1, then up to the chosen record, or else on through the text
  // records that follow the first picture.
  const FileBytes& bytes = session.bytes();
  for (int n = 1; n <= (c.record ? c.record : pass); ++n) {
    if (!session.more()) {
      if (c.record == 0) break;
      error = c.input + ": the stream ends after " + std::to_string(n - 1) + " records";
      return false;
    }
    const RecordInfo info = session.next(n == 1 ? RecordRole::first : RecordRole::frame);
    if (info.cut) {
      say("dyrtool thumbnail: %s: record %d is cut short; shown as decoded\n", c.input.c_str(), n);
      break;
    }
    const size_t next_type = size_t{info.offset} + 3 + info.payload_bytes + 2;
    if (c.record == 0 && (next_type >= bytes.size() || bytes[next_type] != RECORD_TEXT)) break;
  }

  std::vector<uint8_t> screen, graphics;
  host::render_monitor(pc98::machine(), screen, true);
  host::render_monitor(pc98::machine(), graphics, false);
  Box crop{0, 0, host::SCREEN_WIDTH, host::SCREEN_HEIGHT};
  if (h.width > 0 && h.height > 0)
    crop = unite(Box{0, 0, std::min<int>(h.width, host::SCREEN_WIDTH),
                     std::min<int>(h.height, host::SCREEN_HEIGHT)},
                 text_extent(screen, graphics));

  RgbImage cut;
  cut.width = crop.right - crop.left;
  cut.height = crop.bottom - crop.top;
  cut.rgb.resize(static_cast<size_t>(cut.width) * cut.height * 3);
  for (int y = 0; y < cut.height; ++y)
    std::copy_n(&screen[(static_cast<size_t>(crop.top + y) * host::SCREEN_WIDTH + crop.left) * 3],
                cut.width * 3, &cut.rgb[static_cast<size_t>(y) * cut.width * 3]);

  const bool wide = cut.width >= cut.height;
  const int longer = wide ? cut.width : cut.height, shorter = wide ? cut.height : cut.width;
  const int other = std::max(1, static_cast<int>(std::lround(1.0 * shorter * c.size / longer)));
  out = resample(cut, wide ? c.size : other, wide ? other : c.size);
  return true;
}

int run_thumbnail(const ThumbnailCommand& command) {
  ThumbnailCommand c = command;
  if (!c.positional.empty() && !c.output.empty()) {
    say("dyrtool thumbnail: give the output once: -o %s or %s\n", c.output.c_str(),
        c.positional.c_str());
    return 2;
  }
  if (c.output.empty()) c.output = c.positional;
  if (c.output.empty()) {
    say("dyrtool thumbnail: -o OUT.png is required\nRun dyrtool thumbnail --help for the "
        "options.\n");
    return 2;
  }
  if (const std::string refusal = refuse_output(c.output, {c.input}, c.force); !refusal.empty()) {
    say("dyrtool thumbnail: %s\n", refusal.c_str());
    return 2;
  }
  RgbImage image;
  std::string error;
  if (!make_thumbnail(c, image, error)) {
    say("dyrtool thumbnail: %s\n", error.c_str());
    return 2;
  }
  if (!host::write_png_rgb(c.output, image.rgb.data(), image.width, image.height, error)) {
    say("dyrtool thumbnail: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

CLI::App* add_thumbnail_command(CLI::App& app, ThumbnailCommand& c) {
  CLI::App* cmd = app.add_subcommand("thumbnail", "Write one picture of a DYR file as a small PNG");
  cmd->add_option("FILE", c.input, "the DYR file (required)")->required();
  cmd->add_option("-o,--output", c.output, "the PNG file to write (required; or OUT after FILE)")
      ->option_text("OUT.png");
  cmd->add_option("OUT", c.positional, "the PNG file to write, as -o gives it");
  cmd->add_flag("-y,--force", c.force, "replace an existing output file");
  cmd->add_option("-s,--size", c.size, "the longer side in pixels (1 to 4096; default 256)")
      ->option_text("SIZE")
      ->check(CLI::Range(1, MAX_SIZE));
  cmd->add_option("-r,--record", c.record,
                  "show the screen after this record of the first pass\n"
                  "(numbered as dyrtool info lists them)")
      ->option_text("N")
      ->check(CLI::Range(1, 255));
  cmd->footer(
      "Without --record the thumbnail shows the first picture with the text\n"
      "records that follow it. The picture is what the monitor shows (text\n"
      "screen included), cut to the picture area and any text beside it, and\n"
      "scaled to SIZE on its longer side.\n"
      "Exit status: 0 written, 1 the PNG cannot be written, 2 a usage error or a\n"
      "file that cannot be read.\n"
      "\n"
      "Examples:\n"
      "  dyrtool thumbnail ANIM.DYR -o anim.png\n"
      "  dyrtool thumbnail -s 128 --record 10 ANIM.DYR -o anim.png");
  return cmd;
}

}  // namespace dyrtool
