// The window's start-up workarounds (window_startup.h).
#include "host/window_startup.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/sdl_library.h"

namespace host {

bool env_set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// Titles are UTF-8; the X11 window title (WM_NAME) is made in the encoding
// of the character-type locale, which is plain ASCII in a program that never
// set one: take the user's, or C.UTF-8 when they set none.
void use_utf8_titles() {
  const char* chosen = std::setlocale(LC_CTYPE, "");
  if (chosen == nullptr || std::strcmp(chosen, "C") == 0 || std::strcmp(chosen, "POSIX") == 0) {
    std::setlocale(LC_CTYPE, "C.UTF-8");
  }
}

// Without a session bus, SDL's input-method support has libdbus search the
// path for dbus-launch to start one, and a Wayland probe without
// XDG_RUNTIME_DIR prints a complaint: neither is the user's doing, so
// neither is tried when it cannot work.
static void quiet_start_up() {
  if (!env_set("DBUS_SESSION_BUS_ADDRESS")) {
    bool user_bus = false;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime) {
      struct stat st {};
      user_bus = ::stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
    }
    if (!user_bus) ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 0);
  }
  if (env_set("DISPLAY") && !env_set("WAYLAND_DISPLAY") &&
      sdl.GetHint(SDL_HINT_VIDEODRIVER) == nullptr) {
    sdl.SetHint(SDL_HINT_VIDEODRIVER, "x11");
  }
}

void set_hints() {
  quiet_start_up();
  // SIGINT and SIGTERM belong to the host's own exit path, not to SDL_QUIT.
  sdl.SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  sdl.SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  sdl.SetHint(SDL_HINT_RENDER_VSYNC, "1");
  // Switching away from a fullscreen player leaves it on its screen.
  sdl.SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
}

// Whether an OpenGL renderer draws in software (Mesa's llvmpipe, softpipe or
// the classic software rasteriser, as on a virtual X server): then SDL's own
// software renderer costs a fraction of it, with no rasteriser threads to
// wake for every picture.
static bool draws_gl_in_software(SDL_Renderer* renderer) {
  SDL_RendererInfo info{};
  if (sdl.GetRendererInfo(renderer, &info) != 0 || std::strncmp(info.name, "opengl", 6) != 0) {
    return false;
  }
  using GetString = const unsigned char* (*)(unsigned name);
  const auto get_string = reinterpret_cast<GetString>(sdl.GL_GetProcAddress("glGetString"));
  if (get_string == nullptr) return false;
  constexpr unsigned GL_RENDERER_NAME = 0x1F01;  // GL_RENDERER
  const auto* name = reinterpret_cast<const char*>(get_string(GL_RENDERER_NAME));
  if (name == nullptr) return false;
  for (const char* soft : {"llvmpipe", "softpipe", "Software Rasterizer", "swrast"}) {
    if (std::strstr(name, soft) != nullptr) return true;
  }
  return false;
}

// An X server that offers no direct rendering (neither DRI3 nor DRI2, as a
// virtual one like Xvfb) can only give OpenGL in software. Knowing that
// spares loading and starting the rasteriser just to ask its name.
static bool x_server_without_direct_rendering(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (sdl.GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
    return false;
  }
  void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
  if (x11 == nullptr) return false;
  using QueryExtension =
      int (*)(void* display, const char* name, int* opcode, int* event, int* error);
  const auto query = reinterpret_cast<QueryExtension>(dlsym(x11, "XQueryExtension"));
  bool without = false;
  if (query != nullptr) {
    int opcode = 0, event = 0, error = 0;
    without = query(info.info.x11.display, "DRI3", &opcode, &event, &error) == 0 &&
              query(info.info.x11.display, "DRI2", &opcode, &event, &error) == 0;
  }
  dlclose(x11);  // SDL keeps its own reference
  return without;
}

// Whether a window manager runs on the window's X server (one that follows
// the freedesktop conventions names itself on the root window). Without one,
// nobody acts on SDL's full-screen request: the window would keep its place
// and size while SDL draws for the whole screen, the picture shifted and cut.
// Anything but X11 (Wayland) always has its compositor.
bool window_manager_running(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (sdl.GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
    return true;
  }
  void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
  if (x11 == nullptr) return true;
  using Atom = unsigned long;
  using XWindow = unsigned long;
  using InternAtom = Atom (*)(void* display, const char* name, int only_if_exists);
  using DefaultRoot = XWindow (*)(void* display);
  using GetProperty =
      int (*)(void* display, XWindow w, Atom property, long offset, long length, int del, Atom type,
              Atom* actual_type, int* actual_format, unsigned long* items,
              unsigned long* bytes_after, unsigned char** value);
  using Free = int (*)(void* data);
  const auto intern = reinterpret_cast<InternAtom>(dlsym(x11, "XInternAtom"));
  const auto root_of = reinterpret_cast<DefaultRoot>(dlsym(x11, "XDefaultRootWindow"));
  const auto get = reinterpret_cast<GetProperty>(dlsym(x11, "XGetWindowProperty"));
  const auto free_data = reinterpret_cast<Free>(dlsym(x11, "XFree"));
  bool running = true;
  if (intern != nullptr && root_of != nullptr && get != nullptr && free_data != nullptr) {
    void* display = info.info.x11.display;
    const Atom check = intern(display, "_NET_SUPPORTING_WM_CHECK", 1);
    running = false;
    if (check != 0) {
      Atom type = 0;
      int format = 0;
      unsigned long items = 0, after = 0;
      unsigned char* value = nullptr;
      constexpr Atom ANY_TYPE = 0;
      if (get(display, root_of(display), check, 0, 1, 0, ANY_TYPE, &type, &format, &items, &after,
              &value) == 0)
        running = items > 0;
      if (value != nullptr) free_data(value);
    }
  }
  dlclose(x11);  // SDL keeps its own reference
  return running;
}

// The renderer: the display's accelerated one, unless it only draws in
// software; then SDL's software renderer straight into the window's shared
// memory image (without the default framebuffer, which is itself an OpenGL
// texture). A renderer chosen with SDL_RENDER_DRIVER is left as it is.
SDL_Renderer* create_renderer(SDL_Window* window) {
  const bool chosen = sdl.GetHint(SDL_HINT_RENDER_DRIVER) != nullptr;
  SDL_Renderer* renderer = nullptr;
  if (chosen || !x_server_without_direct_rendering(window)) {
    renderer = sdl.CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
  }
  if (renderer != nullptr && !chosen && draws_gl_in_software(renderer)) {
    sdl.DestroyRenderer(renderer);
    renderer = nullptr;
  }
  if (renderer == nullptr) {
    sdl.SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    renderer = sdl.CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  }
  return renderer;
}

// A lost X connection (the server went away, the client was killed) and an
// X protocol error (the window destroyed by another client) end the process
// through the one exit path, so the timer stops, the terminal is restored
// and the dumps are written; Xlib's own handlers would call exit() behind
// the player's back. SDL loads libX11 itself, so the handler setters are
// looked up in the copy already loaded and nothing more is linked. SDL's
// temporary handlers (around requests that may fail) still take precedence.
namespace {

struct XErrorReport {  // Xlib's XErrorEvent, as far as it is read here
  int type;
  void* display;
  unsigned long resource_id;
  unsigned long serial;
  unsigned char error_code;
  unsigned char request_code;
  unsigned char minor_code;
};

// The DOS layer of the playback the window shows, for X's failure callbacks,
// which carry no context of their own (one window a process).
std::atomic<dos::Dos*> window_dos{nullptr};

int x_io_error(void* /*display*/) {
  dos::exit_process(*window_dos.load(), 1);
}

int x_error(void* /*display*/, XErrorReport* report) {
  std::fprintf(stderr, "dyrload: the window was lost (X error %d, request %d)%s",
               report->error_code, report->request_code, isatty(STDERR_FILENO) ? "\r\n" : "\n");
  dos::exit_process(*window_dos.load(), 1);
}

}  // namespace

void catch_x_failures(dos::Dos& dos) {
  window_dos.store(&dos);
  void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
  if (x11 == nullptr) return;  // not on X11 (Wayland), or not loaded
  using IoHandler = int (*)(void*);
  using ErrorHandler = int (*)(void*, XErrorReport*);
  using SetIo = IoHandler (*)(IoHandler);
  using SetError = ErrorHandler (*)(ErrorHandler);
  if (auto set = reinterpret_cast<SetIo>(dlsym(x11, "XSetIOErrorHandler"))) set(x_io_error);
  if (auto set = reinterpret_cast<SetError>(dlsym(x11, "XSetErrorHandler"))) set(x_error);
  dlclose(x11);  // SDL keeps its own reference
}

// SDL writes the title as UTF-8 into _NET_WM_NAME, which window managers
// show, and into the old WM_NAME in the locale's own encoding (typed "UTF-8"
// in a UTF-8 locale), which older tools cannot read. WM_NAME is written
// again here as the standard asks: Latin-1 when the title fits it, else
// compound text.
void set_legacy_title(SDL_Window* window, const std::string& title) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (sdl.GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return;
  void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
  if (x11 == nullptr) return;
  struct TextProperty {  // Xlib's XTextProperty
    unsigned char* value;
    unsigned long encoding;
    int format;
    unsigned long nitems;
  };
  constexpr int STD_ICC_TEXT_STYLE = 3;  // XStdICCTextStyle
  using ToProperty = int (*)(void*, char**, int, int, TextProperty*);
  using SetName = void (*)(void*, unsigned long, TextProperty*);
  using Free = int (*)(void*);
  const auto to_property = reinterpret_cast<ToProperty>(dlsym(x11, "Xutf8TextListToTextProperty"));
  const auto set_name = reinterpret_cast<SetName>(dlsym(x11, "XSetWMName"));
  const auto free_data = reinterpret_cast<Free>(dlsym(x11, "XFree"));
  if (to_property != nullptr && set_name != nullptr && free_data != nullptr) {
    std::string text = title;
    char* list[1] = {text.data()};
    TextProperty property{};
    if (to_property(info.info.x11.display, list, 1, STD_ICC_TEXT_STYLE, &property) >= 0) {
      set_name(info.info.x11.display, info.info.x11.window, &property);
      if (property.value != nullptr) free_data(property.value);
    }
  }
  dlclose(x11);  // SDL keeps its own reference
}

}  // namespace host
