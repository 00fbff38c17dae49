// Commands over several inputs: each input's work on a thread of its own
// (one animation a thread), several at a time, with each input's standard
// output and standard error written in input order, as if each had been run
// alone.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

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

// The same for work that says its messages itself (say, show, detail): each
// input's are kept while it runs (CapturedMessages) and written whole, in
// input order. work gives the input's exit status.
int run_each_said(size_t count, unsigned jobs, const std::function<int(size_t)>& work);

// Whether an output names a folder: a name ending in /, or a folder that exists.
bool names_a_folder(const std::string& output);

// The outputs of several inputs in one folder: folder/NAME followed by
// suffix, NAME each input's file name without its extension. "" when they
// can be written; otherwise the usage error: the folder is no folder, two
// inputs have the same NAME, an output is one of the inputs.
std::string outputs_in_folder(const std::vector<std::string>& inputs, const std::string& folder,
                              const std::string& suffix, std::vector<std::string>& outputs);

}  // namespace dyrtool
