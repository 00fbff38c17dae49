// The DOS console: every byte goes to the simulated text screen, and to the
// host's standard output as the console mode says.
//
// In terminal mode the byte stream is read with the text screen's tokenizer
// and nothing of it is passed through: printable text is re-encoded (Shift-JIS
// to UTF-8), CR, LF and BS are written afresh, and everything else (other
// control codes, unknown escapes, bytes that are not Shift-JIS) is dropped or
// shown as U+FFFD. So no control sequence inside an animation file can reach
// the user's terminal. The text goes down the terminal line by line, in the
// order it was written, over nothing the terminal showed before: a cursor
// position starts a new line (when the current one holds text), only the moves
// and erasures within the current line are kept (cursor left and right, erase
// to the end of the line), colours are kept, and the last line is ended with
// a line feed when the program ends.
#include <iconv.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/internal.h"
#include "pc98/keyboard.h"
#include "pc98/text_screen.h"

namespace dos {

namespace {

constexpr const char* REPLACEMENT = "\xEF\xBF\xBD";  // U+FFFD

// Appends code point cp as UTF-8.
void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Decodes one code point from well-formed UTF-8 (iconv's output); 0 on anything else.
uint32_t decode_utf8(const char* s, size_t n) {
  const auto b = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
  if (n == 1 && b(0) < 0x80) return b(0);
  if (n == 2 && (b(0) & 0xE0) == 0xC0) return (b(0) & 0x1Fu) << 6 | (b(1) & 0x3F);
  if (n == 3 && (b(0) & 0xF0) == 0xE0)
    return (b(0) & 0x0Fu) << 12 | (b(1) & 0x3Fu) << 6 | (b(2) & 0x3F);
  if (n == 4 && (b(0) & 0xF8) == 0xF0)
    return (b(0) & 0x07u) << 18 | (b(1) & 0x3Fu) << 12 | (b(2) & 0x3Fu) << 6 | (b(3) & 0x3F);
  return 0;
}

// A double-byte Shift-JIS code as Unicode through glibc's CP932 table; 0 when
// it has no character.
// One conversion a thread: an iconv descriptor must not be used by two
// threads at once, and consoles of different playbacks write from theirs.
struct Cp932 {
  iconv_t cd = iconv_open("UTF-8", "CP932");
  Cp932() = default;
  Cp932(const Cp932&) = delete;
  Cp932& operator=(const Cp932&) = delete;
  ~Cp932() {
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
  }
};

uint32_t sjis_double_to_unicode(uint16_t code) {
  thread_local Cp932 cp932;
  const iconv_t cd = cp932.cd;
  if (cd == reinterpret_cast<iconv_t>(-1)) return 0;
  char in[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
  char out[8];
  char* in_p = in;
  char* out_p = out;
  size_t in_left = sizeof in;
  size_t out_left = sizeof out;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &in_p, &in_left, &out_p, &out_left) == static_cast<size_t>(-1) || in_left != 0) {
    return 0;
  }
  return decode_utf8(out, static_cast<size_t>(out_p - out));
}

bool is_control(uint32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
}

// Turns the console byte stream into text for a UTF-8 VT terminal.
class TerminalTranslator {
 public:
  void reset() { *this = TerminalTranslator{}; }

  // What leaves the terminal as the console found it: the colours reset when
  // the stream left them set, and the last line ended.
  void finish(std::string& out) {
    if (colours_set_) out += "\033[0m";
    if (line_has_text_) out += '\n';
    colours_set_ = false;
    line_has_text_ = false;
  }

  bool line_has_text() const { return line_has_text_; }
  // The current line was ended by other means (a line feed on standard error).
  void line_ended() { line_has_text_ = false; }

  void translate(const uint8_t* bytes, size_t n, std::string& out) {
    pc98::ConsoleToken tokens[2];
    for (size_t i = 0; i < n; ++i) {
      const int count = tokenizer_.feed(bytes[i], tokens);
      for (int k = 0; k < count; ++k) emit(tokens[k], out);
    }
  }

 private:
  void emit(const pc98::ConsoleToken& t, std::string& out) {
    using Kind = pc98::ConsoleToken::Kind;
    switch (t.kind) {
      case Kind::character:
        character(t.code, out);
        line_has_text_ = true;
        break;
      case Kind::control:
        out += static_cast<char>(t.code);
        if (t.code == '\n') line_has_text_ = false;
        break;
      case Kind::sequence:
        sequence(t, out);
        break;
      case Kind::bad_text:
        out += REPLACEMENT;
        line_has_text_ = true;
        break;
      case Kind::dropped:
        break;
    }
  }

  static void character(uint16_t code, std::string& out) {
    uint32_t cp = 0;
    if (code > 0xFF) {
      cp = sjis_double_to_unicode(code);
    } else if (pc98::is_halfwidth_katakana(static_cast<uint8_t>(code))) {
      cp = 0xFF61 + (code - 0xA1);
    } else {
      cp = code;  // printable ASCII
    }
    if (cp == 0 || is_control(cp)) {
      out += REPLACEMENT;
    } else {
      append_utf8(out, cp);
    }
  }

  void sequence(const pc98::ConsoleToken& t, std::string& out) {
    char buf[32];
    const auto put = [&](const char* format, auto... args) {
      std::snprintf(buf, sizeof buf, format, args...);
      out += buf;
    };
    if (t.marker != 0) return;  // the cursor shown or hidden, and the rest: nothing
    const int n = std::max(1, t.param(0, 1));
    switch (t.final_byte) {
      case 'H':
      case 'f':
        // Text placed elsewhere on the screen goes on a line of its own.
        if (line_has_text_) out += '\n';
        line_has_text_ = false;
        break;
      case 'C':
      case 'D':
        put("\033[%d%c", std::min(n, pc98::TEXT_COLUMNS), t.final_byte);
        break;
      case 'K':
        if (t.param(0, 0) == 0) out += "\033[K";
        break;
      case 'm':
        if (t.param_count == 0) {
          out += "\033[0m";
          colours_set_ = false;
        }
        for (int i = 0; i < t.param_count; ++i) {
          const int p = t.param(i, 0);
          if (p == 0 || p == 7 || (p >= 30 && p <= 37)) put("\033[%dm", p);
          if (p == 0) colours_set_ = false;
          if (p == 7 || (p >= 30 && p <= 37)) colours_set_ = true;
        }
        break;
      default:  // moves to other lines, erasing the screen, ESC[1v, ESC[0v, the unknown: nothing
        break;
    }
  }

  pc98::ConsoleTokenizer tokenizer_;
  bool line_has_text_ = false;  // the current line holds text: it wants a line feed
  bool colours_set_ = false;
};

}  // namespace

struct Console {
  std::mutex mutex;
  ConsoleMode mode = ConsoleMode::raw;
  bool suppressed = false;
  const std::atomic<uint8_t>* suppress_flag = nullptr;
  TerminalTranslator translator;
  std::string scratch;
  int write_errno = 0;             // the first failed write's, a closed pipe aside
  bool pipe_closed = false;        // nothing more is written once the reader has gone
  bool line_open = false;          // what standard output got last ends without a line feed
  bool escape_file_bytes = false;  // file bytes as escapes in raw mode too (the web page)
};

std::shared_ptr<Console> make_console() {
  return std::make_shared<Console>();
}

namespace {

Console& console(Dos& dos) {
  return *dos.state().console;
}

// Console output to standard output. A full disk loses it (as on DOS) and
// is reported at the end; a closed pipe ends the process (the caller calls
// exit_process once the console is unlocked).
void write_all(Console& c, int fd, const char* p, size_t n) {
  if (c.pipe_closed) return;
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      if (errno == EPIPE) {
        c.pipe_closed = true;
      } else if (c.write_errno == 0) {
        c.write_errno = errno;
      }
      return;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
}

}  // namespace

void console_set_mode(Dos& dos, ConsoleMode mode) {
  Console& c = console(dos);
  std::lock_guard lock(c.mutex);
  c.mode = mode;
  c.translator.reset();
  c.write_errno = 0;
  c.pipe_closed = false;
}

ConsoleMode console_mode(Dos& dos) {
  Console& c = console(dos);
  std::lock_guard lock(c.mutex);
  return c.mode;
}

void console_set_stdout_suppressed(Dos& dos, bool suppressed) {
  Console& c = console(dos);
  std::lock_guard lock(c.mutex);
  c.suppressed = suppressed;
}

void console_suppress_stdout_when(Dos& dos, const std::atomic<uint8_t>* flag) {
  Console& c = console(dos);
  std::lock_guard lock(c.mutex);
  c.suppress_flag = flag;
}

namespace {

// The standard output part of a console write.
void write_stdout(Dos& dos, const uint8_t* p, size_t n) {
  Console& c = console(dos);
  bool pipe_closed = false;
  {
    std::lock_guard lock(c.mutex);
    if (c.suppressed || (c.suppress_flag && c.suppress_flag->load() != 0)) return;
    switch (c.mode) {
      case ConsoleMode::raw:
        write_all(c, STDOUT_FILENO, reinterpret_cast<const char*>(p), n);
        if (n > 0) c.line_open = p[n - 1] != '\n';
        break;
      case ConsoleMode::terminal:
        c.scratch.clear();
        c.translator.translate(p, n, c.scratch);
        write_all(c, STDOUT_FILENO, c.scratch.data(), c.scratch.size());
        c.line_open = c.translator.line_has_text();
        break;
      case ConsoleMode::off:
        break;
    }
    pipe_closed = c.pipe_closed;
  }
  // The reader of standard output has gone: playback ends as on SIGPIPE.
  if (pipe_closed && !exit_in_progress(dos)) exit_process(dos, 128 + SIGPIPE);
}

}  // namespace

void console_write(Dos& dos, const void* bytes, size_t n) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  dos.machine().text().write(p, n);
  write_stdout(dos, p, n);
}

void console_write_file_bytes(Dos& dos, const void* bytes, size_t n) {
  bool escape = false;
  {
    Console& c = console(dos);
    std::lock_guard lock(c.mutex);
    escape = c.mode == ConsoleMode::terminal || c.escape_file_bytes;
  }
  if (!escape) {
    console_write(dos, bytes, n);
    return;
  }
  // The text screen keeps the bytes as they are; standard output gets the
  // escapes (printable ASCII, and nothing else, goes through as it is).
  const auto* p = static_cast<const uint8_t*>(bytes);
  dos.machine().text().write(p, n);
  std::string shown;
  for (size_t i = 0; i < n; ++i) {
    if (p[i] >= 0x20 && p[i] < 0x7F && p[i] != '\\') {
      shown += static_cast<char>(p[i]);
    } else {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\x%02X", p[i]);
      shown += esc;
    }
  }
  write_stdout(dos, reinterpret_cast<const uint8_t*>(shown.data()), shown.size());
}

void console_escape_file_bytes(Dos& dos, bool escape) {
  Console& c = console(dos);
  std::lock_guard lock(c.mutex);
  c.escape_file_bytes = escape;
}

void console_start_own_line(Dos& dos) {
  Console& c = console(dos);
  std::lock_guard lock(c.mutex);
  if (!c.line_open || c.mode == ConsoleMode::off) return;
  struct stat out {
  }, err{};
  if (!isatty(STDOUT_FILENO) || ::fstat(STDOUT_FILENO, &out) != 0 ||
      ::fstat(STDERR_FILENO, &err) != 0 || !S_ISCHR(out.st_mode) || !S_ISCHR(err.st_mode) ||
      out.st_rdev != err.st_rdev)
    return;
  std::fflush(stderr);
  while (::write(STDERR_FILENO, "\n", 1) < 0 && errno == EINTR) {
  }
  c.line_open = false;
  c.translator.line_ended();
}

int console_write_error(Dos& dos) {
  Console& c = console(dos);
  std::lock_guard lock(c.mutex);
  return c.write_errno;
}

void console_write(Dos& dos, const char* text) {
  console_write(dos, text, std::char_traits<char>::length(text));
}

void console_printf(Dos& dos, const char* format, ...) {
  char small[256];
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int len = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (len < 0) {
    va_end(again);
    return;
  }
  if (static_cast<size_t>(len) < sizeof small) {
    va_end(again);
    console_write(dos, small, static_cast<size_t>(len));
    return;
  }
  std::vector<char> big(static_cast<size_t>(len) + 1);
  std::vsnprintf(big.data(), big.size(), format, again);
  va_end(again);
  console_write(dos, big.data(), static_cast<size_t>(len));
}

// Console output goes straight to the file descriptor, so there is nothing of
// ours to flush but what others may have left in the C library's buffer. The
// process flushes the console on its way out, so in terminal mode this is
// also where the user's terminal gets its colours back and the last line its
// line feed.
void console_flush(Dos& dos) {
  std::fflush(stdout);
  Console& c = console(dos);
  std::lock_guard lock(c.mutex);
  // Even while output is suppressed: this undoes only what did reach the terminal.
  if (c.mode != ConsoleMode::terminal) return;
  c.scratch.clear();
  c.translator.finish(c.scratch);
  write_all(c, STDOUT_FILENO, c.scratch.data(), c.scratch.size());
}

uint8_t console_read_key(Dos& dos) {
  return dos.machine().keyboard().read_key();
}

bool console_key_waiting(Dos& dos) {
  return dos.machine().keyboard().key_waiting();
}

}  // namespace dos
