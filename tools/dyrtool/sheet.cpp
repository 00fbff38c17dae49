#include "dyrtool/sheet.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "dyrtool/dyr_output.h"
#include "dyrtool/progress.h"
#include "dyrtool/session.h"
#include "host/dumps.h"
#include "host/font.h"
#include "host/render.h"
#include "pc98/machine.h"

namespace dyrtool {

namespace {

constexpr uint8_t BACKGROUND = 40;
constexpr uint8_t LABEL_INK = 230;

struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

// The monitor's top left width x height.
Picture monitor_picture(int width, int height, bool text) {
  std::vector<uint8_t> screen;
  host::render_monitor(pc98::machine(), screen, text);
  Picture p{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3)};
  for (int y = 0; y < height; ++y)
    std::copy_n(screen.begin() + static_cast<ptrdiff_t>(y) * host::SCREEN_WIDTH * 3, width * 3,
                p.rgb.begin() + static_cast<ptrdiff_t>(y) * width * 3);
  return p;
}

// Each target pixel the mean of the source pixels it covers.
Picture shrunk(const Picture& in, int width, int height) {
  if (width == in.width && height == in.height) return in;
  Picture out{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3)};
  for (int y = 0; y < height; ++y) {
    const int y0 = y * in.height / height, y1 = std::max(y0 + 1, (y + 1) * in.height / height);
    for (int x = 0; x < width; ++x) {
      const int x0 = x * in.width / width, x1 = std::max(x0 + 1, (x + 1) * in.width / width);
      uint32_t sum[3] = {};
      for (int sy = y0; sy < y1; ++sy)
        for (int sx = x0; sx < x1; ++sx)
          for (int c = 0; c < 3; ++c)
            sum[c] += in.rgb[(static_cast<size_t>(sy) * in.width + sx) * 3 + c];
      const uint32_t n = static_cast<uint32_t>((y1 - y0) * (x1 - x0));
      for (int c = 0; c < 3; ++c)
        out.rgb[(static_cast<size_t>(y) * width + x) * 3 + c] =
            static_cast<uint8_t>((sum[c] + n / 2) / n);
    }
  }
  return out;
}

void draw_label(Sheet& s, int left, int top, int room, const std::string& label) {
  int x = left;
  for (unsigned char ch : label) {
    const uint8_t* glyph = host::glyph_single(ch);
    if (x + 8 > left + room) break;
    for (int row = 0; glyph && row < 16; ++row)
      for (int bit = 0; bit < 8; ++bit)
        if (glyph[row] & (0x80 >> bit)) {
          uint8_t* px = &s.rgb[(static_cast<size_t>(top + row) * s.width + x + bit) * 3];
          px[0] = px[1] = px[2] = LABEL_INK;
        }
    x += 8;
  }
}

}  // namespace

std::vector<uint32_t> sheet_records(uint32_t pass, uint32_t every, uint32_t frames) {
  std::vector<uint32_t> out;
  if (frames > 0 && frames < pass) {
    for (uint32_t i = 0; i < frames; ++i)
      out.push_back(frames == 1 ? 1
                                : 1 + static_cast<uint32_t>(std::lround(double(i) * (pass - 1) /
                                                                        double(frames - 1))));
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  }
  for (uint32_t n = 1; n <= pass; n += std::max<uint32_t>(every, 1)) out.push_back(n);
  return out;
}

bool make_sheet(const SheetCommand& c, Sheet& s, std::string& error) {
  // A first walk finds whether text is drawn around the picture, and how
  // many records there are; the pictures come from a second (one session at
  // a time).
  HeaderInfo h;
  uint32_t present = 0;
  bool saw_text = false;
  {
    Session session;
    if (!session.open(c.input, TimingOptions{}, error)) {
      s.unreadable = true;
      return false;
    }
    h = session.header();
    const uint32_t pass = h.frame_count > 1 ? h.frame_count : 1;
    for (uint32_t n = 1; n <= pass && session.more(); ++n) {
      const RecordInfo info = session.next(n == 1 ? RecordRole::first : RecordRole::frame);
      if (info.cut) break;
      if (n > 1 && info.type == RECORD_TEXT) saw_text = true;
      ++present;
    }
  }
  if (present == 0) {
    error = "its first picture is cut short";
    return false;
  }
  const bool whole_screen = (c.text && saw_text) || h.width <= 0 || h.height == 0;
  const int pw = whole_screen ? host::SCREEN_WIDTH : std::min<int>(h.width, host::SCREEN_WIDTH);
  const int ph = whole_screen ? host::SCREEN_HEIGHT : std::min<int>(h.height, host::SCREEN_HEIGHT);

  s.records = sheet_records(present, c.every, c.frames);
  const int columns = static_cast<int>(std::clamp<size_t>(c.columns, 1, s.records.size()));
  const int room = (static_cast<int>(c.width) - SHEET_GAP * (columns + 1)) / columns;
  if (room < 8) {
    error = "--width " + std::to_string(c.width) + " leaves no room for " +
            std::to_string(columns) + " columns";
    return false;
  }
  s.cell_width = std::min(pw, room);
  s.cell_height = std::max(1, static_cast<int>(std::lround(double(ph) * s.cell_width / pw)));
  const int rows = static_cast<int>((s.records.size() + columns - 1) / columns);
  s.width = columns * s.cell_width + (columns + 1) * SHEET_GAP;
  s.height = rows * (s.cell_height + SHEET_LABEL) + (rows + 1) * SHEET_GAP;
  s.rgb.assign(static_cast<size_t>(s.width) * s.height * 3, BACKGROUND);

  Session again;
  if (!again.open(c.input, TimingOptions{}, error)) return false;
  Progress progress("dyrtool sheet", "drawing frame", s.records.size());
  uint32_t ticks = 0;
  size_t cell = 0;
  for (uint32_t n = 1; n <= present && cell < s.records.size(); ++n) {
    const uint32_t start = ticks;
    const RecordInfo info = again.next(n == 1 ? RecordRole::first : RecordRole::frame);
    ticks += info.delay;
    if (s.records[cell] != n) continue;
    const Picture p = shrunk(monitor_picture(pw, ph, c.text), s.cell_width, s.cell_height);
    const int left = SHEET_GAP + static_cast<int>(cell % columns) * (s.cell_width + SHEET_GAP);
    const int top =
        SHEET_GAP + static_cast<int>(cell / columns) * (s.cell_height + SHEET_LABEL + SHEET_GAP);
    for (int y = 0; y < p.height; ++y)
      std::copy_n(p.rgb.begin() + static_cast<ptrdiff_t>(y) * p.width * 3, p.width * 3,
                  s.rgb.begin() + (static_cast<ptrdiff_t>(top + y) * s.width + left) * 3);
    char label[64];
    std::snprintf(label, sizeof label, "#%u %.2fs", n, start / 100.0);
    draw_label(s, left, top + s.cell_height + 2, s.cell_width, label);
    detail("dyrtool sheet: record %u at %.2f s", n, start / 100.0);
    progress.update(++cell);
  }
  return true;
}

int run_sheet(const SheetCommand& c) {
  const auto fail = [&](const std::string& message, int status) {
    say("dyrtool sheet: %s\n", message.c_str());
    return status;
  };
  if (const std::string refusal = refuse_output(c.output, {c.input}, c.force); !refusal.empty())
    return fail(refusal, 2);
  Sheet sheet;
  std::string error;
  if (!make_sheet(c, sheet, error)) return fail(c.input + ": " + error, sheet.unreadable ? 2 : 1);
  if (!host::write_png_rgb(c.output, sheet.rgb.data(), sheet.width, sheet.height, error))
    return fail(error, 1);
  if (!quiet())
    show("%s: %zu frames, %dx%d\n", c.output.c_str(), sheet.records.size(), sheet.width,
         sheet.height);
  return 0;
}

}  // namespace dyrtool
