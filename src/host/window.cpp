// The window presenter. Like a monitor, it samples the machine's video state
// (render_monitor, the same picture as --dump-screen) when the machine's
// video generation says something shown has changed, at most once a display
// refresh, and shows it scaled by a whole number, nearest-neighbour,
// letterboxed in the window. It sleeps until there is something to do: the
// machine's video wake-up (an SDL event the changing thread pushes, one per
// sample at most), an event of the window, or the end of the refresh period
// that holds back a sample. It shares nothing with the player but the
// machine's race-free state, that wake-up and the keyboard buffer, so
// neither ever waits for the other.
#include "host/window.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "decode/text.h"
#include "dos/dos.h"
#include "host/dumps.h"
#include "host/keymap.h"
#include "host/printable.h"
#include "host/render.h"
#include "host/sdl_library.h"
#include "host/window_startup.h"
#include "pc98/keyboard.h"
#include "pc98/timer.h"

namespace host {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int FALLBACK_REFRESH_HZ = 60;

// The last part of a DOS-style or host path ("\\" and "/" both separate).
std::string base_name(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void print_line(const std::string& text) {
  // On a raw-mode terminal a line feed alone does not return the carriage.
  // The screenshot's name comes from the file's, which may hold anything.
  std::fprintf(stderr, "%s%s", printable(text).c_str(), isatty(STDERR_FILENO) ? "\r\n" : "\n");
}

class Window {
 public:
  Window(const WindowSettings& settings, dos::Dos& dos)
      : settings_(settings), dos_(dos), machine_(dos.machine()) {}
  ~Window() { close(); }
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  bool open(std::string& error);
  [[noreturn]] void run();
  void close();  // safe to call more than once

 private:
  static void wake(void* context);
  bool create_texture();
  void handle(const SDL_Event& event);
  void key_down(const SDL_KeyboardEvent& key);
  void fit_to_screen(int scale, int picture_height);
  void push_key(uint8_t byte);
  void draw_picture(const SDL_Rect& dst, bool sharp);
  void draw_paused_mark(const SDL_Rect& picture);
  void toggle_fullscreen();
  void fill_screen(bool fill);
  void toggle_pause();
  void screenshot();
  void update_title();
  void update_refresh_period();
  void want_sample();
  Clock::time_point refresh_time(int64_t refresh) const;
  void sample();
  void upload();
  void present();
  [[noreturn]] void closed();

  WindowSettings settings_;
  dos::Dos& dos_;  // the DOS layer of the playback shown: its way out
  pc98::Machine& machine_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  SDL_Texture* sharp_ = nullptr;  // the picture at a whole multiple, for a sharp scaling
  int sharp_w_ = 0, sharp_h_ = 0;
  bool sdl_started_ = false;
  bool fullscreen_ = false;
  SDL_Rect windowed_{};        // where the window stood before it filled the screen itself
  bool watching_ = false;      // the machine's video wake-up calls wake()
  uint32_t wake_event_ = 0;    // the SDL event type wake() pushes
  bool needs_sample_ = false;  // the picture may have changed since the last sample
  bool needs_present_ = true;  // a new picture, or exposed, resized, toggled
  int screenshot_number_ = 1;
  Clock::duration refresh_period_ = std::chrono::microseconds(1'000'000 / FALLBACK_REFRESH_HZ);
  // Samples fall on a grid of refreshes, like a monitor's: a change waits
  // for the next one, so a frame the player writes in a burst between two
  // refreshes is sampled once, complete, and never twice in one refresh.
  Clock::time_point refresh_origin_;  // refresh 0
  int64_t sampled_refresh_ = -1;      // the refresh of the last sample
  int64_t next_refresh_ = 0;          // the refresh of the sample wanted
  bool sampled_ = false;              // picture_ holds a sample
  uint64_t sampled_generation_ = 0;   // the machine's video generation before it
  std::vector<uint8_t> picture_;      // the picture sampled last
  std::vector<uint8_t> shown_;        // the picture in the texture (empty: none)
};

bool Window::open(std::string& error) {
  use_utf8_titles();
  set_hints();
  if (sdl.InitSubSystem(SDL_INIT_VIDEO) != 0) {
    error = sdl.GetError();
    return false;
  }
  sdl_started_ = true;
  catch_x_failures(dos_);

  const int picture_height = picture_height_for(settings_.aspect);
  const int scale = std::max(1, settings_.scale);
  fullscreen_ = settings_.fullscreen;
  uint32_t flags = SDL_WINDOW_RESIZABLE;
  if (fullscreen_) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  window_ =
      sdl.CreateWindow(window_title(settings_.file_name, false).c_str(), SDL_WINDOWPOS_CENTERED,
                       SDL_WINDOWPOS_CENTERED, SCREEN_WIDTH * scale, picture_height * scale, flags);
  if (window_ == nullptr) {
    error = sdl.GetError();
    return false;
  }
  fit_to_screen(scale, picture_height);

  renderer_ = create_renderer(window_);
  if (renderer_ == nullptr || !create_texture()) {
    error = sdl.GetError();
    return false;
  }
  update_refresh_period();
  wake_event_ = sdl.RegisterEvents(1);
  if (wake_event_ == static_cast<uint32_t>(-1)) {
    error = "no SDL event type left for the picture's wake-up";
    return false;
  }
  // After the renderer, which may have made the window anew (for OpenGL)
  // with SDL's own title.
  set_legacy_title(window_, window_title(settings_.file_name, false));
  if (fullscreen_ && !window_manager_running(window_)) {
    sdl.SetWindowFullscreen(window_, 0);
    fill_screen(true);
  }
  machine_.video_watch().set_wake(wake, this);
  watching_ = true;
  sdl.StartTextInput();
  machine_.keyboard().set_window_source(true);
  return true;
}

// A window that would not fit the usable part of the screen (without the
// panels, and with its own frame) is brought down to the largest whole scale
// that fits, or below scale 1 to the largest picture of its shape, and says
// so; a window taller than the screen would hide its own bottom lines.
void Window::fit_to_screen(int scale, int picture_height) {
  SDL_Rect usable{};
  const int display = std::max(0, sdl.GetWindowDisplayIndex(window_));
  if (sdl.GetDisplayUsableBounds(display, &usable) != 0 || usable.w <= 0 || usable.h <= 0) return;
  int top = 0, left = 0, bottom = 0, right = 0;
  if (sdl.GetWindowBordersSize(window_, &top, &left, &bottom, &right) != 0) {
    top = left = bottom = right = 0;  // no frame known (no window manager)
  }
  const int room_w = usable.w - left - right;
  const int room_h = usable.h - top - bottom;
  if (SCREEN_WIDTH * scale <= room_w && picture_height * scale <= room_h) return;
  const int fits = std::min(room_w / SCREEN_WIDTH, room_h / picture_height);
  int w = SCREEN_WIDTH * fits, h = picture_height * fits;
  if (fits < 1) {
    const PictureRect r =
        picture_rect(std::max(room_w, 1), std::max(room_h, 1), settings_.aspect, true);
    w = std::max(r.width, 1);
    h = std::max(r.height, 1);
  } else {
    sdl.SetWindowMinimumSize(window_, SCREEN_WIDTH, picture_height);
  }
  sdl.SetWindowSize(window_, w, h);
  sdl.SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED_DISPLAY(display),
                        SDL_WINDOWPOS_CENTERED_DISPLAY(display));
  if (!settings_.quiet) {
    const std::string now =
        fits >= 1 ? "scale " + std::to_string(fits) : std::to_string(w) + "x" + std::to_string(h);
    print_line("dyrload: a window at scale " + std::to_string(scale) + " (" +
               std::to_string(SCREEN_WIDTH * scale) + "x" + std::to_string(picture_height * scale) +
               ") does not fit the screen's " + std::to_string(room_w) + "x" +
               std::to_string(room_h) + "; it opens at " + now);
  }
}

bool Window::create_texture() {
  if (texture_ != nullptr) sdl.DestroyTexture(texture_);
  texture_ = sdl.CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                               SCREEN_WIDTH, SCREEN_HEIGHT);
  if (texture_ == nullptr) return false;
  sdl.SetTextureScaleMode(texture_, SDL_ScaleModeNearest);
  shown_.clear();  // the next sample fills it
  want_sample();
  needs_present_ = true;
  return true;
}

// On the thread that changed the picture: one event per arm, so at most one
// is ever waiting in the queue.
void Window::wake(void* context) {
  SDL_Event event{};
  event.type = static_cast<Window*>(context)->wake_event_;
  sdl.PushEvent(&event);
}

void Window::close() {
  // No wake-up is pushed into an event queue that is going away.
  if (watching_) machine_.video_watch().set_wake(nullptr, nullptr);
  watching_ = false;
  if (sharp_ != nullptr) sdl.DestroyTexture(sharp_);
  if (texture_ != nullptr) sdl.DestroyTexture(texture_);
  if (renderer_ != nullptr) sdl.DestroyRenderer(renderer_);
  sharp_ = nullptr;
  if (window_ != nullptr) sdl.DestroyWindow(window_);
  texture_ = nullptr;
  renderer_ = nullptr;
  window_ = nullptr;
  if (sdl_started_) {
    sdl.QuitSubSystem(SDL_INIT_VIDEO);
    sdl.Quit();
    sdl_started_ = false;
  }
}

void Window::update_refresh_period() {
  SDL_DisplayMode mode{};
  int hz = 0;
  const int display = sdl.GetWindowDisplayIndex(window_);
  if (display >= 0 && sdl.GetCurrentDisplayMode(display, &mode) == 0) hz = mode.refresh_rate;
  if (hz < 24 || hz > 500) hz = FALLBACK_REFRESH_HZ;  // unknown (0) or implausible
  refresh_period_ = std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1)) / hz;
  refresh_origin_ = Clock::now();  // a new grid
  sampled_refresh_ = -1;
  if (needs_sample_) {
    needs_sample_ = false;
    want_sample();  // on the new grid
  }
}

Clock::time_point Window::refresh_time(int64_t refresh) const {
  return refresh_origin_ + refresh * refresh_period_;
}

// A sample at the first refresh from now that is after the last sample's;
// the first picture at once.
void Window::want_sample() {
  if (needs_sample_) return;
  needs_sample_ = true;
  const auto now = Clock::now();
  int64_t refresh = (now - refresh_origin_) / refresh_period_;
  if (sampled_ && refresh_time(refresh) < now) ++refresh;
  next_refresh_ = std::max(refresh, sampled_refresh_ + 1);
}

void Window::run() {
  for (;;) {
    // Sleep until there is something to do: with a sample wanted, until its
    // refresh; otherwise until an event (the picture's wake-up among them).
    SDL_Event event;
    int got = 0;
    if (needs_sample_) {
      const auto left = refresh_time(next_refresh_) - Clock::now();
      got = left <= Clock::duration::zero()
                ? sdl.PollEvent(&event)
                : sdl.WaitEventTimeout(
                      &event,
                      static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count()));
    } else {
      got = sdl.WaitEvent(&event);
    }
    if (got != 0) {
      handle(event);
      while (sdl.PollEvent(&event) != 0) handle(event);
    }
    if (needs_sample_ && Clock::now() >= refresh_time(next_refresh_)) {
      // After a stall (a suspended process, a slow present), no burst of
      // catch-up samples: the next wanted falls on a refresh from now.
      sampled_refresh_ = next_refresh_;
      sample();
    }
    if (needs_present_) present();
  }
}

void Window::sample() {
  needs_sample_ = false;
  const uint32_t flags = sdl.GetWindowFlags(window_);
  // Hidden or minimised: nothing is shown, and nothing is armed; showing
  // the window again asks for a sample.
  if ((flags & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) != 0) return;

  // Armed before the generation is taken: a change made from here on
  // either shows in this generation or wakes the window for the next.
  machine_.video_watch().arm();
  // The generation is taken before the sample: a change made while it is
  // being sampled gives a new number, and so a new sample.
  const uint64_t generation = machine_.video_generation();
  if (!sampled_ || generation != sampled_generation_) {
    render_monitor(machine_, picture_);
    sampled_ = true;
    sampled_generation_ = generation;
  }
  upload();
}

// The rows of the texture that differ from the sample, and nothing when
// none does.
void Window::upload() {
  constexpr size_t ROW_BYTES = size_t{SCREEN_WIDTH} * 3;
  int first = 0;
  int end = SCREEN_HEIGHT;
  if (shown_.size() == picture_.size()) {
    while (first < end &&
           std::memcmp(&picture_[first * ROW_BYTES], &shown_[first * ROW_BYTES], ROW_BYTES) == 0) {
      ++first;
    }
    while (end > first && std::memcmp(&picture_[(end - 1) * ROW_BYTES],
                                      &shown_[(end - 1) * ROW_BYTES], ROW_BYTES) == 0) {
      --end;
    }
    if (first == end) return;
  }
  const SDL_Rect rows{0, first, SCREEN_WIDTH, end - first};
  void* pixels = nullptr;
  int pitch = 0;
  if (sdl.LockTexture(texture_, &rows, &pixels, &pitch) != 0) {
    shown_.clear();  // the texture's contents are unknown: upload all at the next sample
    want_sample();
    return;
  }
  const uint8_t* src = picture_.data() + first * ROW_BYTES;
  for (int y = 0; y < end - first; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + y * pitch);
    for (int x = 0; x < SCREEN_WIDTH; ++x, src += 3) {
      row[x] = (uint32_t{src[0]} << 16) | (uint32_t{src[1]} << 8) | src[2];
    }
  }
  sdl.UnlockTexture(texture_);
  shown_ = picture_;
  needs_present_ = true;
}

void Window::present() {
  needs_present_ = false;
  const uint32_t flags = sdl.GetWindowFlags(window_);
  if (!sampled_ || (flags & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) != 0) return;
  int out_w = 0, out_h = 0;
  sdl.GetRendererOutputSize(renderer_, &out_w, &out_h);
  const PictureRect r = picture_rect(out_w, out_h, settings_.aspect, !fullscreen_);
  const SDL_Rect dst{r.x, r.y, r.width, r.height};
  // Black bars around the picture (none when it fills the window), rather
  // than clearing what the picture covers anyway.
  const SDL_Rect bars[4] = {{0, 0, out_w, r.y},
                            {0, r.y + r.height, out_w, out_h - r.y - r.height},
                            {0, r.y, r.x, r.height},
                            {r.x + r.width, r.y, out_w - r.x - r.width, r.height}};
  sdl.SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  for (const SDL_Rect& bar : bars) {
    if (bar.w > 0 && bar.h > 0) sdl.RenderFillRect(renderer_, &bar);
  }
  draw_picture(dst, r.sharp);
  if (machine_.timer().frozen()) draw_paused_mark(dst);
  sdl.RenderPresent(renderer_);
}

// A whole-number scale is a plain nearest-neighbour copy. Any other size is
// drawn sharp: nearest-neighbour up to the next whole multiple across and
// down, then smoothed down to the size, so that every screen pixel keeps
// square edges and only the seams between them are blended.
void Window::draw_picture(const SDL_Rect& dst, bool sharp) {
  if (sharp) {
    const int w = SCREEN_WIDTH * ((dst.w + SCREEN_WIDTH - 1) / SCREEN_WIDTH);
    const int h = SCREEN_HEIGHT * ((dst.h + SCREEN_HEIGHT - 1) / SCREEN_HEIGHT);
    if (sharp_ == nullptr || sharp_w_ != w || sharp_h_ != h) {
      if (sharp_ != nullptr) sdl.DestroyTexture(sharp_);
      sharp_ = sdl.CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET, w, h);
      sharp_w_ = w;
      sharp_h_ = h;
      if (sharp_ != nullptr) sdl.SetTextureScaleMode(sharp_, SDL_ScaleModeLinear);
    }
    if (sharp_ != nullptr && sdl.SetRenderTarget(renderer_, sharp_) == 0) {
      sdl.RenderCopy(renderer_, texture_, nullptr, nullptr);
      sdl.SetRenderTarget(renderer_, nullptr);
      sdl.RenderCopy(renderer_, sharp_, nullptr, &dst);
      return;
    }
  }
  sdl.RenderCopy(renderer_, texture_, nullptr, &dst);  // no target textures: nearest
}

// While the host's Pause holds the machine clock, a small pause sign in the
// picture's top right corner (the window's own, never part of the picture
// that screenshots and dumps hold).
void Window::draw_paused_mark(const SDL_Rect& picture) {
  const int unit = std::max(4, picture.h / 80);
  const SDL_Rect box{picture.x + picture.w - unit * 7, picture.y + unit, unit * 6, unit * 6};
  sdl.SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
  sdl.SetRenderDrawColor(renderer_, 0, 0, 0, 160);
  sdl.RenderFillRect(renderer_, &box);
  sdl.SetRenderDrawColor(renderer_, 255, 255, 255, 255);
  const SDL_Rect bars[2] = {{box.x + unit * 3 / 2, box.y + unit, unit, unit * 4},
                            {box.x + unit * 7 / 2, box.y + unit, unit, unit * 4}};
  sdl.RenderFillRects(renderer_, bars, 2);
  sdl.SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
}

void Window::handle(const SDL_Event& event) {
  if (event.type == wake_event_) {
    want_sample();
    return;
  }
  switch (event.type) {
    case SDL_QUIT:
      closed();
    case SDL_WINDOWEVENT:
      switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          closed();
        case SDL_WINDOWEVENT_DISPLAY_CHANGED:
          update_refresh_period();
          needs_present_ = true;
          break;
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED:
          // Nothing was sampled while it was away.
          want_sample();
          needs_present_ = true;
          break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_MAXIMIZED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          needs_present_ = true;
          break;
        default:
          break;
      }
      break;
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET:
      // The texture's contents (or the texture) are gone: make it again.
      if (!create_texture()) {
        print_line(std::string("dyrload: the window's picture was lost: ") + sdl.GetError());
        closed();
      }
      break;
    case SDL_KEYDOWN:
      key_down(event.key);
      break;
    case SDL_TEXTINPUT:
      for (uint8_t b : text_input_bytes(event.text.text)) push_key(b);
      break;
    default:
      break;
  }
}

void Window::key_down(const SDL_KeyboardEvent& key) {
  const SDL_Keycode code = key.keysym.sym;
  const uint16_t modifiers = key.keysym.mod;
  switch (host_key_for(code, modifiers, key.repeat != 0)) {
    case HostKey::toggle_fullscreen:
      toggle_fullscreen();
      return;
    case HostKey::screenshot:
      screenshot();
      return;
    case HostKey::toggle_pause:
      toggle_pause();
      return;
    case HostKey::none:
      break;
  }
  // A host key held down repeats into nothing: key_byte_for gives no byte
  // for F11, F12, Pause or Alt+Enter.
  if (const auto byte = key_byte_for(code, modifiers)) push_key(*byte);
}

// A quit key while the host's Pause holds the clock ends at once, as closing
// the window does: the program would see it only when the frozen frame ends.
void Window::push_key(uint8_t byte) {
  if (machine_.timer().frozen() && dyr::is_quit_key(byte)) closed();
  machine_.keyboard().push(byte);
}

void Window::toggle_fullscreen() {
  const bool want = !fullscreen_;
  if (!window_manager_running(window_)) {
    fill_screen(want);
  } else if (sdl.SetWindowFullscreen(window_, want ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0) {
    fullscreen_ = want;
  }
  needs_present_ = true;
}

// Full screen without a window manager: the window itself covers its
// display, and goes back to where it stood.
void Window::fill_screen(bool fill) {
  if (fill) {
    SDL_Rect bounds;
    const int display = sdl.GetWindowDisplayIndex(window_);
    if (display < 0 || sdl.GetDisplayBounds(display, &bounds) != 0) return;
    sdl.GetWindowPosition(window_, &windowed_.x, &windowed_.y);
    sdl.GetWindowSize(window_, &windowed_.w, &windowed_.h);
    sdl.SetWindowPosition(window_, bounds.x, bounds.y);
    sdl.SetWindowSize(window_, bounds.w, bounds.h);
  } else if (windowed_.w > 0) {
    sdl.SetWindowSize(window_, windowed_.w, windowed_.h);
    sdl.SetWindowPosition(window_, windowed_.x, windowed_.y);
  }
  fullscreen_ = fill;
}

void Window::toggle_pause() {
  pc98::IntervalTimer& timer = machine_.timer();
  timer.set_frozen(!timer.frozen());
  update_title();
  needs_present_ = true;  // the pause sign comes or goes
}

void Window::update_title() {
  const std::string title = window_title(settings_.file_name, machine_.timer().frozen());
  sdl.SetWindowTitle(window_, title.c_str());
  set_legacy_title(window_, title);
}

// The picture the window shows, text screen included: what --dump-screen
// writes at exit.
void Window::screenshot() {
  std::vector<uint8_t> picture;
  render_monitor(machine_, picture);
  std::string path;
  std::error_code ec;
  do {
    path = screenshot_name(settings_.file_name, screenshot_number_++);
  } while (std::filesystem::exists(path, ec) && screenshot_number_ < 100000);
  std::string error;
  if (write_png_rgb(path, picture.data(), SCREEN_WIDTH, SCREEN_HEIGHT, error)) {
    print_line("dyrload: screenshot saved to " + path);
  } else {
    print_line("dyrload: " + error);
  }
}

void Window::closed() {
  close();  // the window goes at once, before the dumps are written
  dos::exit_process(dos_, 1);
}

}  // namespace

int picture_height_for(Aspect aspect) {
  return aspect == Aspect::four_three ? SCREEN_WIDTH * 3 / 4 : SCREEN_HEIGHT;
}

PictureRect picture_rect(int out_width, int out_height, Aspect aspect, bool fill) {
  const int base_w = SCREEN_WIDTH;
  const int base_h = picture_height_for(aspect);
  PictureRect r;
  const int k = std::min(out_width / base_w, out_height / base_h);
  // The largest picture of the shape that fits, and whether a whole step
  // comes close enough to it.
  const bool width_bound = int64_t{out_width} * base_h <= int64_t{out_height} * base_w;
  const int fit_w = width_bound
                        ? std::max(out_width, 0)
                        : static_cast<int>(int64_t{std::max(out_height, 0)} * base_w / base_h);
  if (fill && (k < 1 || int64_t{k} * base_w * 10 < int64_t{fit_w} * 9)) {
    r.width = fit_w;
    r.height =
        width_bound ? static_cast<int>(int64_t{fit_w} * base_h / base_w) : std::max(out_height, 0);
    r.sharp = r.width != base_w * k || r.height != base_h * k;
  } else if (k >= 1) {
    r.width = base_w * k;
    r.height = base_h * k;
  } else if (out_width * base_h <= out_height * base_w) {
    // Smaller than the picture at scale 1: the largest of its shape that fits.
    r.width = std::max(out_width, 0);
    r.height = r.width * base_h / base_w;
  } else {
    r.height = std::max(out_height, 0);
    r.width = r.height * base_w / base_h;
  }
  r.x = (out_width - r.width) / 2;
  r.y = (out_height - r.height) / 2;
  return r;
}

std::string window_title(const std::string& file_name, bool paused) {
  const std::string name = base_name(file_name);
  std::string title = name.empty() ? "dyrload" : name + " \u2014 dyrload";
  if (paused) title += " (paused)";
  return title;
}

std::string screenshot_name(const std::string& file_name, int number) {
  std::string stem = base_name(file_name);
  const size_t dot = stem.rfind('.');
  if (dot != std::string::npos && dot > 0) stem.resize(dot);
  if (stem.empty()) stem = "screen";
  char counter[16];
  std::snprintf(counter, sizeof counter, "-%03d.png", number);
  return stem + counter;
}

bool window_display_reachable(std::string& why) {
  why.clear();
  if (!env_set("DISPLAY") && !env_set("WAYLAND_DISPLAY")) return false;
  // SDL is loaded only now, when a window is wanted and could be shown.
  if (!sdl_load(why)) return false;
  set_hints();
  if (sdl.InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  sdl.QuitSubSystem(SDL_INIT_VIDEO);
  sdl.Quit();
  return true;
}

bool run_window(const WindowSettings& settings, dos::Dos& dos, std::string& error) {
  if (!sdl_load(error)) return false;
  Window window(settings, dos);
  if (!window.open(error)) {
    window.close();
    dos.machine().keyboard().set_window_source(false);
    return false;
  }
  window.run();
}

}  // namespace host
