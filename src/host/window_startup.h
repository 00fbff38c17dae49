// The window's start-up on the machines it meets: SDL's hints, the
// environment a bare X server or a session without a bus needs, the
// renderer on an X server that draws OpenGL in software or has no direct
// rendering, whether a window manager runs, X failures taken to the one exit
// path, and the old X11 title. Each works around what a desktop would
// otherwise do behind the player's back.
#pragma once

#include <SDL.h>
#include <SDL_syswm.h>

#include <string>

#include "dos/dos.h"

namespace host {

bool env_set(const char* name);
// Titles in UTF-8 also where the program set no locale.
void use_utf8_titles();
// Before SDL starts: the hints the window wants, and nothing tried that
// cannot work (a session bus, a Wayland probe).
void set_hints();
// Whether a window manager names itself on the window's root window.
bool window_manager_running(SDL_Window* window);
// The display's accelerated renderer, unless it draws in software; then
// SDL's software renderer.
SDL_Renderer* create_renderer(SDL_Window* window);
// A lost X connection or an X protocol error ends the playback whose DOS
// layer this is, through its exit.
void catch_x_failures(dos::Dos& dos);
// WM_NAME in the encoding the standard asks for.
void set_legacy_title(SDL_Window* window, const std::string& title);

}  // namespace host
