// The interval timer on its host clock.
//
// Real clock: one timer thread sleeps to the interval's absolute deadline on
// the monotonic clock (less a short lead that it spins, wake_lead.h), then
// raises the interrupt: under the machine's
// interrupt lock it traces "expire" and far-calls the routine. A generation
// number tells it whether the interval it slept for is still the one wanted.
// Deadlines are kept in machine time on the ideal schedule (see
// interval_schedule.h), so the host's wake-up latency does not add up; the
// thread turns them into host time when it sleeps, which is also how a frozen
// clock shifts them.
// Virtual clock: a start advances the machine clock by the whole interval and
// leaves it due; the machine delivers it on the caller's thread once
// interrupts are enabled. A host without threads (Config::host_turn) has no timer
// thread: its real-clock intervals are delivered like the virtual clock's once
// their deadline has passed, and waits hand the time to the host.
#include "pc98/timer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "pc98/interval_schedule.h"
#include "pc98/trace.h"
#include "pc98/wake_lead.h"

#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace pc98 {

using Clock = std::chrono::steady_clock;

namespace {
// The longest turn a wait with no deadline gives the host before it looks again.
constexpr uint32_t IDLE_TURN_MS = 100;
// A host's timers wake late, by a millisecond or more: a turn that waits for a
// deadline ends this much before it, and the rest passes in turns of no
// length, so the interval is delivered close to its deadline.
constexpr auto EARLY_WAKE = std::chrono::milliseconds(2);

// Waits for the host clock to reach t without sleeping (a short way only:
// the timer thread's wake lead).
void spin_until(Clock::time_point t) {
  while (Clock::now() < t) {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
}
}  // namespace

struct IntervalTimer::Impl {
  Impl(Machine& m, ClockKind k)
      : machine(m), clock(k), origin(Clock::now()), turn(m.has_host_turn()) {}

  Machine& machine;
  const ClockKind clock;
  const Clock::time_point origin;
  const bool turn;  // set: no timer thread, intervals delivered on the caller's thread

  mutable std::mutex mutex;
  std::condition_variable changed;
  bool armed = false;  // started, routine not yet called
  FarPtr routine;
  uint64_t generation = 0;    // one more at every start and stop
  IntervalSchedule schedule;  // the deadline, in machine time
  bool completing = false;    // a routine is running
  std::thread::id completing_thread;
  bool quit = false;
  std::thread thread;
  // When the thread's wait ends by itself; min while it is awake (it looks at
  // the state again before it waits), max for a wait without a time.
  Clock::time_point sleeping_until = Clock::time_point::min();

  bool is_frozen = false;
  Clock::time_point frozen_since;
  Clock::duration frozen_total{0};

  std::atomic<uint64_t> virtual_ms{0};

  WakeLead wake_lead;  // the timer thread's own

  // The real machine clock: host time since power-on less the time frozen.
  Clock::duration machine_time_locked(Clock::time_point now) const {
    Clock::duration t = now - origin - frozen_total;
    if (is_frozen) t -= now - frozen_since;
    return t;
  }

  // When the host clock reaches machine time t (not frozen).
  Clock::time_point host_time_locked(IntervalSchedule::Time t) const {
    return origin + frozen_total + std::chrono::duration_cast<Clock::duration>(t);
  }

  // Raises the interrupt for the interval of generation gen, if it is still
  // wanted; returns whether it ran. Runs under the interrupt lock.
  bool complete(uint64_t gen) {
    FarPtr r;
    {
      const Clock::time_point now = Clock::now();
      std::lock_guard lock(mutex);
      if (!armed || generation != gen) return false;
      armed = false;
      schedule.expired(machine_time_locked(now));
      completing = true;
      completing_thread = std::this_thread::get_id();
      r = routine;
    }
    machine.trace().expire();
    machine.call_far(r);
    std::lock_guard lock(mutex);
    completing = false;
    changed.notify_all();
    return true;
  }

  void run_thread() {
#ifdef __linux__
    // The default 50 us of timer slack would be most of the wake-up lateness.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
    std::unique_lock lock(mutex);
    bool just_delivered = false;
    while (!quit) {
      Clock::time_point wake = Clock::time_point::max();
      if (armed && !is_frozen) {
        wake = host_time_locked(schedule.deadline());
        const Clock::time_point now = Clock::now();
        if (now >= wake) {
          const uint64_t gen = generation;
          lock.unlock();
          machine.run_as_interrupt([this, gen] { complete(gen); });
          lock.lock();
          just_delivered = true;
          continue;
        }
        if (now >= wake - wake_lead.lead()) {
          // Woken early on purpose: the rest of the way is a spin, without
          // the lock, so that a start or a stop meanwhile is seen after it.
          lock.unlock();
          spin_until(wake);
          lock.lock();
          continue;
        }
      } else if (just_delivered && !is_frozen) {
        // A program that re-arms at once with the same count gets this
        // deadline: sleeping to it spares start() a wake-up of this thread.
        wake = host_time_locked(schedule.same_again_deadline());
      }
      just_delivered = false;
      // An absolute wait on the monotonic clock: a late wake-up here is not
      // carried into the next deadline.
      if (wake == Clock::time_point::max()) {
        sleeping_until = wake;
        changed.wait(lock);
      } else {
        sleeping_until = wake - wake_lead.lead();
        if (changed.wait_until(lock, sleeping_until) == std::cv_status::timeout)
          wake_lead.woke(Clock::now() - sleeping_until);
      }
      sleeping_until = Clock::time_point::min();
    }
  }
};

IntervalTimer::IntervalTimer(Machine& machine, ClockKind clock)
    : impl_(std::make_unique<Impl>(machine, clock)) {}

IntervalTimer::~IntervalTimer() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->quit = true;
    impl_->armed = false;
    ++impl_->generation;
    impl_->changed.notify_all();
  }
  if (impl_->thread.joinable()) {
    if (impl_->thread.get_id() == std::this_thread::get_id()) {
      impl_->thread.detach();
    } else {
      impl_->thread.join();
    }
  }
}

ClockKind IntervalTimer::clock() const {
  return impl_->clock;
}

void IntervalTimer::start(uint16_t count_ticks, FarPtr routine) {
  Impl& d = *impl_;
  const Clock::time_point now = Clock::now();
  std::unique_lock lock(d.mutex);
  ++d.generation;
  d.routine = routine;
  d.armed = true;
  if (d.clock == ClockKind::virtual_) {
    d.virtual_ms.fetch_add(uint64_t{count_ticks} * TICK_MS);
    return;
  }
  // While frozen the machine clock stands at the moment of freezing.
  const auto deadline = d.schedule.start(d.machine_time_locked(now), count_ticks);
  if (!d.turn && !d.thread.joinable()) d.thread = std::thread([&d] { d.run_thread(); });
  // A thread that wakes by itself by the deadline needs no wake-up.
  const bool wake_thread = d.sleeping_until > d.host_time_locked(deadline);
  lock.unlock();
  if (wake_thread) d.changed.notify_all();
}

void IntervalTimer::stop() {
  Impl& d = *impl_;
  std::unique_lock lock(d.mutex);
  d.armed = false;
  ++d.generation;
  d.changed.notify_all();
  // A routine that stops the timer itself cannot wait for its own end.
  d.changed.wait(
      lock, [&d] { return !d.completing || d.completing_thread == std::this_thread::get_id(); });
}

void IntervalTimer::set_rearm_rule(RearmRule rule) {
  std::lock_guard lock(impl_->mutex);
  impl_->schedule.set_rule(rule);
}

bool IntervalTimer::running() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->armed;
}

uint64_t IntervalTimer::now_ms() const {
  const Impl& d = *impl_;
  if (d.clock == ClockKind::virtual_) return d.virtual_ms.load();
  const Clock::time_point now = Clock::now();
  std::lock_guard lock(d.mutex);
  const auto t = d.machine_time_locked(now);
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(t).count());
}

void IntervalTimer::advance_to_ms(uint64_t ms) {
  Impl& d = *impl_;
  if (d.clock != ClockKind::virtual_) return;
  uint64_t now = d.virtual_ms.load();
  while (now < ms && !d.virtual_ms.compare_exchange_weak(now, ms)) {
  }
}

void IntervalTimer::set_frozen(bool frozen) {
  Impl& d = *impl_;
  std::lock_guard lock(d.mutex);
  if (frozen == d.is_frozen) return;
  const Clock::time_point now = Clock::now();
  if (frozen) {
    d.frozen_since = now;
  } else {
    const Clock::duration spent = now - d.frozen_since;
    d.frozen_total += spent;  // which shifts the host deadline
  }
  d.is_frozen = frozen;
  d.changed.notify_all();
}

bool IntervalTimer::frozen() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->is_frozen;
}

bool IntervalTimer::deliver_due() {
  Impl& d = *impl_;
  const bool real = d.clock == ClockKind::real;
  if (real && !d.turn) return false;  // the timer thread delivers
  if (!(d.machine.save_flags() & FLAG_IF)) return false;
  uint64_t gen = 0;
  {
    std::lock_guard lock(d.mutex);
    if (!d.armed) return false;
    if (real && (d.is_frozen || Clock::now() < d.host_time_locked(d.schedule.deadline()))) {
      return false;
    }
    gen = d.generation;
  }
  bool ran = false;
  d.machine.run_as_interrupt([&] { ran = d.complete(gen); });
  return ran;
}

void IntervalTimer::idle() {
  Impl& d = *impl_;
  if (!d.turn || deliver_due()) return;
  uint32_t turn_ms = IDLE_TURN_MS;
  if (d.clock == ClockKind::real) {
    std::lock_guard lock(d.mutex);
    if (d.armed && !d.is_frozen) {
      const auto left = std::chrono::floor<std::chrono::milliseconds>(
          d.host_time_locked(d.schedule.deadline()) - Clock::now() - EARLY_WAKE);
      turn_ms = static_cast<uint32_t>(std::clamp<int64_t>(left.count(), 0, IDLE_TURN_MS));
    }
  }
  d.machine.host_turn(turn_ms);
  deliver_due();
}

void IntervalTimer::wait_until_ms(uint64_t ms) {
  Impl& d = *impl_;
  if (d.clock == ClockKind::virtual_) {
    advance_to_ms(ms);
    return;
  }
  for (uint64_t now = now_ms(); now < ms; now = now_ms()) {
    const uint64_t slice_ms = std::min<uint64_t>(ms - now, TICK_MS);
    if (d.turn) {
      deliver_due();
      d.machine.host_turn(static_cast<uint32_t>(slice_ms));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(slice_ms));
    }
  }
}

}  // namespace pc98
