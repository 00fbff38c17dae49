#include "dyrtool/parallel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace dyrtool {

unsigned default_jobs() {
  return std::max(1u, std::thread::hardware_concurrency());
}

int run_each(size_t count, unsigned jobs, const std::function<InputRun(size_t)>& work) {
  std::vector<InputRun> results(count);
  std::vector<char> done(count, 0);
  std::mutex mutex;
  std::condition_variable ready;
  std::atomic<size_t> next{0};
  const auto worker = [&] {
    for (size_t i; (i = next.fetch_add(1)) < count;) {
      InputRun r = work(i);
      std::lock_guard lock(mutex);
      results[i] = std::move(r);
      done[i] = 1;
      ready.notify_all();
    }
  };
  const size_t threads = std::min<size_t>(std::max(1u, jobs), count);
  std::vector<std::thread> pool;
  // One input, or one job: on this thread, as a single run always was.
  if (threads > 1)
    for (size_t t = 0; t < threads; ++t) pool.emplace_back(worker);
  else
    worker();
  int status = 0;
  for (size_t i = 0; i < count; ++i) {
    InputRun r;
    {
      std::unique_lock lock(mutex);
      ready.wait(lock, [&] { return done[i] != 0; });
      r = std::move(results[i]);
    }
    std::fwrite(r.out.data(), 1, r.out.size(), stdout);
    std::fflush(stdout);
    std::fwrite(r.err.data(), 1, r.err.size(), stderr);
    status = std::max(status, r.status);
  }
  for (std::thread& t : pool) t.join();
  return status;
}

}  // namespace dyrtool
