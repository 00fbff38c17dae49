// dyrload in a web page: the player, the simulated machine and the monitor
// renderer built to WebAssembly from their own sources; this file takes the
// place of the native host (src/host/app.cpp) and of its window.
//
// One thread, and Asyncify. The player runs as the program's main, exactly
// as on Linux. Where it waits (for the frame timer's completion, for a key,
// for the time of a scripted key) the machine calls the host's turn
// (pc98::set_host_turn), which returns to the browser's event loop until the
// wait is over or a key arrives: Asyncify unwinds the player's stack there and
// rewinds it when the sleep ends. The page meanwhile draws, takes keys, and
// the real clock runs; a page that shows a still frame sleeps to the next
// deadline, with no polling. We chose this over a driver stepped from the
// event loop because the driver then stays the player's own straight-line
// procedure, every step in its order, with no second shape of it to keep in
// step; and no threads means no SharedArrayBuffer, so the page runs from any
// static host without special headers.
//
// The page (dyrload_page.js) puts the file into the in-memory file system,
// gives the command line as the program's arguments, and receives the console
// bytes, the pictures and, from dos::exit_process, the exit status.
#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "host/options.h"
#include "host/render.h"
#include "pc98/keyboard.h"
#include "pc98/machine.h"
#include "pc98/timer.h"
#include "player/driver.h"

namespace {

constexpr int EXIT_USAGE = 2;
// On the virtual clock nothing waits: the player takes the browser's turn at
// its key points, at most this often, so the page still draws and takes keys.
constexpr double TURN_EVERY_MS = 30.0;

// The page's one playback (a page that shows several runs one program each).
dyr::Playback* playback = nullptr;

// What the monitor last showed: the generation the page drew, and the
// picture as RGBA for the canvas.
uint64_t drawn_generation = 0;
bool drawn_once = false;
bool frame_requested = false;
std::vector<uint8_t> rgb;
std::vector<uint8_t> rgba(static_cast<size_t>(host::SCREEN_WIDTH) * host::SCREEN_HEIGHT * 4);
double last_turn_ms = 0;
bool stop_requested = false;
// How late the page's timers wake, on average lately (more so on a busy
// machine). A turn is shortened by it; the machine's wait for a deadline
// passes what is left in turns of no length, so frames keep their time.
double timer_lateness_ms = 0;
constexpr double MAX_LATENESS_MS = 5.0;

// The page's side (dyrload_page.js). sleep: a promise that resolves after ms
// milliseconds or when a key arrives, whichever is first. (JavaScript bodies:
// not for clang-format.)
// clang-format off
EM_ASYNC_JS(void, page_sleep, (uint32_t ms), { await Module.dyrSleep(ms); });
EM_JS(void, page_request_frame, (), { Module.dyrRequestFrame(); });
EM_JS(void, page_show, (const uint8_t* rgba, int record, double clock_ms),
      { Module.dyrShow(rgba, record, clock_ms); });
EM_JS(void, page_ended, (int status, int phase), { Module.dyrEnded(status, phase); });
EM_JS(void, page_set_aspect, (int four_three), { Module.dyrSetAspect(four_three); });
// clang-format on

void draw_now() {
  pc98::Machine& machine = playback->machine;
  drawn_generation = machine.video_generation();
  drawn_once = true;
  host::render_monitor(machine, rgb);
  for (size_t i = 0, j = 0; i < rgb.size(); i += 3, j += 4) {
    rgba[j] = rgb[i];
    rgba[j + 1] = rgb[i + 1];
    rgba[j + 2] = rgb[i + 2];
    rgba[j + 3] = 255;
  }
  page_show(rgba.data(), static_cast<int>(playback->playback_record.load()),
            static_cast<double>(machine.timer().now_ms()));
}

// The machine's waits hand the time to the page here.
void host_turn(void* /*host*/, uint32_t max_ms) {
  const double now = emscripten_get_now();
  if (max_ms == pc98::TURN_IF_WANTED) {
    if (now - last_turn_ms < TURN_EVERY_MS) return;
    max_ms = 0;
  }
  if (!drawn_once) {
    draw_now();  // the first picture at once, the others at the page's animation frames
  } else if (!frame_requested && playback->machine.video_generation() != drawn_generation) {
    frame_requested = true;
    page_request_frame();
  }
  const auto asked = static_cast<uint32_t>(
      std::max(0.0, static_cast<double>(max_ms) - std::ceil(timer_lateness_ms)));
  page_sleep(asked);
  last_turn_ms = emscripten_get_now();
  const double slept_ms = last_turn_ms - now;
  if (asked > 0 && slept_ms >= asked) {  // not ended early by a key
    timer_lateness_ms =
        std::min(MAX_LATENESS_MS, 0.75 * timer_lateness_ms + 0.25 * (slept_ms - asked));
  }
  // The page stopped this playback (another file was chosen): the process
  // ends as when the window is closed.
  if (stop_requested) dos::exit_process(playback->dos, 1);
}

int usage_error(const std::string& message) {
  std::fprintf(stderr, "dyrload: %s\n", message.c_str());
  return EXIT_USAGE;
}

// The host options of dyrload that a page has no use for.
std::string option_without_use(const host::HostOptions& o) {
  if (o.display != host::DisplayChoice::automatic) return "--display";
  if (!o.dump_state.empty()) return "--dump-state";
  if (!o.dump_screen.empty()) return "--dump-screen";
  if (!o.trace.empty()) return "--trace";
  if (o.console) return "--console";
  if (o.terminal_format != host::TerminalFormat::automatic) return "--terminal-format";
  if (o.terminal_size) return "--terminal-size";
  if (o.fullscreen) return "--fullscreen (use the page's full screen button or F11)";
  return "";
}

}  // namespace

extern "C" {

// A key from the page, as a PC-98 key byte.
EMSCRIPTEN_KEEPALIVE void web_key(int key) {
  if (playback != nullptr) playback->machine.keyboard().push(static_cast<uint8_t>(key));
}

// The page's animation frame: draws the monitor when it has changed.
EMSCRIPTEN_KEEPALIVE void web_frame() {
  frame_requested = false;
  if (playback != nullptr && playback->machine.video_generation() != drawn_generation) draw_now();
}

EMSCRIPTEN_KEEPALIVE void web_stop() {
  stop_requested = true;
}

}  // extern "C"

int main(int argc, char** argv) {
  host::HostOptions options;
  std::string error;
  if (!host::parse_host_options(argc, argv, options, error)) return usage_error(error);
  if (const std::string unused = option_without_use(options); !unused.empty()) {
    return usage_error(unused + " has no use in the page");
  }
  if (options.help) {
    std::fputs(host::help_text().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::fputs(host::version_text().c_str(), stdout);
    return 0;
  }

  // --aspect sets the page's 4:3 toggle; --scale has no use, as the page
  // shows the largest whole multiple of the picture that fits.
  if (options.aspect == host::Aspect::four_three) page_set_aspect(1);
  pc98::Config config = options.machine;
  config.host_turn = host_turn;
  playback = new dyr::Playback(config);  // as long as the program runs
  dyr::Playback& pb = *playback;
  dos::set_warnings_quiet(pb.dos, options.quiet);
  pc98::Machine& machine = pb.machine;
  // The page decodes the console's bytes itself (Shift-JIS, escape sequences).
  dos::console_set_mode(pb.dos, dos::ConsoleMode::raw);
  // A file's own bytes in a message are shown as escapes, as on a terminal.
  dos::console_escape_file_bytes(pb.dos, true);
  dos::set_exit_actions(pb.dos, [](int status) {
    draw_now();
    page_ended(status, playback->playback_phase.load());
  });
  machine.keyboard().set_window_source(true);  // the page's keys
  machine.keyboard().set_script(options.keys);
  last_turn_ms = emscripten_get_now();

  std::vector<char*> dos_argv;
  for (std::string& a : options.dos_arguments) dos_argv.push_back(a.data());
  dos_argv.push_back(nullptr);
  const int count = static_cast<int>(options.dos_arguments.size());
  const int status =
      dyr::run_playback(pb, static_cast<int16_t>(count > 32767 ? 32767 : count), dos_argv.data());
  dos::exit_process(pb.dos, status);
}
