// Commands over several inputs: each input's work on a thread of its own
// (one animation a thread), several at a time, with each input's standard
// output and standard error written in input order, as if each had been run
// alone.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace dyrtool {

// What one input's work gives: its standard output, its standard error (in
// that order), its exit status.
struct InfoRun {
  std::string out;
  std::string err;
  int status = 0;
};
using InputRun = InfoRun;

// The number of cores (at least 1): the default of -j.
unsigned default_jobs();

// Runs work(i) for i in 0..count-1 on up to jobs threads; writes each
// result's output as soon as it and every earlier one are done. Returns the
// highest status.
int run_each(size_t count, unsigned jobs, const std::function<InputRun(size_t)>& work);

}  // namespace dyrtool
