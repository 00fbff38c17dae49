// A wake-up for the one presenter that waits for the picture to change
// instead of looking at a fixed rate (the window).
#pragma once

#include <atomic>
#include <mutex>

namespace pc98 {

// The watcher arms it before it samples the picture; the next change of
// shown state after that calls its wake function once, on the changing
// thread. Writers call changed() after every change: while nothing is
// armed that is one relaxed load.
//
// No change is missed between the two: the writer stores its change, then
// reads the arm; the watcher stores the arm, then (after arm() returns)
// reads the change. A fence on both sides would make that safe but would
// cost every plane byte a full barrier, so the writer's side has only a
// compiler barrier and arm() issues the barrier on every thread of the
// process at once (membarrier). Where the kernel lacks it, writers take a
// full fence instead.
class VideoWatch {
 public:
  using Wake = void (*)(void* context);

  VideoWatch();
  // Sets (or with nullptr, clears) the wake function. Clearing waits for a
  // call that is running, so the context may go away once this returns.
  // The function runs on the changing thread, perhaps under the text
  // screen's lock or in an interrupt routine: it only signals the watcher
  // (the window pushes an SDL event) and never calls into the machine.
  void set_wake(Wake wake, void* context);
  // The next change after this calls the wake function once. Call it before
  // reading the video generation: either that read sees a change made
  // meanwhile, or the change calls the wake function.
  void arm();
  void changed() {
    if (writer_fence_) {
      std::atomic_thread_fence(std::memory_order_seq_cst);
    } else {
      std::atomic_signal_fence(std::memory_order_seq_cst);
    }
    if (armed_.load(std::memory_order_relaxed)) fire();
  }

 private:
  void fire();

  std::atomic<bool> armed_{false};
  bool writer_fence_ = true;  // no process-wide barrier: writers fence themselves
  std::mutex mutex_;          // held while the wake function runs
  Wake wake_ = nullptr;
  void* context_ = nullptr;
};

}  // namespace pc98
