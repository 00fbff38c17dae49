/*
 * Runs a command's inputs on a pool of threads and writes their results in input order. Workers
 * draw indices from a shared counter and store each result in its slot under one mutex; the
 * calling thread walks the slots from 0, waits for each to be done and writes it out.
 * run_each_said uses the same loop, with the messages of each input captured into its result.
 * outputs_in_folder works out the output names beforehand, so that a clash is reported before any
 * work starts.
 */
#include "dyrtool/parallel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "dyr/output.hpp"
#include "dyrtool/progress.h"

namespace dyrtool {

namespace fs = std::filesystem;

unsigned default_jobs() {
  // hardware_concurrency may give 0 when the number is not known; that becomes 1.
  return std::max(1u, std::thread::hardware_concurrency());
}

int run_each(size_t count, unsigned jobs, const std::function<InputRun(size_t)>& work) {
  std::vector<InputRun> results(count);
  std::vector<char> done(count, 0);
  std::mutex mutex;
  std::condition_variable ready;
  std::atomic<size_t> next{0};
  const auto worker = [&] {
    // fetch_add gives each index to one worker only; a worker stops when it draws count or more.
    for (size_t i; (i = next.fetch_add(1)) < count;) {
      // Outside the lock, or the inputs would run one after another.
      InputRun r = work(i);
      std::lock_guard lock(mutex);
      results[i] = std::move(r);
      done[i] = 1;
      ready.notify_all();
    }
  };
  // 8 jobs for 3 inputs make 3 threads; 0 jobs count as 1. With no inputs, worker returns at once.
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
      // The test of done[i] covers a result stored before this wait began, and a wake-up meant for
      // another input.
      ready.wait(lock, [&] { return done[i] != 0; });
      // Moved out under the lock, so that workers can store results while this one is being
      // written.
      r = std::move(results[i]);
    }
    std::fwrite(r.out.data(), 1, r.out.size(), stdout);
    // Flushed before standard error is written, which keeps the two in order when both go to the
    // same place.
    std::fflush(stdout);
    std::fwrite(r.err.data(), 1, r.err.size(), stderr);
    status = std::max(status, r.status);
  }
  for (std::thread& t : pool) t.join();
  return status;
}

int run_each_said(size_t count, unsigned jobs, const std::function<int(size_t)>& work) {
  return run_each(count, jobs, [&](size_t i) {
    InputRun run;
    // Declared after run, so it is destroyed first: the thread's messages never point at a string
    // that is gone.
    CapturedMessages captured(run.out, run.err);
    run.status = work(i);
    return run;
  });
}

bool names_a_folder(const std::string& output) {
  std::error_code ec;
  return (!output.empty() && output.back() == '/') || fs::is_directory(output, ec);
}

// After an error, outputs may hold the names built so far.
std::string outputs_in_folder(const std::vector<std::string>& inputs, const std::string& folder,
                              const std::string& suffix, std::vector<std::string>& outputs) {
  outputs.clear();
  if (!names_a_folder(folder))
    return folder +
           ": with several files the output is a folder, one output in it for each (a new "
           "folder is named with its / at the end)";
  std::map<std::string, std::string> taken;  // NAME, and the input that has it
  for (const std::string& input : inputs) {
    // "a/x.dyr" and "b/x.dyr" both give "x", and the second is refused below.
    const std::string name = fs::path(input).stem().string();
    if (name.empty() || name == "." || name == "..")
      return input + ": has no file name to name its output by";
    if (const auto [at, fresh] = taken.emplace(name, input); !fresh)
      return at->second + " and " + input + " would both be written as " +
             (fs::path(folder) / (name + suffix)).string() + "; give them different names";
    outputs.push_back((fs::path(folder) / (name + suffix)).string());
  }
  for (const std::string& output : outputs)
    if (std::string clash = dyr::output_is_an_input(output, inputs); !clash.empty()) return clash;
  return "";
}

}  // namespace dyrtool
