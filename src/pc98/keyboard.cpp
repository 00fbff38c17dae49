// The keyboard buffer and its three sources.
//
// Keys that have arrived wait in one queue in the order they came. Standard
// input is read only when the program asks (key_waiting polls it with no wait,
// read_key blocks in poll), so there is no reader thread racing the program
// for the bytes. A blocked read sleeps in poll on standard input and on a
// wake-up pipe that push and interrupt write to. On a host without threads
// (Config::host_turn) the host's event loop is the window: looking for a
// key gives it a turn, and a blocked read waits in the host's turns, from
// which a key that arrives returns at once.
#include "pc98/keyboard.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <deque>
#include <mutex>

#include "pc98/timer.h"
#include "pc98/trace.h"

namespace pc98 {

namespace {

constexpr uint8_t ESC = 0x1B;
constexpr int REAL_SLICE_MS = 20;            // longest sleep before the clock is looked at again
constexpr uint32_t HOST_KEY_TURN_MS = 1000;  // a key ends the host's turn sooner

bool parse_key_name(const std::string& name, uint8_t& key) {
  if (name.size() == 1) {
    key = static_cast<uint8_t>(name[0]);
    return true;
  }
  if (name == "esc") return key = 0x1B, true;
  if (name == "space") return key = 0x20, true;
  if (name == "enter") return key = 0x0D, true;
  if (name.size() == 3 && name[0] == 'x' && std::isxdigit(static_cast<unsigned char>(name[1])) &&
      std::isxdigit(static_cast<unsigned char>(name[2]))) {
    key = static_cast<uint8_t>(std::stoul(name.substr(1), nullptr, 16));
    return true;
  }
  return false;
}

}  // namespace

bool parse_key_script(const std::string& text, std::vector<ScriptKey>& keys, std::string& error) {
  keys.clear();
  error.clear();
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    const std::string item = text.substr(start, end - start);
    const size_t colon = item.find(':');
    const std::string time = colon == std::string::npos ? "" : item.substr(0, colon);
    ScriptKey k;
    bool ok = !time.empty() && time.size() <= 12 &&
              std::all_of(time.begin(), time.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (ok) {
      k.time_ms = std::stoull(time);
      ok = parse_key_name(item.substr(colon + 1), k.key);
    }
    if (!ok) {
      error = "bad key script item \"" + item + "\" (expected TIME:KEY, KEY a character, esc, " +
              "space, enter or xNN)";
      keys.clear();
      return false;
    }
    keys.push_back(k);
    start = end + 1;
  }
  std::stable_sort(keys.begin(), keys.end(),
                   [](const ScriptKey& a, const ScriptKey& b) { return a.time_ms < b.time_ms; });
  return true;
}

struct Keyboard::Impl {
  explicit Impl(Machine& m) : machine(m) {
    if (::pipe2(wake, O_NONBLOCK | O_CLOEXEC) != 0) wake[0] = wake[1] = -1;
  }
  ~Impl() {
    if (wake[0] >= 0) ::close(wake[0]);
    if (wake[1] >= 0) ::close(wake[1]);
  }

  Machine& machine;
  std::mutex mutex;
  std::deque<uint8_t> queue;  // keys that have arrived, oldest first
  int stdin_fd = -1;          // -1: absent or at its end
  std::vector<ScriptKey> script;
  size_t script_next = 0;
  bool window_open = false;
  bool interrupted = false;
  int wake[2] = {-1, -1};

  void wake_up() {
    if (wake[1] < 0) return;
    const uint8_t b = 0;
    [[maybe_unused]] ssize_t r = ::write(wake[1], &b, 1);
  }
  void drain_wake() {
    uint8_t buf[64];
    while (wake[0] >= 0 && ::read(wake[0], buf, sizeof buf) > 0) {
    }
  }

  // Reads what standard input holds now. Called with the mutex held.
  void read_stdin_locked() {
    uint8_t buf[64];
    const ssize_t n = ::read(stdin_fd, buf, sizeof buf);
    if (n > 0) {
      queue.insert(queue.end(), buf, buf + n);
    } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      stdin_fd = -1;  // the end of the pipe or file, or a source that failed
    }
  }

  // Moves due script keys into the queue and takes what standard input holds
  // without waiting. Called with the mutex held.
  void gather_locked() {
    if (script_next < script.size()) {
      const uint64_t now = machine.timer().now_ms();
      while (script_next < script.size() && script[script_next].time_ms <= now) {
        queue.push_back(script[script_next++].key);
      }
    }
    if (stdin_fd >= 0 && queue.empty()) {
      pollfd p{stdin_fd, POLLIN, 0};
      if (::poll(&p, 1, 0) > 0) read_stdin_locked();
    }
  }

  uint8_t hand_over(uint8_t key) {
    machine.trace().key(key);
    return key;
  }
};

Keyboard::Keyboard(Machine& machine) : impl_(std::make_unique<Impl>(machine)) {}
Keyboard::~Keyboard() = default;

void Keyboard::attach_stdin(int fd) {
  std::lock_guard lock(impl_->mutex);
  impl_->stdin_fd = fd;
}

void Keyboard::set_script(std::vector<ScriptKey> keys) {
  std::stable_sort(keys.begin(), keys.end(),
                   [](const ScriptKey& a, const ScriptKey& b) { return a.time_ms < b.time_ms; });
  std::lock_guard lock(impl_->mutex);
  impl_->script = std::move(keys);
  impl_->script_next = 0;
}

void Keyboard::set_window_source(bool open) {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->window_open = open;
  }
  impl_->wake_up();
}

void Keyboard::push(uint8_t key) {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->queue.push_back(key);
  }
  impl_->wake_up();
}

void Keyboard::interrupt() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->interrupted = true;
  }
  impl_->wake_up();
}

bool Keyboard::key_waiting() {
  if (impl_->machine.has_host_turn()) impl_->machine.host_turn(TURN_IF_WANTED);
  std::lock_guard lock(impl_->mutex);
  impl_->gather_locked();
  return !impl_->queue.empty();
}

uint8_t Keyboard::read_key() {
  Impl& d = *impl_;
  std::unique_lock lock(d.mutex);
  for (;;) {
    d.gather_locked();
    if (!d.queue.empty()) {
      const uint8_t key = d.queue.front();
      d.queue.pop_front();
      return d.hand_over(key);
    }
    const bool script_left = d.script_next < d.script.size();
    if (d.interrupted || (d.stdin_fd < 0 && !script_left && !d.window_open)) {
      return d.hand_over(ESC);
    }

    // With only scripted keys to come, let the machine clock run to the next
    // one, a slice at a time so that an interrupt is seen. On the virtual
    // clock nothing else moves time, so it runs there at once, whatever
    // other sources there are.
    const bool is_virtual = d.machine.timer().clock() == ClockKind::virtual_;
    if (script_left && (is_virtual || (d.stdin_fd < 0 && !d.window_open))) {
      const uint64_t due = d.script[d.script_next].time_ms;
      const uint64_t target =
          is_virtual ? due : std::min(due, d.machine.timer().now_ms() + REAL_SLICE_MS);
      lock.unlock();
      d.machine.timer().wait_until_ms(target);
      lock.lock();
      continue;
    }

    // Sleep until standard input has a byte, a window key or an interrupt
    // arrives, or (with scripted keys left) a short while has passed.
    pollfd fds[2] = {{d.wake[0], POLLIN, 0}, {d.stdin_fd, POLLIN, 0}};
    const nfds_t count = d.stdin_fd >= 0 ? 2 : 1;
    int timeout_ms = -1;
    if (script_left) {
      const uint64_t now = d.machine.timer().now_ms();
      const uint64_t due = d.script[d.script_next].time_ms;
      timeout_ms = static_cast<int>(std::min<uint64_t>(due > now ? due - now : 0, REAL_SLICE_MS));
    }
    if (d.machine.has_host_turn()) {
      lock.unlock();
      d.machine.host_turn(timeout_ms < 0 ? HOST_KEY_TURN_MS : static_cast<uint32_t>(timeout_ms));
      lock.lock();
      continue;
    }
    lock.unlock();
    const int ready = ::poll(fds, count, timeout_ms);
    lock.lock();
    if (ready > 0 && (fds[0].revents & POLLIN)) d.drain_wake();
    if (ready > 0 && count == 2 && d.stdin_fd >= 0 && fds[1].revents != 0) d.read_stdin_locked();
  }
}

}  // namespace pc98
