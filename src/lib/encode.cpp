#include "lib/encode.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>

#include "format/dyr_writer.h"
#include "lib/delta_encoder.h"
#include "lib/planes.h"
#include "lib/quantise.h"

namespace dyr::lib {

inline namespace encoder {

constexpr uint8_t TYPE_DELTA = dyr::RECORD_DELTA;
constexpr uint8_t TYPE_TEXT = dyr::RECORD_TEXT;
constexpr uint8_t TYPE_PAUSE = dyr::RECORD_PAUSE;
constexpr size_t MAX_PASS_RECORDS = dyr::MAX_PASS_RECORDS;
constexpr uint32_t MAX_DELAY = dyr::MAX_DELAY_TICKS;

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

std::vector<uint8_t> text_payload(const TextEvent& ev) {
  dyrfile::Writer w;
  w.byte(0).byte(ev.column).byte(ev.row).raw(ev.sjis).byte(0);
  return w.bytes;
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
    for (size_t i = 1; i < frames_.size(); ++i) {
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

}  // namespace encoder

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

}  // namespace dyr::lib

namespace dyr {

struct PassCounter::Impl {
  explicit Impl(const std::vector<TextEvent>& texts) : counter(texts) {}
  lib::RecordCounter counter;
};

PassCounter::PassCounter(const std::vector<TextEvent>& texts)
    : impl_(std::make_unique<Impl>(texts)) {}
PassCounter::PassCounter(PassCounter&&) noexcept = default;
PassCounter& PassCounter::operator=(PassCounter&&) noexcept = default;
PassCounter::~PassCounter() = default;

void PassCounter::add(const RgbFrame& frame, size_t of_frames) {
  std::string error;
  if (!impl_->counter.add(frame, of_frames, error)) throw Error(Error::Fault::argument, "", error);
}

void check_text_events(size_t frames, const std::vector<TextEvent>& texts) {
  std::string error;
  if (!lib::check_texts(frames, texts, error)) throw Error(Error::Fault::argument, "", error);
}

}  // namespace dyr
