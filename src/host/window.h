// The window presenter: the simulated monitor in an SDL2 window, keys from it.
#pragma once

#include <string>

#include "host/options.h"
#include "pc98/machine.h"

namespace host {

// A display is reachable: DISPLAY or WAYLAND_DISPLAY is set and SDL's video
// start-up works (SDL is shut down again before this returns).
bool window_display_reachable();

struct WindowSettings {
  int scale = 2;
  Aspect aspect = Aspect::square;
  bool fullscreen = false;
  std::string file_name;  // the animation file, for the title and screenshots
};

// Runs the window on the calling (main) thread: opens it, shows the monitor
// at the display's refresh rate and feeds its keys to the machine's keyboard.
// Closing it ends the process with status 1 (dos::exit_process). Returns only
// if SDL cannot open the window (with a message in error).
bool run_window(const WindowSettings& settings, pc98::Machine& machine, std::string& error);

}  // namespace host
