#include "dyrtool/encode.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "common/dyr_writer.h"
#include "dyrtool/delta_encoder.h"
#include "dyrtool/planes.h"

namespace dyrtool {

namespace {

constexpr uint8_t TYPE_DELTA = dyr::RECORD_DELTA;
constexpr uint8_t TYPE_TEXT = dyr::RECORD_TEXT;
constexpr uint8_t TYPE_PAUSE = dyr::RECORD_PAUSE;
constexpr size_t MAX_PASS_RECORDS = 255;  // the header's frame count is one byte
constexpr uint32_t MAX_DELAY = 65535;

struct Record {
  uint32_t delay = 0;
  uint8_t type = TYPE_DELTA;
  std::vector<uint8_t> payload;
};

bool same_palette(const dyrfile::Palette& a, const dyrfile::Palette& b) {
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].red != b[i].red || a[i].green != b[i].green || a[i].blue != b[i].blue) return false;
  return true;
}

// A quantised frame widened to width (a multiple of 8) with colour 0.
std::vector<uint8_t> widened(const std::vector<uint8_t>& colours, int width, int height,
                             int to_width) {
  if (width == to_width) return colours;
  std::vector<uint8_t> out(static_cast<size_t>(to_width) * height, 0);
  for (int y = 0; y < height; ++y)
    std::copy_n(colours.begin() + static_cast<ptrdiff_t>(y) * width, width,
                out.begin() + static_cast<ptrdiff_t>(y) * to_width);
  return out;
}

// False, with the reason, when the file cannot be written whole.
bool write_file(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    error = path + ": cannot be written (" + std::strerror(errno) + ")";
    return false;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  int saved = errno;
  const bool closed = std::fclose(f) == 0;
  if (written && !closed) saved = errno;
  if (!written || !closed) {
    error = path + ": cannot be written (" + std::strerror(saved) + ")";
    return false;
  }
  return true;
}

std::string size_words(const RgbImage& image) {
  return std::to_string(image.width) + "x" + std::to_string(image.height);
}

std::vector<uint8_t> text_payload(const TextEvent& ev) {
  dyrfile::Writer w;
  w.byte(0).byte(ev.column).byte(ev.row).raw(ev.sjis).byte(0);
  return w.bytes;
}

}  // namespace

bool encode_frames(const std::vector<InputFrame>& frames, const EncodeOptions& options,
                   std::vector<uint8_t>& out, EncodeReport& report, std::string& error) {
  report = EncodeReport{};
  if (frames.empty()) {
    error = "no frames to encode";
    return false;
  }
  const int width = frames[0].image.width, height = frames[0].image.height;
  if (width < 1 || height < 1 || width > SCREEN_WIDTH || height > SCREEN_LINES) {
    error = "frames of " + std::to_string(width) + "x" + std::to_string(height) +
            " do not fit the 640x400 screen";
    return false;
  }
  for (const TextEvent& ev : options.texts)
    if (ev.after_frame > frames.size()) {
      error = "text line " + std::to_string(ev.line) + " follows frame " +
              std::to_string(ev.after_frame) + ", but there are only " +
              std::to_string(frames.size()) + " frames";
      return false;
    }

  std::vector<const RgbImage*> images;
  for (const InputFrame& f : frames) images.push_back(&f.image);
  Quantised q;
  if (!quantise(images, options.dither, q, error)) return false;
  report.exact = q.exact;
  report.palettes = q.palettes.size();

  const int wide = (width + 7) / 8 * 8;
  auto screen_of = [&](size_t i) {
    return planes_from_indices(widened(q.frames[i].colours, width, height, wide).data(), wide,
                               height);
  };
  std::multimap<uint32_t, const TextEvent*> texts_after;
  for (const TextEvent& ev : options.texts) texts_after.emplace(ev.after_frame, &ev);

  std::vector<Record> records;
  auto add_texts = [&](uint32_t frame) {
    auto [first, last] = texts_after.equal_range(frame);
    for (auto it = first; it != last; ++it) {
      const TextEvent& ev = *it->second;
      if (ev.kind == TextEvent::Kind::pause) {
        records.push_back({ev.delay_ticks, TYPE_PAUSE, {}});
      } else {
        records.push_back({ev.delay_ticks, TYPE_TEXT, text_payload(ev)});
      }
    }
    return first != last;
  };

  // Record 1: the whole picture area as the full picture.
  const Planes first = screen_of(0);
  {
    std::array<std::vector<uint8_t>, 4> rows;
    const int row_bytes = wide / 8;
    for (int p = 0; p < 4; ++p)
      for (int y = 0; y < height; ++y)
        rows[p].insert(rows[p].end(), first[p].begin() + y * LINE_BYTES,
                       first[p].begin() + y * LINE_BYTES + row_bytes);
    dyrfile::Writer w;
    w.full_picture(0, 0, static_cast<uint16_t>(wide - 1), static_cast<uint16_t>(height - 1), rows,
                   q.palettes[q.frames[0].palette]);
    records.push_back({frames[0].delay_ticks, TYPE_DELTA, w.bytes});
  }
  bool text_since_frame = add_texts(1);

  Planes shown = first;
  size_t shown_palette = q.frames[0].palette;
  for (size_t i = 1; i < frames.size(); ++i) {
    const Planes next = screen_of(i);
    const size_t pal = q.frames[i].palette;
    const bool palette_changes = !same_palette(q.palettes[pal], q.palettes[shown_palette]);
    Record& last = records.back();
    if (!palette_changes && next == shown && !text_since_frame &&
        last.delay + frames[i].delay_ticks <= MAX_DELAY) {
      // Nothing changes: the frame only lengthens the one before.
      last.delay += frames[i].delay_ticks;
      ++report.merged_frames;
    } else {
      records.push_back({frames[i].delay_ticks, TYPE_DELTA,
                         delta_payload(shown, next, palette_changes ? &q.palettes[pal] : nullptr)});
    }
    shown = next;
    shown_palette = pal;
    text_since_frame = add_texts(static_cast<uint32_t>(i + 1));
  }

  report.records = records.size();
  if (records.size() > MAX_PASS_RECORDS) {
    error = "one pass would take " + std::to_string(records.size()) +
            " records; a DYR file holds at most 255 (frames equal to the one before do not count)";
    return false;
  }
  for (const Record& r : records)
    if (r.delay > MAX_DELAY) {
      error = "a delay of " + std::to_string(r.delay) + " ticks is more than 65535";
      return false;
    }

  if (options.loop) {
    // Back to the first picture, shown as long as the first frame is, since
    // the next pass goes on with frame 2.
    const size_t pal0 = q.frames[0].palette;
    const bool palette_changes = !same_palette(q.palettes[pal0], q.palettes[shown_palette]);
    records.push_back({frames[0].delay_ticks, TYPE_DELTA,
                       delta_payload(shown, first, palette_changes ? &q.palettes[pal0] : nullptr)});
  }

  dyrfile::Writer w;
  w.header(static_cast<int16_t>(wide), static_cast<uint16_t>(height),
           static_cast<uint8_t>(report.records), options.fixed_timing);
  for (const Record& r : records) {
    w.record(static_cast<uint16_t>(r.delay), r.type);
    w.raw(r.payload);
  }
  out = std::move(w.bytes);
  return true;
}

int run_encode(const EncodeCommand& command) {
  std::vector<InputFrame> frames;
  std::string error;
  auto ends_with = [](const std::string& s, const char* suffix) {
    const std::string x(suffix);
    if (s.size() < x.size()) return false;
    for (size_t i = 0; i < x.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(s[s.size() - x.size() + i])) != x[i])
        return false;
    return true;
  };
  const bool gif_input = command.inputs.size() == 1 && ends_with(command.inputs[0], ".gif");
  auto fail = [](const std::string& message) {
    std::fprintf(stderr, "dyrtool encode: %s\n", message.c_str());
    return 1;
  };
  if (gif_input) {
    if (!read_gif(command.inputs[0], frames, error)) return fail(error);
    if (frames[0].image.width > SCREEN_WIDTH || frames[0].image.height > SCREEN_LINES)
      return fail(command.inputs[0] + ": " + size_words(frames[0].image) +
                  " is larger than the 640x400 screen");
  } else {
    for (const std::string& path : command.inputs) {
      if (ends_with(path, ".gif")) return fail(path + ": a GIF must be the only input");
      InputFrame f;
      if (!read_png(path, f.image, error)) return fail(error);
      if (f.image.width > SCREEN_WIDTH || f.image.height > SCREEN_LINES)
        return fail(path + ": " + size_words(f.image) + " is larger than the 640x400 screen");
      if (!frames.empty() &&
          (f.image.width != frames[0].image.width || f.image.height != frames[0].image.height))
        return fail(path + ": " + size_words(f.image) + ", but the first frame (" +
                    command.inputs[0] + ") is " + size_words(frames[0].image) +
                    "; all frames must be the same size");
      f.delay_ticks = command.delay_ticks;
      frames.push_back(std::move(f));
    }
  }

  EncodeOptions options;
  options.loop = command.loop;
  options.fixed_timing = command.fixed_timing;
  options.dither = command.dither;
  if (!command.text_file.empty() && !read_text_records(command.text_file, options.texts, error))
    return fail(error);
  std::vector<uint8_t> bytes;
  EncodeReport report;
  if (!encode_frames(frames, options, bytes, report, error)) return fail(error);
  if (!write_file(command.output, bytes, error)) return fail(error);
  std::printf("%s: %zu frames in %zu records, %zu bytes%s%s\n", command.output.c_str(),
              frames.size(), report.records, bytes.size(),
              report.exact ? "" : ", colours reduced to 16",
              command.loop ? ", with a loop-back record" : "");
  return 0;
}

}  // namespace dyrtool
