// The window presenter: the simulated monitor in an SDL2 window, keys from it.
#pragma once

#include <string>

#include "dos/dos.h"
#include "host/options.h"
#include "pc98/machine.h"

namespace host {

// A display is reachable: DISPLAY or WAYLAND_DISPLAY is set, SDL can be
// loaded (the first call loads it) and its video start-up works (SDL is
// shut down again before this returns). When SDL cannot be loaded, why
// says so; otherwise it is left empty.
bool window_display_reachable(std::string& why);

struct WindowSettings {
  int scale = 2;
  bool quiet = false;  // no note on standard error when the scale is brought down
  Aspect aspect = Aspect::square;
  bool fullscreen = false;
  std::string file_name;  // the animation file, for the title and screenshots
};

// Runs the window on the calling (main) thread: opens it, shows the monitor
// at the display's refresh rate and feeds its keys to the machine's keyboard.
// Closing it ends the process with status 1 (dos::exit_process). Returns only
// if SDL cannot be loaded or cannot open the window (with a message in error).
bool run_window(const WindowSettings& settings, dos::Dos& dos, std::string& error);

// The picture's place in a window's drawable area of out_width x out_height
// pixels, centred, the rest black. Full screen: the largest whole-number
// scale of 640 x 400 (square pixels) or 640 x 480 (4:3) that fits, pixel for
// pixel; an area smaller than scale 1 gets the largest picture of the same
// shape that fits. A window (fill): a whole-number scale when it fills at
// least nine tenths of the largest picture of that shape that fits, else that
// largest picture, drawn sharp (nearest-neighbour to the next whole multiple,
// then smoothed down to the size, so pixels keep square edges).
struct PictureRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool sharp = false;  // not a whole-number scale: drawn through a sharp scaling
  bool operator==(const PictureRect&) const = default;
};
PictureRect picture_rect(int out_width, int out_height, Aspect aspect, bool fill = false);
// The picture's height at scale 1: 400, or 480 for 4:3.
int picture_height_for(Aspect aspect);

// "DEMO.DYR — dyrload", with " (paused)" while the machine clock is frozen.
std::string window_title(const std::string& file_name, bool paused);
// The screenshot file for a number: "DEMO-001.png" for "dir/DEMO.DYR" and 1,
// in the current folder.
std::string screenshot_name(const std::string& file_name, int number);

}  // namespace host
