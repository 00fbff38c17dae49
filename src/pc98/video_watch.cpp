/*
 * Wakes a watcher at most once per arming, and moves the cost of memory ordering from the writers
 * to arm() where Linux offers the expedited barrier. The constructor settles that choice, and
 * arm() and changed() both follow it, since their two halves must match. fire() disarms before it
 * calls out, so a later wake needs a new arm().
 */
#include "pc98/video_watch.h"

#if defined(__linux__)
#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace pc98 {

namespace {

#if defined(__linux__)
long membarrier(int command) {
  return syscall(__NR_membarrier, command, 0, 0);
}

// Whether the expedited private barrier is there, registering for it.
bool process_barrier_available() {
  // The static runs this once per process, and registration must come before the first expedited
  // barrier.
  static const bool available = [] {
    const long commands = membarrier(MEMBARRIER_CMD_QUERY);
    return commands >= 0 && (commands & MEMBARRIER_CMD_PRIVATE_EXPEDITED) != 0 &&
           membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0;
  }();
  return available;
}

void process_barrier() {
  membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED);
}
#else
bool process_barrier_available() {
  return false;
}
void process_barrier() {}
#endif

}  // namespace

VideoWatch::VideoWatch() : writer_fence_(!process_barrier_available()) {}

void VideoWatch::set_wake(Wake wake, void* context) {
  std::lock_guard lock(mutex_);
  wake_ = wake;
  context_ = context;
}

void VideoWatch::arm() {
  armed_.store(true, std::memory_order_seq_cst);
  if (writer_fence_) {
    std::atomic_thread_fence(std::memory_order_seq_cst);
  } else {
    process_barrier();
  }
}

void VideoWatch::fire() {
  if (!armed_.exchange(false, std::memory_order_acq_rel)) return;  // another writer took it
  std::lock_guard lock(mutex_);
  if (wake_ != nullptr) wake_(context_);
}

}  // namespace pc98
