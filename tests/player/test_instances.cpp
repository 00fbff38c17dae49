// Many playbacks in one process: eight threads, each playing its own file
// with its own options, machine and storage at once, end exactly as the
// dyrload binary ends each alone: the same state dump, the same screen dump
// and the same trace (every port write, interrupt with its timer count and
// expiry, on the machine clock).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dos/dos.h"
#include "dyrload_process.h"
#include "host/dumps.h"
#include "host/options.h"
#include "pc98/keyboard.h"
#include "pc98/trace.h"
#include "player/driver.h"
#include "state/records.h"
#include "support/recording_backend.h"

namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The trace without its last line when that is the exit's: the process's
// exit writes it, and a playback in a test ends by an exception instead.
std::string without_exit_line(std::string trace) {
  if (trace.empty()) return trace;
  const size_t last = trace.rfind('\n', trace.size() - 2);
  const size_t start = last == std::string::npos ? 0 : last + 1;
  if (trace.find(" exit ", start) != std::string::npos) trace.erase(start);
  return trace;
}

struct PlayRun {
  const char* name;
  std::vector<std::string> host;     // dyrload's host options
  std::vector<std::string> options;  // the player's
  size_t cut = 0;                    // the file cut to this many bytes, or whole
};

struct Outcome {
  int status = -1;
  std::vector<uint8_t> state;
  std::string screen;  // the PNG's bytes
  std::string trace;
};

// One playback in this process, as dyrload would play it with these host
// options (the machine, storage and keys of them).
Outcome play_here(const PlayRun& r, const std::string& file, const std::string& screen_path) {
  std::vector<std::string> args = {"dyrload"};
  args.insert(args.end(), r.host.begin(), r.host.end());
  args.push_back(file);
  args.insert(args.end(), r.options.begin(), r.options.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  host::HostOptions host;
  std::string error;
  Outcome o;
  if (!host::parse_host_options(static_cast<int>(argv.size()), argv.data(), host, error)) {
    ADD_FAILURE() << r.name << ": " << error;
    return o;
  }
  host.machine.clock = pc98::ClockKind::virtual_;
  dyr::Playback pb(host.machine);
  dos::set_exit_hook(pb.dos, [](int status) { throw dos::ProcessExit{status}; });
  dos::console_set_mode(pb.dos, dos::ConsoleMode::off);
  pb.machine.trace().capture(true);
  pb.machine.keyboard().set_script(host.keys);
  std::vector<char*> dos_argv;
  for (std::string& a : host.dos_arguments) dos_argv.push_back(a.data());
  dos_argv.push_back(nullptr);
  try {
    o.status =
        dyr::run_playback(pb, static_cast<int16_t>(host.dos_arguments.size()), dos_argv.data());
  } catch (const dos::ProcessExit& e) {
    o.status = e.status;
  }
  o.state = host::state_dump(pb.machine);
  if (!host::write_screen_png(pb.machine, screen_path, error)) ADD_FAILURE() << error;
  o.screen = slurp(screen_path);
  o.trace = pb.machine.trace().captured();
  return o;
}

TEST(Instances, EightPlaybacksAtOnceEndAsEachAloneInTheBinary) {
  const std::string demo = DYR_BUILD_DIR "/demo/DEMO.DYR";
  if (!std::filesystem::exists(demo) || !e2e::dyrload_built())
    GTEST_SKIP() << "the demo or dyrload is not built";
  const std::vector<PlayRun> runs = {
      {"plain, far memory", {}, {}},
      {"slow, expanded memory", {"--far-memory=1000"}, {"/S"}},
      {"three times faster, from the file", {"--far-memory=1000", "--ems-pages=0"}, {"/F3"}},
      {"placed and cleared", {}, {"/C", "/X100", "/Y50"}},
      {"high resolution, repeated until q", {"--machine=hires", "--keys=5000:q"}, {"/R"}},
      {"high resolution, cut inside record 19", {"--machine=hires"}, {"/C"}, 130000},
      {"frame by frame", {"--machine=standard-f8f0", "--keys=100:x,300:x,500:x,700:esc"}, {"/P"}},
      {"cut inside the first picture", {"--ems-pages=0"}, {}, 20000},
  };

  // Each run's file: the demo, or the demo cut short.
  const std::string whole = slurp(demo);
  std::vector<std::string> files;
  for (size_t i = 0; i < runs.size(); ++i) {
    const std::string path = dyrtest::fixture_path("ANIM" + std::to_string(i) + ".DYR");
    const std::string bytes = runs[i].cut ? whole.substr(0, runs[i].cut) : whole;
    dyrtest::write_file(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    files.push_back(path);
  }

  // Alone, in the binary.
  std::vector<e2e::Result> alone;
  std::vector<std::string> alone_screens;
  for (size_t i = 0; i < runs.size(); ++i) {
    const std::string screen = dyrtest::fixture_path("alone" + std::to_string(i) + ".png");
    std::vector<std::string> host = runs[i].host;
    host.push_back("--dump-screen=" + screen);
    alone.push_back(e2e::run_dyrload(host, files[i], runs[i].options));
    alone_screens.push_back(slurp(screen));
  }

  // All at once, here.
  std::vector<Outcome> together(runs.size());
  std::vector<std::thread> threads;
  for (size_t i = 0; i < runs.size(); ++i) {
    threads.emplace_back([&, i] {
      together[i] = play_here(runs[i], files[i],
                              dyrtest::fixture_path("together" + std::to_string(i) + ".png"));
    });
  }
  for (std::thread& t : threads) t.join();

  for (size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(runs[i].name);
    ASSERT_TRUE(alone[i].exited) << alone[i].err;
    EXPECT_EQ(together[i].status, alone[i].status);
    EXPECT_EQ(together[i].state, alone[i].dump);
    EXPECT_EQ(together[i].screen, alone_screens[i]);
    EXPECT_FALSE(together[i].trace.empty());
    EXPECT_EQ(together[i].trace, without_exit_line(alone[i].trace));
  }
}

}  // namespace
