/*
 * Plays an animation inside the test process and returns what the run left: status, console text,
 * warnings, trace and state dump. A second helper reads the timer counts back out of such a trace,
 * so tests can check the timing without a real clock.
 */
#include "fixtures.h"

#include <unistd.h>

#include <sstream>

#include "dos/dos.h"
#include "host/dumps.h"
#include "pc98/trace.h"
#include "player/driver.h"
#include "support/playback.h"
#include "support/recording_backend.h"

namespace fixtures {

Played play(const std::vector<uint8_t>& file, const std::vector<std::string>& options,
            const RunSettings& settings) {
  dyrtest::power_on(settings.config);
  // Throwing unwinds out of the player back to the catch below, where a real exit would end the
  // whole test program.
  dos::set_exit_hook(dyrtest::pb().dos, [](int status) { throw dos::ProcessExit{status}; });

  const std::string path = dyrtest::fixture_path("ANIM.DYR");
  dyrtest::write_file(path, file);
  // Cuts the four characters of ".DYR", so the player has to add the extension itself.
  std::vector<std::string> args = {"DYRLOAD", path.substr(0, path.size() - 4)};
  args.insert(args.end(), options.begin(), options.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  pc98::Machine& m = dyrtest::pb().machine;
  m.trace().capture(true);
  m.keyboard().set_script(settings.script);
  for (uint8_t k : settings.keys_pushed) m.keyboard().push(k);

  Played run;
  {
    // Both captures must be in place before playback starts, and their text is taken before the
    // block ends them.
    dyrtest::ConsoleCapture warnings(STDERR_FILENO);
    dyrtest::ConsoleCapture console;
    try {
      run.status = dyr::run_playback(dyrtest::pb(), static_cast<int16_t>(args.size()), argv.data());
    } catch (const dos::ProcessExit& e) {
      run.status = e.status;
    }
    run.console = console.take();
    run.warnings = warnings.take();
  }
  run.trace = m.trace().captured();
  run.dump = host::state_dump(m);
  return run;
}

std::vector<int> timer_counts(const std::string& trace, bool hires) {
  std::vector<int> counts;
  std::istringstream in(trace);
  std::string line;
  bool want_block = false;
  while (std::getline(in, line)) {
    if (!hires) {
      // int 1C with AH = 02h: the interval timer, its count in CX.
      if (line.find(" int 1C AX=02") == std::string::npos) continue;
      // Four hex digits follow the three characters of "CX=": "CX=000A" gives 10.
      const size_t cx = line.find("CX=");
      counts.push_back(std::stoi(line.substr(cx + 3, 4), nullptr, 16));
    } else {
      // int 97h: the count is the word at offset 8 of the block.
      if (line.find(" int 97 ") != std::string::npos) {
        want_block = true;
        continue;
      }
      if (want_block && line.find(" block ") != std::string::npos) {
        std::istringstream bytes(line.substr(line.find(" block ") + 7));
        std::vector<int> b;
        std::string hex;
        while (bytes >> hex) b.push_back(std::stoi(hex, nullptr, 16));
        // Low byte first: 2C at offset 8 and 01 at offset 9 give 0x012C, which is 300. Shorter
        // blocks are skipped.
        if (b.size() >= 10) counts.push_back(b[8] | b[9] << 8);
      }
      // Only the line right after the int 97 line may be its block; anything else ends the wait.
      want_block = false;
    }
  }
  return counts;
}

}  // namespace fixtures
