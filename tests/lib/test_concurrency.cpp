// Many playbacks in one process: eight threads, each playing a different
// file with different options, machines and storage modes at once, give
// exactly what the dyrload binary gives for each alone (state dump, screen
// dump, trace and with it every timer count).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "common/dyr_writer.h"
#include "dyr/dyr.hpp"
#include "dyr/output.hpp"

namespace {

// The directory is made once, on the first call, and each later call returns the same path, so the
// generated files, dyrload's dumps and the test's own pictures all lie together.
std::string temp_dir() {
  static const std::string dir = [] {
    // mkdtemp overwrites the X's in place, so the template has to be a writable array.
    char tmpl[] = "/tmp/dyr_lib_XXXXXX";
    return std::string(mkdtemp(tmpl));
  }();
  return dir;
}

// A file that cannot be opened gives an empty vector, not an error; the comparisons in the test
// have to catch it.
std::vector<uint8_t> read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A file of frames that stripes across a picture of width x height, each
// frame a delta of its own, with a text record and a loop-back record.
std::string make_file(const std::string& name, int width, int height, int frames, uint16_t delay) {
  dyrfile::Writer w;
  // Counts the opening full picture and the deltas, but not the closing text and loop-back
  // records: 6 frames give 7.
  const int pass = frames + 1;
  w.header(static_cast<int16_t>(width), static_cast<uint16_t>(height), static_cast<uint8_t>(pass));
  // Eight pixels share a byte in each plane, so a width of 640 gives rows of 80 bytes; widths are
  // to be multiples of 8.
  const size_t row = static_cast<size_t>(width / 8);
  std::array<std::vector<uint8_t>, 4> planes;
  for (int p = 0; p < 4; ++p) planes[p].assign(row * height, static_cast<uint8_t>(0x11 * (p + 1)));
  dyrfile::Palette pal{};
  for (int c = 0; c < 16; ++c)
    pal[c] = {static_cast<uint8_t>(c), static_cast<uint8_t>(15 - c), static_cast<uint8_t>(c / 2)};
  w.record(delay, 0).full_picture(0, 0, static_cast<uint16_t>(width - 1),
                                  static_cast<uint16_t>(height - 1), planes, pal);
  for (int f = 0; f < frames; ++f) {
    dyrfile::DeltaBuilder d;
    // The first argument goes 1, 4, 7 and so on, which keeps any two frames' deltas from being
    // equal.
    d.run(static_cast<uint16_t>(f * 3 + 1), 0x0F, {0xFF, 0x0F, 0xF0, 0x55});
    d.run(static_cast<uint16_t>(80), 0x05, {0, 0x81, 0, 0x18});
    // The delay grows by one with each frame (4, 5, 6 for a start of 4), so the records differ in
    // timing as well as content.
    w.record(static_cast<uint16_t>(delay + f), dyr::RECORD_DELTA).raw(d.finish());
  }
  w.record(delay, dyr::RECORD_TEXT).text(0xFF, 0xFF, "done");
  dyrfile::DeltaBuilder back;
  w.record(delay, dyr::RECORD_DELTA).raw(back.finish());
  const std::string path = temp_dir() + "/" + name + ".DYR";
  w.save(path);
  return path;
}

// What the binary gives: dyrload --display=none --clock=virtual with its
// dumps and trace, standard input from /dev/null.
struct Reference {
  // Stays -1 unless the child exits normally, a value no real exit status (0 to 255) can take.
  int status = -1;
  std::vector<uint8_t> dump, screen;
  std::string trace;
};

// Runs the binary to its end in a child process, then reads back the three files it wrote. The
// name must differ between calls, or one run's dumps would overwrite another's.
Reference run_dyrload(std::vector<std::string> host, const std::string& file,
                      const std::vector<std::string>& options, const std::string& name) {
  const std::string dump = temp_dir() + "/" + name + ".state";
  const std::string screen = temp_dir() + "/" + name + ".png";
  const std::string trace = temp_dir() + "/" + name + ".trace";
  std::vector<std::string> args = {
      DYR_BUILD_DIR "/dyrload", "--display=none",          "--clock=virtual", "--console=off",
      "--dump-state=" + dump,   "--dump-screen=" + screen, "--trace=" + trace};
  args.insert(args.end(), host.begin(), host.end());
  args.push_back(file);
  args.insert(args.end(), options.begin(), options.end());
  Reference r;
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::freopen("/dev/null", "r", stdin);
    std::freopen("/dev/null", "w", stdout);
    std::vector<char*> argv;
    // The pointers borrow the strings in args, which must stay unchanged until execv has copied
    // them.
    for (std::string& a : args) argv.push_back(a.data());
    // execv needs the closing null. It returns only on failure; _exit then ends the child without
    // flushing buffers inherited from the test, and 127 reaches the parent as the status.
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.dump = read_all(dump);
  r.screen = read_all(screen);
  const std::vector<uint8_t> t = read_all(trace);
  r.trace.assign(t.begin(), t.end());
  return r;
}

// One playback, described for both sides: machine goes to the library and machine_name to the
// command line, so the two must mean the same machine.
struct Case {
  std::string file;
  std::vector<std::string> options;
  dyr::Machine machine;
  const char* machine_name;
  // Without a value, --far-memory is not passed at all; a value of 0 would be passed.
  std::optional<uint32_t> far_memory;
  uint16_t ems_pages;
  std::string keys;
};

// Must stay in step with the PlayOptions filled in by the threads, or the two sides would play
// under different settings. Case B gives --machine=standard --far-memory=20000 --ems-pages=0.
std::vector<std::string> host_options(const Case& c) {
  std::vector<std::string> o = {std::string("--machine=") + c.machine_name};
  if (c.far_memory) o.push_back("--far-memory=" + std::to_string(*c.far_memory));
  o.push_back("--ems-pages=" + std::to_string(c.ems_pages));
  if (!c.keys.empty()) o.push_back("--keys=" + c.keys);
  return o;
}

TEST(Concurrency, EightPlaybacksAtOnceGiveWhatThePlayerGivesForEachAlone) {
  if (::access(DYR_BUILD_DIR "/dyrload", X_OK) != 0) GTEST_SKIP() << "dyrload is not built";
  const std::string demo = DYR_BUILD_DIR "/demo/DEMO.DYR";
  // Storage: EMS (the default pages), far memory (no EMS manager), the file
  // (neither far memory nor EMS enough for it).
  const std::vector<Case> cases = {
      {demo, {}, dyr::Machine::standard, "standard", std::nullopt, 256, ""},
      {demo, {"/S"}, dyr::Machine::hires, "hires", std::nullopt, 0, ""},
      {make_file("A", 640, 400, 6, 4),
       {"/F"},
       dyr::Machine::standard_f8f0,
       "standard-f8f0",
       std::nullopt,
       0,
       ""},
      {make_file("B", 320, 200, 12, 3), {"/F2"}, dyr::Machine::standard, "standard", 20000, 0, ""},
      {make_file("C", 128, 96, 20, 2),
       {"/R"},
       dyr::Machine::hires,
       "hires",
       std::nullopt,
       256,
       "1500:q"},
      {make_file("D", 64, 64, 3, 9),
       {"/X64", "/Y32", "/C"},
       dyr::Machine::standard,
       "standard",
       std::nullopt,
       4,
       ""},
      {make_file("E", 640, 100, 30, 1),
       {"/P"},
       dyr::Machine::standard,
       "standard",
       1000,
       0,
       "100:x20,200:x20,300:q"},
      {make_file("F", 200, 300, 8, 5),
       {"/S", "/R"},
       dyr::Machine::other,
       "other",
       std::nullopt,
       256,
       "900:q"},
  };
  // The references are made one after another before any playback thread starts, so each binary
  // runs alone and fork is not called amid those threads.
  std::vector<Reference> reference;
  for (size_t i = 0; i < cases.size(); ++i)
    reference.push_back(run_dyrload(host_options(cases[i]), cases[i].file, cases[i].options,
                                    "ref" + std::to_string(i)));

  // Sized in advance so that each thread writes only its own element: nothing reallocates and no
  // lock is needed.
  std::vector<dyr::PlayResult> results(cases.size());
  std::vector<std::string> errors(cases.size());
  {
    std::vector<std::thread> threads;
    // The index is captured by value because the loop goes on changing it while the threads run.
    for (size_t i = 0; i < cases.size(); ++i)
      threads.emplace_back([&, i] {
        const Case& c = cases[i];
        dyr::PlayOptions o;
        o.dos_options = c.options;
        o.machine = c.machine;
        o.far_memory_bytes = c.far_memory;
        o.ems_pages = c.ems_pages;
        o.keys = c.keys;
        o.trace = true;
        // An exception leaving a thread's function would terminate the whole process, so the
        // message is kept for the main thread to check.
        try {
          results[i] = dyr::play(c.file, o);
        } catch (const dyr::Error& e) {
          errors[i] = e.what();
        }
      });
    // Joining makes every result visible here before it is read; destroying a thread still
    // joinable would also terminate the process.
    for (std::thread& t : threads) t.join();
  }

  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE("case " + std::to_string(i) + ": " + cases[i].file);
    ASSERT_EQ(errors[i], "");
    const dyr::PlayResult& r = results[i];
    EXPECT_EQ(r.exit_status, reference[i].status);
    EXPECT_EQ(r.state_dump, reference[i].dump);
    EXPECT_EQ(r.trace, reference[i].trace);
    std::string error;
    // The library returns pixels but the reference is a PNG file, so the pixels are encoded first
    // and the files compared byte for byte.
    const std::string mine = temp_dir() + "/mine" + std::to_string(i) + ".png";
    ASSERT_TRUE(
        dyr::write_png_rgb(mine, r.screen.data(), dyr::SCREEN_WIDTH, dyr::SCREEN_HEIGHT, error))
        << error;
    EXPECT_EQ(read_all(mine), reference[i].screen);
    // The counts come from the trace, equal to the binary's; a machine the
    // player refuses, and /F, start no timer.
    const bool untimed = cases[i].machine == dyr::Machine::other ||
                         (cases[i].options.size() == 1 && cases[i].options[0] == "/F");
    // Untimed are case 2 (/F alone) and case 7 (the other machine); case 3's /F2 does not match
    // and must have counts.
    EXPECT_EQ(r.timer_counts.empty(), untimed);
  }
}

}  // namespace
