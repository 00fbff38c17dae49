/*
 * Sends the terminal one string of escape-sequence queries and sorts the bytes that come back into
 * answers and leftovers. ask_terminal collects input under a single deadline and parses the whole
 * buffer again after each read, until answered is set. The parser keeps no state between calls, so
 * a reply split over two reads is recognised once the rest is in.
 */
#include "host/terminal_query.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string_view>

#include "host/printable.h"

namespace host {

namespace {

constexpr uint8_t ESC = 0x1B;

// A kitty graphics query: one pixel, never drawn (a=q); id 31 marks our reply.
constexpr char KITTY_QUERY[] = "\033_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\033\\";
constexpr char XTVERSION_QUERY[] = "\033[>0q";
constexpr char SIXEL_SIZE_QUERY[] = "\033[?2;1;0S";
constexpr char DEVICE_ATTRIBUTES_QUERY[] = "\033[c";

// Splits at semicolons; an empty field counts as 0, so the result holds at least one number.
// "2;0;800;600" gives 2, 0, 800, 600, and "4;" gives 4, 0.
std::vector<int> numbers(const std::string& params) {
  std::vector<int> out;
  size_t start = 0;
  while (start <= params.size()) {
    size_t end = params.find(';', start);
    if (end == std::string::npos) end = params.size();
    out.push_back(std::atoi(params.substr(start, end - start).c_str()));
    start = end + 1;
  }
  return out;
}

// Where the string sequence that starts at i (ESC _ or ESC P) ends: past its
// ESC \ (or BEL), or 0 when it is not complete.
size_t string_end(const uint8_t* b, size_t n, size_t i) {
  for (size_t k = i + 2; k < n; ++k) {
    if (b[k] == 0x07) return k + 1;
    if (b[k] == ESC && k + 1 < n && b[k + 1] == '\\') return k + 2;
  }
  // 0 cannot be mistaken for an end, since a complete sequence ends at i + 3 or later.
  return 0;
}

}  // namespace

std::string terminal_queries(bool graphics, bool kitty) {
  std::string out;
  if (graphics && kitty) out += KITTY_QUERY;
  if (graphics) out += XTVERSION_QUERY;
  out += SIXEL_SIZE_QUERY;
  // A reply to anything queried after this could arrive once ask_terminal has stopped reading.
  out += DEVICE_ATTRIBUTES_QUERY;
  return out;
}

TerminalAnswers parse_terminal_answers(const uint8_t* b, size_t n) {
  TerminalAnswers a;
  size_t i = 0;
  while (i < n) {
    if (b[i] != ESC || i + 1 >= n) {
      a.other.push_back(b[i++]);
      continue;
    }
    if (b[i + 1] == '[' && i + 2 < n && b[i + 2] == '?') {
      // CSI ? params final: the device attributes (c) or the graphics size (S).
      size_t k = i + 3;
      while (k < n && ((b[k] >= '0' && b[k] <= '9') || b[k] == ';')) ++k;
      if (k < n && (b[k] == 'c' || b[k] == 'S')) {
        const std::vector<int> p =
            numbers(std::string(reinterpret_cast<const char*>(b + i + 3), k - i - 3));
        if (b[k] == 'c') {
          a.answered = true;
          // Starts at 1 because the first parameter is the terminal's class, not an attribute:
          // "62;4" sets sixel, a lone "4" does not.
          for (size_t j = 1; j < p.size(); ++j) a.sixel = a.sixel || p[j] == 4;
        } else if (p.size() >= 4 && p[0] == 2 && p[1] == 0 && p[2] > 0 && p[3] > 0) {
          a.sixel_limit = PixelSize{p[2], p[3]};
        }
        // Consumed even when its values were refused, so a failed size reply does not end up among
        // the keys.
        i = k + 1;
        continue;
      }
    } else if (b[i + 1] == '_' && i + 2 < n && b[i + 2] == 'G') {
      if (const size_t end = string_end(b, n, i)) {
        const std::string body(reinterpret_cast<const char*>(b + i + 3), end - i - 3);
        if (body.rfind("i=31;", 0) == 0 && body.find(";OK") != std::string::npos) a.kitty = true;
        i = end;
        continue;
      }
    } else if (b[i + 1] == 'P' && i + 3 < n && b[i + 2] == '>' && b[i + 3] == '|') {
      if (const size_t end = string_end(b, n, i)) {
        // end lies past the terminator, which is one byte for BEL and two for ESC \.
        const size_t stop = b[end - 1] == 0x07 ? end - 1 : end - 2;
        a.version =
            printable(std::string_view(reinterpret_cast<const char*>(b + i + 4), stop - (i + 4)));
        i = end;
        continue;
      }
    }
    // Only one byte moves on here, so the rest of an unknown or unfinished sequence follows it
    // into other on the next turns.
    a.other.push_back(b[i++]);
  }
  return a;
}

TerminalAnswers ask_terminal(int in_fd, int out_fd, int timeout_ms, bool graphics) {
  const char* term = std::getenv("TERM");
  const bool linux_console = term != nullptr && std::string_view(term) == "linux";
  const std::string queries = terminal_queries(graphics, !linux_console);
  for (size_t done = 0; done < queries.size();) {
    const ssize_t w = ::write(out_fd, queries.data() + done, queries.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return {};
    done += static_cast<size_t>(w);
  }
  using Clock = std::chrono::steady_clock;
  // Fixed once, so typed keys and interrupted calls do not lengthen the wait.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  std::vector<uint8_t> got;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd fd{in_fd, POLLIN, 0};
    const int ready = ::poll(&fd, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    uint8_t buf[512];
    const ssize_t r = ::read(in_fd, buf, sizeof buf);
    if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (r <= 0) break;
    got.insert(got.end(), buf, buf + r);
    // The device attributes answer last: every reply before them is in.
    if (parse_terminal_answers(got.data(), got.size()).answered) break;
  }
  // Also reached on timeout, end of input or a read error: replies and keys that did arrive are
  // still returned, with answered false.
  return parse_terminal_answers(got.data(), got.size());
}

}  // namespace host
