// The terminal presenter. Like the window, it samples the monitor picture
// (render_monitor, the picture --dump-screen writes) when the machine's video
// generation says something shown has changed, and turns it into the
// terminal's own form with libchafa.
//
// A writer thread hands each drawing to the terminal and waits until the
// terminal has taken all of it (tcdrain); only then is the next picture
// sampled. So a slow terminal (a slow link, a slow emulator) sees fewer
// pictures, never a queue of old ones, and the player, paced by the machine's
// own timer, keeps its time whatever the terminal does. In symbols only the
// rows that changed are written again.
#include "host/terminal_view.h"

#include <chafa.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dos/dos.h"
#include "host/render.h"
#include "host/terminal.h"
#include "host/terminal_keys.h"
#include "host/terminal_query.h"
#include "host/window.h"
#include "pc98/keyboard.h"

extern char** environ;

namespace host {

namespace {

using Clock = std::chrono::steady_clock;

// No more pictures than a display shows: a fast terminal needs no more.
constexpr auto FRAME_PERIOD = std::chrono::microseconds(1'000'000 / 60);
// How long after the first change of a frame its sample waits: the player
// decodes a frame in far less.
constexpr auto SETTLE = std::chrono::milliseconds(2);
// A terminal that does not say how large its cells are in pixels.
constexpr int DEFAULT_CELL_WIDTH = 10;
constexpr int DEFAULT_CELL_HEIGHT = 20;
// How long the terminal has to answer the queries: a terminal answers at
// once, and one that does not answer at all costs this once at start-up.
constexpr int QUERY_TIMEOUT_MS = 300;
// The largest sixel image a terminal that does not say takes (xterm's
// default; it drops a larger one whole, leaving the screen blank).
constexpr PixelSize DEFAULT_SIXEL_LIMIT{1000, 1000};

// Whether standard input and output are the same terminal, whose replies to
// queries written on one come back on the other.
bool one_terminal() {
  struct stat in {
  }, out{};
  return ::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO) && ::fstat(STDIN_FILENO, &in) == 0 &&
         ::fstat(STDOUT_FILENO, &out) == 0 && in.st_rdev == out.st_rdev;
}

std::atomic<bool> refit_requested{false};
std::atomic<int> wake_write_fd{-1};
std::atomic<bool> picture_changed{true};  // the machine's video wake-up came

void wake() {
  const int fd = wake_write_fd.load();
  if (fd < 0) return;
  const char b = 0;
  [[maybe_unused]] ssize_t r = ::write(fd, &b, 1);
}

// The machine's video wake-up: runs on the changing thread, so it only notes
// the change and wakes the presenter (a write to a pipe).
void video_changed(void* /*context*/) {
  picture_changed.store(true);
  wake();
}

// Hands drawings to the terminal one at a time.
class Writer {
 public:
  Writer() : thread_([this] { run(); }) {}
  ~Writer() {
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
    }
    ready_.notify_one();
    thread_.join();
  }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  bool busy() const { return busy_.load(); }
  void send(std::string drawing) {
    {
      std::lock_guard lock(mutex_);
      job_ = std::move(drawing);
      busy_.store(true);
    }
    ready_.notify_one();
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ready_.wait(lock, [this] { return quit_ || busy_.load(); });
      if (quit_) return;
      std::string job = std::move(job_);
      lock.unlock();
      if (terminal_write(job.data(), job.size())) ::tcdrain(STDOUT_FILENO);
      lock.lock();
      busy_.store(false);
      wake();  // the presenter may sample the next picture
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::string job_;
  std::atomic<bool> busy_{false};
  bool quit_ = false;
  std::thread thread_;
};

struct TerminalShape {
  CellSize cells{80, 24};
  int cell_width = DEFAULT_CELL_WIDTH;
  int cell_height = DEFAULT_CELL_HEIGHT;
};

TerminalShape query_terminal() {
  TerminalShape shape;
  winsize ws{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    shape.cells = CellSize{ws.ws_col, ws.ws_row};
    if (ws.ws_xpixel >= ws.ws_col && ws.ws_ypixel >= ws.ws_row) {
      shape.cell_width = ws.ws_xpixel / ws.ws_col;
      shape.cell_height = ws.ws_ypixel / ws.ws_row;
    }
  }
  return shape;
}

// The form asked for; automatic: what the terminal answered it draws (kitty
// images, sixels; iTerm2 says only its name), else what the environment
// says it is. A terminal that answered trumps the environment, which a
// multiplexer or a remote shell may have carried over from another terminal.
ChafaPixelMode pixel_mode_for(TerminalFormat format, ChafaTermInfo* info,
                              const TerminalAnswers& answers) {
  switch (format) {
    case TerminalFormat::kitty:
      return CHAFA_PIXEL_MODE_KITTY;
    case TerminalFormat::sixel:
      return CHAFA_PIXEL_MODE_SIXELS;
    case TerminalFormat::iterm:
      return CHAFA_PIXEL_MODE_ITERM2;
    case TerminalFormat::symbols:
      return CHAFA_PIXEL_MODE_SYMBOLS;
    case TerminalFormat::automatic:
      break;
  }
  const bool iterm = chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_ITERM2_IMAGE) ||
                     answers.version.rfind("iTerm2", 0) == 0;
  if (answers.kitty) return CHAFA_PIXEL_MODE_KITTY;
  if (answers.answered) {
    if (iterm) return CHAFA_PIXEL_MODE_ITERM2;
    return answers.sixel ? CHAFA_PIXEL_MODE_SIXELS : CHAFA_PIXEL_MODE_SYMBOLS;
  }
  if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1)) {
    return CHAFA_PIXEL_MODE_KITTY;
  }
  if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_ITERM2_IMAGE)) {
    return CHAFA_PIXEL_MODE_ITERM2;
  }
  if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_SIXELS)) return CHAFA_PIXEL_MODE_SIXELS;
  return CHAFA_PIXEL_MODE_SYMBOLS;
}

ChafaCanvasMode canvas_mode_for(ChafaTermInfo* info) {
  if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_SET_COLOR_FGBG_DIRECT)) {
    return CHAFA_CANVAS_MODE_TRUECOLOR;
  }
  // 240: the 256 colours without the 16 that each terminal sets its own way.
  if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_SET_COLOR_FG_256)) {
    return CHAFA_CANVAS_MODE_INDEXED_240;
  }
  if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_SET_COLOR_FG_16)) {
    return CHAFA_CANVAS_MODE_INDEXED_16;
  }
  return CHAFA_CANVAS_MODE_FGBG_BGFG;
}

class TerminalView {
 public:
  TerminalView(const TerminalSettings& settings, dos::Dos& dos)
      : settings_(settings), dos_(dos), machine_(dos.machine()) {}
  ~TerminalView() {
    drop_canvases();
    if (info_ != nullptr) chafa_term_info_unref(info_);
  }
  TerminalView(const TerminalView&) = delete;
  TerminalView& operator=(const TerminalView&) = delete;

  bool open(std::string& error);
  [[noreturn]] void run();

 private:
  void fit();
  ChafaCanvas* make_canvas(int columns, int rows) const;
  void drop_canvases();
  bool draw(bool full);
  void read_keys(Clock::time_point now);

  TerminalSettings settings_;
  dos::Dos& dos_;  // the DOS layer of the playback shown: its way out
  pc98::Machine& machine_;
  ChafaTermInfo* info_ = nullptr;
  TerminalAnswers answers_;  // to the queries at start-up
  ChafaPixelMode pixel_mode_ = CHAFA_PIXEL_MODE_SYMBOLS;
  ChafaCanvasMode canvas_mode_ = CHAFA_CANVAS_MODE_TRUECOLOR;
  ChafaCanvas* canvas_ = nullptr;      // the whole picture
  std::map<int, ChafaCanvas*> bands_;  // bands of rows, by their count of rows
  CellRect rect_;
  int cell_width_ = DEFAULT_CELL_WIDTH;  // pixels of a terminal cell
  int cell_height_ = DEFAULT_CELL_HEIGHT;
  int wake_read_fd_ = -1;
  bool keys_from_terminal_ = false;
  TerminalKeyDecoder keys_;
  Clock::time_point escape_deadline_{};
  bool sampled_ = false;
  uint64_t sampled_generation_ = 0;
  std::vector<uint8_t> picture_;         // the picture sampled last
  std::vector<uint8_t> shown_;           // the picture drawn last (empty: none)
  std::vector<std::string> shown_rows_;  // symbols: each row as drawn last
  Writer writer_;
};

bool TerminalView::open(std::string& error) {
  int fds[2];
  if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) {
    error = "cannot make a pipe";
    return false;
  }
  wake_read_fd_ = fds[0];
  wake_write_fd.store(fds[1]);

  // What the terminal is known to speak decides the automatic form; what it
  // lacks for a form asked for is filled in with the common sequences.
  // One thread: a picture of 640 x 400 is small work, and libchafa's
  // threads, made and woken for each picture, would cost more than they save.
  chafa_set_n_threads(1);
  ChafaTermDb* db = chafa_term_db_get_default();
  info_ = chafa_term_db_detect(db, environ);
  // The terminal is asked (in raw mode, so its replies are not shown) what
  // it draws for the automatic form, and for sixels how large an image it
  // takes. Keys typed meanwhile are kept for the player.
  const bool graphics = settings_.format == TerminalFormat::automatic;
  if ((graphics || settings_.format == TerminalFormat::sixel) && one_terminal())
    answers_ = ask_terminal(STDIN_FILENO, STDOUT_FILENO, QUERY_TIMEOUT_MS, graphics);
  pixel_mode_ = pixel_mode_for(settings_.format, info_, answers_);
  canvas_mode_ = pixel_mode_ == CHAFA_PIXEL_MODE_SYMBOLS ? canvas_mode_for(info_)
                                                         : CHAFA_CANVAS_MODE_TRUECOLOR;
  ChafaTermInfo* fallback = chafa_term_db_get_fallback_info(db);
  chafa_term_info_supplement(info_, fallback);
  chafa_term_info_unref(fallback);

  keys_from_terminal_ = ::isatty(STDIN_FILENO) != 0;
  if (keys_from_terminal_) machine_.keyboard().set_window_source(true);
  if (!answers_.other.empty()) {
    std::vector<uint8_t> keys;
    keys_.feed(answers_.other.data(), answers_.other.size(), keys);
    if (keys_.waiting())
      escape_deadline_ =
          Clock::now() + std::chrono::milliseconds(TerminalKeyDecoder::ESC_TIMEOUT_MS);
    for (uint8_t k : keys) machine_.keyboard().push(k);
  }
  fit();
  return canvas_ != nullptr || (error = "libchafa cannot make a canvas", false);
}

void TerminalView::fit() {
  const TerminalShape shape = query_terminal();
  CellSize area = settings_.size.value_or(shape.cells);
  // An image that reaches the last row would scroll the screen when the
  // cursor steps below it.
  if (pixel_mode_ != CHAFA_PIXEL_MODE_SYMBOLS) {
    area.rows = std::max(1, std::min(area.rows, shape.cells.rows - 1));
  }
  // Symbols are two pixels of the picture to a cell, one above the other,
  // whatever the font: cells twice as high as wide.
  const bool symbols = pixel_mode_ == CHAFA_PIXEL_MODE_SYMBOLS;
  const int cell_width = symbols ? 1 : shape.cell_width;
  const int cell_height = symbols ? 2 : shape.cell_height;
  // A sixel image larger than the terminal takes is dropped whole.
  if (pixel_mode_ == CHAFA_PIXEL_MODE_SIXELS) {
    const PixelSize limit = answers_.sixel_limit.value_or(DEFAULT_SIXEL_LIMIT);
    area.columns = std::max(1, std::min(area.columns, limit.width / std::max(1, cell_width)));
    area.rows = std::max(1, std::min(area.rows, limit.height / std::max(1, cell_height)));
  }
  rect_ = fit_picture(area, cell_width, cell_height, settings_.aspect);
  // Centred in the terminal when the area asked for is smaller.
  rect_.column = std::max(0, (shape.cells.columns - rect_.columns) / 2);
  rect_.row = std::max(0, (shape.cells.rows - rect_.rows) / 2);
  if (pixel_mode_ != CHAFA_PIXEL_MODE_SYMBOLS)
    rect_.row = std::min(rect_.row, std::max(0, shape.cells.rows - 1 - rect_.rows));

  cell_width_ = shape.cell_width;
  cell_height_ = shape.cell_height;
  drop_canvases();
  canvas_ = make_canvas(rect_.columns, rect_.rows);
  shown_.clear();
  shown_rows_.assign(static_cast<size_t>(rect_.rows), std::string());
}

ChafaCanvas* TerminalView::make_canvas(int columns, int rows) const {
  ChafaCanvasConfig* config = chafa_canvas_config_new();
  chafa_canvas_config_set_geometry(config, columns, rows);
  chafa_canvas_config_set_cell_geometry(config, cell_width_, cell_height_);
  chafa_canvas_config_set_pixel_mode(config, pixel_mode_);
  chafa_canvas_config_set_canvas_mode(config, canvas_mode_);
  if (pixel_mode_ == CHAFA_PIXEL_MODE_SYMBOLS) {
    // Half and quarter blocks, the other block elements and the borders; no
    // wide symbols (they depend on the font) and no inverted ones.
    ChafaSymbolMap* map = chafa_symbol_map_new();
    chafa_symbol_map_add_by_tags(
        map, static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_BLOCK | CHAFA_SYMBOL_TAG_BORDER |
                                          CHAFA_SYMBOL_TAG_SPACE));
    chafa_symbol_map_remove_by_tags(
        map, static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_WIDE | CHAFA_SYMBOL_TAG_INVERTED));
    chafa_canvas_config_set_symbol_map(config, map);
    chafa_symbol_map_unref(map);
  }
  ChafaCanvas* canvas = chafa_canvas_new(config);
  chafa_canvas_config_unref(config);
  return canvas;
}

void TerminalView::drop_canvases() {
  if (canvas_ != nullptr) chafa_canvas_unref(canvas_);
  canvas_ = nullptr;
  for (auto& [rows, band] : bands_) chafa_canvas_unref(band);
  bands_.clear();
}

// Samples the picture and, when it differs from what the terminal shows (or
// full is set: a new fit, a screen taken back), sends the drawing: in symbols
// and sixels only the band of rows that holds the lines that changed (both
// overwrite what is under them), in the other forms the whole picture.
bool TerminalView::draw(bool full) {
  const uint64_t generation = machine_.video_generation();
  if (!full && sampled_ && generation == sampled_generation_) return false;
  render_monitor(machine_, picture_);
  sampled_ = true;
  sampled_generation_ = generation;
  if (!full && picture_ == shown_) return false;

  int first_line = 0, end_line = SCREEN_HEIGHT;
  const bool banded =
      pixel_mode_ == CHAFA_PIXEL_MODE_SYMBOLS || pixel_mode_ == CHAFA_PIXEL_MODE_SIXELS;
  if (!full && banded && shown_.size() == picture_.size()) {
    const size_t line_bytes = SCREEN_WIDTH * 3;
    const auto same = [&](int line) {
      const auto at = static_cast<std::ptrdiff_t>(line * line_bytes);
      return std::equal(picture_.begin() + at, picture_.begin() + at + line_bytes,
                        shown_.begin() + at);
    };
    while (first_line < end_line && same(first_line)) ++first_line;
    while (end_line > first_line && same(end_line - 1)) --end_line;
  }
  shown_ = picture_;

  // The rows of cells that hold those lines; in sixels, rows whose pixels
  // are whole bands of six lines, so that nothing between two is left out.
  const int rows = rect_.rows;
  int first_row = first_line * rows / SCREEN_HEIGHT;
  int end_row = (end_line * rows + SCREEN_HEIGHT - 1) / SCREEN_HEIGHT;
  if (pixel_mode_ == CHAFA_PIXEL_MODE_SIXELS) {
    const int step = 6 / std::gcd(cell_height_, 6);
    first_row -= first_row % step;
    end_row = std::min(rows, (end_row + step - 1) / step * step);
  }
  ChafaCanvas* canvas = canvas_;
  if (end_row - first_row != rows) {
    ChafaCanvas*& band = bands_[end_row - first_row];
    if (band == nullptr) band = make_canvas(rect_.columns, end_row - first_row);
    canvas = band;
  }
  const int source_first = first_row * SCREEN_HEIGHT / rows;
  const int source_end = end_row * SCREEN_HEIGHT / rows;
  chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGB8,
                               picture_.data() + source_first * SCREEN_WIDTH * 3, SCREEN_WIDTH,
                               source_end - source_first, SCREEN_WIDTH * 3);
  GString* printed = chafa_canvas_print(canvas, info_);

  std::string drawing;
  char move[32];
  const auto move_to = [&](int row) {
    std::snprintf(move, sizeof move, "\033[%d;%dH", rect_.row + row + 1, rect_.column + 1);
    drawing += move;
  };
  if (full) drawing += "\033[0m\033[2J";
  if (pixel_mode_ == CHAFA_PIXEL_MODE_SYMBOLS) {
    // One line of text a row, each ending with its attributes reset; a row
    // the same as the one shown is not sent again.
    const std::string_view all(printed->str, printed->len);
    size_t start = 0;
    for (int row = first_row; row < end_row && start <= all.size(); ++row) {
      size_t end = all.find('\n', start);
      if (end == std::string_view::npos) end = all.size();
      const std::string_view line = all.substr(start, end - start);
      std::string& shown = shown_rows_[static_cast<size_t>(row)];
      if (full || line != shown) {
        move_to(row);
        drawing += line;
        shown.assign(line);
      }
      start = end + 1;
    }
  } else {
    // A kitty image stays in the terminal until deleted: the one before goes.
    if (pixel_mode_ == CHAFA_PIXEL_MODE_KITTY) drawing += "\033_Ga=d,q=2\033\\";
    move_to(first_row);
    drawing.append(printed->str, printed->len);
  }
  g_string_free(printed, TRUE);
  if (drawing.empty()) return false;
  writer_.send(std::move(drawing));
  return true;
}

void TerminalView::read_keys(Clock::time_point now) {
  std::vector<uint8_t> keys;
  uint8_t buf[256];
  const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
  if (n > 0) {
    keys_.feed(buf, static_cast<size_t>(n), keys);
    if (keys_.waiting())
      escape_deadline_ = now + std::chrono::milliseconds(TerminalKeyDecoder::ESC_TIMEOUT_MS);
  } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
    // The terminal hung up: nothing more can be typed or shown.
    keys_from_terminal_ = false;
    machine_.keyboard().set_window_source(false);
  }
  for (uint8_t k : keys) machine_.keyboard().push(k);
}

void TerminalView::run() {
  terminal_take_screen();
  dos::warnings_hold(dos_, true);  // written when the screen is given back
  machine_.video_watch().set_wake(video_changed, nullptr);
  bool full = true;
  Clock::time_point next_frame = Clock::now();
  // When the wake-up for the change not yet drawn was seen: the sample waits
  // a moment more, so that it takes the whole of a frame being decoded.
  std::optional<Clock::time_point> change_seen;
  for (;;) {
    Clock::time_point now = Clock::now();
    if (!change_seen && picture_changed.load()) change_seen = now;
    // Asleep until a key, the picture's wake-up, the writer done or a refit;
    // a change waits for the writer, the end of its frame and the next period.
    std::optional<Clock::time_point> sample_at;
    if (!writer_.busy() && full) sample_at = next_frame;
    if (!writer_.busy() && !full && change_seen) {
      sample_at = std::max(next_frame, *change_seen + SETTLE);
    }
    std::optional<Clock::time_point> until = sample_at;
    if (keys_.waiting()) until = until ? std::min(*until, escape_deadline_) : escape_deadline_;
    const int timeout_ms =
        until ? static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(
                                     std::max(*until - now, Clock::duration::zero()))
                                     .count())
              : -1;
    pollfd fds[2] = {{wake_read_fd_, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    const int ready = ::poll(fds, keys_from_terminal_ ? 2 : 1, timeout_ms);
    now = Clock::now();
    if (ready > 0 && (fds[0].revents & POLLIN)) {
      char drain[64];
      while (::read(wake_read_fd_, drain, sizeof drain) > 0) {
      }
    }
    if (ready > 0 && keys_from_terminal_ && fds[1].revents != 0) read_keys(now);
    if (keys_.waiting() && now >= escape_deadline_) {
      std::vector<uint8_t> keys;
      keys_.timed_out(keys);
      for (uint8_t k : keys) machine_.keyboard().push(k);
    }
    if (refit_requested.exchange(false)) {
      fit();
      full = true;
    }
    if (sample_at && now >= *sample_at && !writer_.busy()) {
      // Armed before the generation is read (in draw): a change from here on
      // either shows in this sample or wakes the presenter for the next.
      picture_changed.store(false);
      change_seen.reset();
      machine_.video_watch().arm();
      if (draw(full)) {
        full = false;
        next_frame = now + FRAME_PERIOD;
      }
    }
  }
}

}  // namespace

CellRect fit_picture(CellSize area, int cell_width, int cell_height, Aspect aspect) {
  const int picture_width = SCREEN_WIDTH;
  const int picture_height = picture_height_for(aspect);
  CellRect r;
  const int columns = std::max(area.columns, 1);
  const int rows = std::max(area.rows, 1);
  // As wide as the area, unless that is too tall; then as tall as the area.
  // Cells in pixels: columns * cell_width / (rows * cell_height) = the picture's shape.
  const long long want_rows =
      (2LL * columns * cell_width * picture_height + picture_width * cell_height) /
      (2LL * picture_width * cell_height);
  if (want_rows <= rows) {
    r.columns = columns;
    r.rows = static_cast<int>(std::max(1LL, want_rows));
  } else {
    r.rows = rows;
    const long long want_columns =
        (2LL * rows * cell_height * picture_width + picture_height * cell_width) /
        (2LL * picture_height * cell_width);
    r.columns = static_cast<int>(std::clamp<long long>(want_columns, 1, columns));
  }
  r.column = (columns - r.columns) / 2;
  r.row = (rows - r.rows) / 2;
  return r;
}

void terminal_view_refit() {
  refit_requested.store(true);
  wake();
}

bool run_terminal(const TerminalSettings& settings, dos::Dos& dos, std::string& error) {
  TerminalView view(settings, dos);
  if (!view.open(error)) return false;
  view.run();
}

}  // namespace host
