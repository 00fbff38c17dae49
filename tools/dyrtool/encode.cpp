#include "dyrtool/encode.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>

#include "common/dyr_writer.h"
#include "dyrtool/delta_encoder.h"
#include "dyrtool/export.h"
#include "dyrtool/planes.h"
#include "dyrtool/progress.h"
#include "dyrtool/text_case.h"
#include "dyrtool/video_input.h"
#include "host/output_file.h"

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

// The output as the player can open it: named .DYR in any case (a name
// without an extension gets one, and the user is told). "" when it is
// refused, with the message.
std::string dyr_output_name(const std::string& output, std::string& error) {
  const size_t slash = output.find_last_of('/');
  const size_t dot = output.rfind('.');
  const bool has_extension =
      dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
  std::error_code ec;
  if (std::filesystem::is_directory(output, ec)) return output;  // refused where it is written
  if (!has_extension) {
    if (output.empty() || output.back() == '/') {
      error = "-o " + output + ": name the DYR file to write (such as ANIM.DYR)";
      return "";
    }
    say("dyrtool encode: note: writing %s.DYR (the player opens only .DYR files)\n",
        output.c_str());
    return output + ".DYR";
  }
  if (!ends_with_any_case(output, ".dyr")) {
    error = output + ": the player opens only .DYR files; name the output " +
            output.substr(0, dot) + ".DYR";
    return "";
  }
  return output;
}

// Whether the output may be written: not one of the inputs, and not an
// existing file unless --force. "" when it may.
std::string output_refusal(const EncodeCommand& command, const std::string& output) {
  std::vector<std::string> inputs = command.inputs;
  if (!command.text_file.empty()) inputs.push_back(command.text_file);
  if (std::string clash = host::output_is_an_input(output, inputs); !clash.empty()) return clash;
  std::error_code ec;
  if (!command.force && std::filesystem::is_regular_file(output, ec))
    return output + ": already exists; --force (or -y) replaces it";
  return "";
}

std::string size_words(int width, int height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

std::vector<uint8_t> text_payload(const TextEvent& ev) {
  dyrfile::Writer w;
  w.byte(0).byte(ev.column).byte(ev.row).raw(ev.sjis).byte(0);
  return w.bytes;
}

bool video_input(const EncodeCommand& command) {
  return command.inputs.size() == 1 && (is_video_input(command.inputs[0]) || command.fps ||
                                        command.duration_seconds || command.start_seconds > 0);
}

// A video's frames through ffmpeg; the number of records it would take is
// checked from its length and the rate before any frame is decoded.
bool read_video_frames(const EncodeCommand& command, std::vector<InputFrame>& frames,
                       std::string& error) {
  VideoRequest request;
  request.path = command.inputs[0];
  request.fps = command.fps.value_or(10);
  request.start_seconds = command.start_seconds;
  request.duration_seconds = command.duration_seconds;
  VideoProbe probe;
  if (!probe_video(request.path, probe, error)) return false;
  size_t expected = 0;
  if (!expected_frames(request, probe, expected, error)) return false;
  if (expected > MAX_PASS_RECORDS) {
    char rate[32];
    std::snprintf(rate, sizeof rate, "%g", request.fps);
    error = request.path + ": at " + rate + " frames a second it makes " +
            std::to_string(expected) +
            " frames, and a DYR file holds at most 255 records; lower --fps or give a shorter "
            "--duration";
    return false;
  }
  return read_video(request, probe, expected + 1, frames, error);
}

// The command's inputs (a pipe or a FIFO held in memory, opened once), with
// what their headers tell: no frame is decoded yet.
struct Inputs {
  bool gif = false;
  std::vector<InputFile> files;
  size_t frames = 0;
  int width = 0;
  int height = 0;
};

// Reads every input and checks what needs no decoding: the kind of each
// input, the frames' size against the screen and against one another, and
// the number of frames (the PNG files, or the GIF's images).
bool outline_inputs(const EncodeCommand& command, Inputs& in, std::string& error) {
  in = Inputs{};
  // A GIF or a PNG by its first bytes; by its name when they cannot be read
  // ahead (a pipe).
  const auto is_gif = [](const std::string& path) {
    const InputKind kind = input_kind(path);
    return kind == InputKind::gif || (kind != InputKind::png && ends_with_any_case(path, ".gif"));
  };
  in.gif = command.inputs.size() == 1 && is_gif(command.inputs[0]);
  for (const std::string& path : command.inputs) {
    if (input_kind(path) == InputKind::dyr) {
      error = dyr_input_refusal(path);
      return false;
    }
    if (!in.gif && is_gif(path)) {
      error = path + ": a GIF must be the only input";
      return false;
    }
    in.files.emplace_back();
    if (!open_input(path, in.files.back(), error)) return false;
    int width = 0, height = 0;
    if (in.gif) {
      GifOutline outline;
      if (!gif_outline(in.files.back(), outline, error)) return false;
      width = outline.width;
      height = outline.height;
      in.frames = outline.frames;
    } else {
      if (!png_size(in.files.back(), width, height, error)) return false;
      ++in.frames;
    }
    if (width > SCREEN_WIDTH || height > SCREEN_LINES) {
      error = path + ": " + size_words(width, height) + " is larger than the 640x400 screen";
      return false;
    }
    if (in.files.size() > 1 && (width != in.width || height != in.height)) {
      error = path + ": " + size_words(width, height) + ", but the first frame (" +
              command.inputs[0] + ") is " + size_words(in.width, in.height) +
              "; all frames must be the same size";
      return false;
    }
    in.width = width;
    in.height = height;
  }
  return true;
}

// Decodes the frames in order, one at a time, into take (false stops).
bool decode_frames(const EncodeCommand& command, const Inputs& in,
                   const std::function<bool(InputFrame&)>& take, std::string& error) {
  if (in.gif) return read_gif(in.files[0], take, error);
  Progress progress("dyrtool encode", "reading frame", in.files.size());
  for (const InputFile& file : in.files) {
    progress.step();
    InputFrame f;
    if (!read_png(file, f.image, error)) return false;
    f.delay_ticks = command.delay_ticks;
    if (!take(f)) return true;
  }
  return true;
}

// Every text record follows a frame there is.
bool check_texts(size_t frames, const std::vector<TextEvent>& texts, std::string& error) {
  for (const TextEvent& ev : texts)
    if (ev.after_frame > frames) {
      error = "text line " + std::to_string(ev.line) + " follows frame " +
              std::to_string(ev.after_frame) + ", but there are only " + std::to_string(frames) +
              " frames";
      return false;
    }
  return true;
}

// The frames fit the screen, and every text record follows a frame there is.
bool check_frames(const std::vector<InputFrame>& frames, const EncodeOptions& options,
                  std::string& error) {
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
  return check_texts(frames.size(), options.texts, error);
}

// Whether a frame only lengthens the record before instead of making one:
// it shows what that record shows, no text or pause record came between,
// and the two delays together still fit the delay word.
bool lengthens_record(bool same_picture, bool text_since_frame, uint32_t record_delay,
                      uint32_t frame_delay) {
  return same_picture && !text_since_frame && record_delay + frame_delay <= MAX_DELAY;
}

// The records of one pass counted frame by frame as they are decoded, before
// any palette is made: frames equal to the one before in their colours' four
// bit levels lengthen its record, as the encoder merges them. Holds one frame.
class RecordCounter {
 public:
  explicit RecordCounter(const std::vector<TextEvent>& texts) {
    for (const TextEvent& ev : texts) ++texts_after_[ev.after_frame];
  }

  // False, with the reason, once the pass takes more records than the
  // header's one-byte count can hold.
  bool add(const InputFrame& f, size_t of_frames, std::string& error) {
    ++frames_;
    if (frames_ > 1 && lengthens_record(same_levels(previous_, f.image), text_since_frame_, delay_,
                                        f.delay_ticks)) {
      delay_ += f.delay_ticks;
    } else {
      ++records_;
      delay_ = f.delay_ticks;
    }
    const auto texts = texts_after_.find(frames_);
    text_since_frame_ = texts != texts_after_.end();
    if (text_since_frame_) records_ += texts->second;
    previous_ = f.image;
    if (records_ <= MAX_PASS_RECORDS) return true;
    error = "one pass would take more than 255 records by frame " + std::to_string(frames_) +
            " of " + std::to_string(of_frames) +
            "; a DYR file holds at most 255 (frames equal to the one before do not count)";
    return false;
  }

 private:
  std::map<uint32_t, size_t> texts_after_;
  RgbImage previous_;
  uint32_t frames_ = 0;
  size_t records_ = 0;
  uint32_t delay_ = 0;
  bool text_since_frame_ = false;
};

// The command's frames, each input read once and no frame decoded before
// everything that the headers and the arguments tell has been checked; when
// the frames could make more records than a pass holds, they are counted as
// they are decoded, and the encoder is refused before it keeps any.
bool read_frames(const EncodeCommand& command, const std::vector<TextEvent>& texts,
                 std::vector<InputFrame>& frames, std::string& error) {
  if (video_input(command))
    return read_video_frames(command, frames, error) && check_texts(frames.size(), texts, error);
  Inputs in;
  if (!outline_inputs(command, in, error)) return false;
  if (!check_texts(in.frames, texts, error)) return false;
  if (in.frames + texts.size() > MAX_PASS_RECORDS) {
    RecordCounter counter(texts);
    bool fits = true;
    const auto count = [&](InputFrame& f) { return fits = counter.add(f, in.frames, error); };
    if (!decode_frames(command, in, count, error) || !fits) return false;
  }
  return decode_frames(
      command, in,
      [&](InputFrame& f) {
        frames.push_back(std::move(f));
        return true;
      },
      error);
}

bool quantise_frames(const std::vector<InputFrame>& frames, bool dither, Quantised& q,
                     std::string& error) {
  std::vector<const RgbImage*> images;
  for (const InputFrame& f : frames) images.push_back(&f.image);
  return quantise(images, dither, q, error);
}

// The records of one pass, frame by frame, with the text and pause records
// after the frames they follow; then, when asked, the loop-back record.
class PassBuilder {
 public:
  PassBuilder(const std::vector<InputFrame>& frames, const Quantised& q,
              const std::vector<TextEvent>& texts)
      : frames_(frames),
        q_(q),
        width_(frames[0].image.width),
        height_(frames[0].image.height),
        wide_((width_ + 7) / 8 * 8) {
    for (const TextEvent& ev : texts) texts_after_.emplace(ev.after_frame, &ev);
  }

  int wide() const { return wide_; }
  const std::vector<Record>& records() const { return records_; }

  // Every frame; returns how many were merged into the one before.
  size_t add_frames() {
    add_first();
    bool text_since_frame = add_texts(1);
    size_t merged = 0;
    Progress progress("dyrtool encode", "encoding frame", frames_.size());
    for (size_t i = 1; i < frames_.size(); ++i) {
      progress.update(i + 1);
      if (add_frame(i, text_since_frame)) ++merged;
      text_since_frame = add_texts(static_cast<uint32_t>(i + 1));
    }
    return merged;
  }

  void add_loop_back() {
    // Back to the first picture, shown as long as the first frame is, since
    // the next pass goes on with frame 2.
    const size_t pal0 = q_.frames[0].palette;
    const bool palette_changes = !same_palette(q_.palettes[pal0], q_.palettes[shown_palette_]);
    records_.push_back(
        {frames_[0].delay_ticks, TYPE_DELTA,
         delta_payload(shown_, first_, palette_changes ? &q_.palettes[pal0] : nullptr)});
  }

 private:
  Planes screen_of(size_t i) const {
    return planes_from_indices(widened(q_.frames[i].colours, width_, height_, wide_).data(), wide_,
                               height_);
  }

  // Record 1: the whole picture area as the full picture.
  void add_first() {
    first_ = screen_of(0);
    std::array<std::vector<uint8_t>, 4> rows;
    const int row_bytes = wide_ / 8;
    for (int p = 0; p < 4; ++p)
      for (int y = 0; y < height_; ++y)
        rows[p].insert(rows[p].end(), first_[p].begin() + y * LINE_BYTES,
                       first_[p].begin() + y * LINE_BYTES + row_bytes);
    dyrfile::Writer w;
    w.full_picture(0, 0, static_cast<uint16_t>(wide_ - 1), static_cast<uint16_t>(height_ - 1), rows,
                   q_.palettes[q_.frames[0].palette]);
    records_.push_back({frames_[0].delay_ticks, TYPE_DELTA, w.bytes});
    shown_ = first_;
    shown_palette_ = q_.frames[0].palette;
  }

  // Frame i as the smallest delta record from the one shown; true when it
  // changes nothing and only lengthens the record before.
  bool add_frame(size_t i, bool text_since_frame) {
    const Planes next = screen_of(i);
    const size_t pal = q_.frames[i].palette;
    const bool palette_changes = !same_palette(q_.palettes[pal], q_.palettes[shown_palette_]);
    Record& last = records_.back();
    bool merged = false;
    if (lengthens_record(!palette_changes && next == shown_, text_since_frame, last.delay,
                         frames_[i].delay_ticks)) {
      // Nothing changes: the frame only lengthens the one before.
      last.delay += frames_[i].delay_ticks;
      merged = true;
    } else {
      records_.push_back(
          {frames_[i].delay_ticks, TYPE_DELTA,
           delta_payload(shown_, next, palette_changes ? &q_.palettes[pal] : nullptr)});
    }
    shown_ = next;
    shown_palette_ = pal;
    return merged;
  }

  // The text and pause records that follow frame (1-based); true when any.
  bool add_texts(uint32_t frame) {
    auto [first, last] = texts_after_.equal_range(frame);
    for (auto it = first; it != last; ++it) {
      const TextEvent& ev = *it->second;
      if (ev.kind == TextEvent::Kind::pause) {
        records_.push_back({ev.delay_ticks, TYPE_PAUSE, {}});
      } else {
        records_.push_back({ev.delay_ticks, TYPE_TEXT, text_payload(ev)});
      }
    }
    return first != last;
  }

  const std::vector<InputFrame>& frames_;
  const Quantised& q_;
  const int width_;
  const int height_;
  const int wide_;  // the width widened to whole bytes
  std::multimap<uint32_t, const TextEvent*> texts_after_;
  std::vector<Record> records_;
  Planes first_;
  Planes shown_;
  size_t shown_palette_ = 0;
};

// What one pass may hold: the header counts its records in one byte, and a
// delay is one word.
bool check_pass(const std::vector<Record>& records, std::string& error) {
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
  return true;
}

std::vector<uint8_t> file_bytes(int wide, int height, size_t pass_records, bool fixed_timing,
                                const std::vector<Record>& records) {
  dyrfile::Writer w;
  w.header(static_cast<int16_t>(wide), static_cast<uint16_t>(height),
           static_cast<uint8_t>(pass_records), fixed_timing);
  for (const Record& r : records) {
    w.record(static_cast<uint16_t>(r.delay), r.type);
    w.raw(r.payload);
  }
  return std::move(w.bytes);
}

}  // namespace

bool encode_frames(const std::vector<InputFrame>& frames, const EncodeOptions& options,
                   std::vector<uint8_t>& out, EncodeReport& report, std::string& error) {
  report = EncodeReport{};
  if (!check_frames(frames, options, error)) return false;
  // The records counted before any palette is made.
  RecordCounter counter(options.texts);
  for (const InputFrame& f : frames)
    if (!counter.add(f, frames.size(), error)) return false;
  Quantised q;
  if (!quantise_frames(frames, options.dither, q, error)) return false;
  report.exact = q.exact;
  report.palettes = q.palettes.size();

  PassBuilder pass(frames, q, options.texts);
  report.merged_frames = pass.add_frames();
  report.records = pass.records().size();
  if (!check_pass(pass.records(), error)) return false;
  if (options.loop) pass.add_loop_back();
  out = file_bytes(pass.wide(), frames[0].image.height, report.records, options.fixed_timing,
                   pass.records());
  return true;
}

int run_encode(const EncodeCommand& command) {
  auto fail = [](const std::string& message) {
    say("dyrtool encode: %s\n", message.c_str());
    return 1;
  };
  auto refuse = [&](const std::string& message) { return fail(message) + 1; };
  if (!command.preview.empty() && !ends_with_any_case(command.preview, ".gif"))
    return fail("--preview=" + command.preview + ": the preview is a GIF (name it .gif)") + 1;
  if (command.fps && !(*command.fps > 0 && *command.fps <= 100))
    return fail("--fps takes a rate above 0 and at most 100 (a tick is 10 ms)") + 1;
  if (command.duration_seconds && !(*command.duration_seconds > 0))
    return fail("--duration takes a length above 0 seconds") + 1;
  if (!(command.start_seconds >= 0)) return fail("--start takes 0 seconds or more") + 1;
  std::string error;
  const std::string output = dyr_output_name(command.output, error);
  if (output.empty()) return refuse(error);
  if (const std::string refusal = output_refusal(command, output); !refusal.empty())
    return refuse(refusal);

  EncodeOptions options;
  options.loop = command.loop;
  options.fixed_timing = command.fixed_timing;
  options.dither = command.dither;
  if (!command.text_file.empty() && !read_text_records(command.text_file, options.texts, error))
    return fail(error);
  for (const std::string& words : command.text_words) {
    TextEvent ev;
    if (!parse_text_words(words, ev, error)) return refuse(error);
    options.texts.push_back(std::move(ev));
  }
  std::vector<InputFrame> frames;
  if (!read_frames(command, options.texts, frames, error)) return fail(error);
  std::vector<uint8_t> bytes;
  EncodeReport report;
  if (!encode_frames(frames, options, bytes, report, error)) return fail(error);
  if (!host::write_whole_file(output, bytes.data(), bytes.size(), error)) return fail(error);
  if (!command.preview.empty()) {
    ExportCommand preview;
    preview.input = output;
    preview.output = command.preview;
    preview.force = command.force;
    if (const int status = run_export(preview); status != 0) return status;
  }
  if (!quiet())
    show("%s: %zu %s in %zu %s, %zu %s%s%s\n", output.c_str(), frames.size(),
         frames.size() == 1 ? "frame" : "frames", report.records,
         report.records == 1 ? "record" : "records", bytes.size(),
         bytes.size() == 1 ? "byte" : "bytes", report.exact ? "" : ", colours reduced to 16",
         command.loop ? ", with a loop-back record" : "");
  return 0;
}

}  // namespace dyrtool
