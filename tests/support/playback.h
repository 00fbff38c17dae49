// The playback of the running test, which every test of the floors uses: a
// machine powered on afresh with its DOS layer and every player record at
// its initial value, its exits turned into exceptions (dos::ProcessExit), its
// console in raw mode as on a machine just started.
//
// power_on makes a new one (the previous one, if any, goes first, its timer
// stopped); pb(), machine() and dos() reach the one made last. A test that
// wants several playbacks at once makes its own dyr::Playback objects.
#pragma once

#include <gtest/gtest.h>

#include "dos/dos.h"
#include "pc98/machine.h"
#include "state/records.h"

namespace dyrtest {

// The configuration the tests start from: the standard machine on the
// virtual clock, with the default far and expanded memory.
pc98::Config test_config(pc98::MachineKind kind = pc98::MachineKind::standard,
                         pc98::ClockKind clock = pc98::ClockKind::virtual_);

dyr::Playback& power_on(const pc98::Config& config = test_config());
// The playback power_on made last; one is made with test_config() when the
// test has made none.
dyr::Playback& pb();
inline pc98::Machine& machine() {
  return pb().machine;
}
inline dos::Dos& dos() {
  return pb().dos;
}
// The playback goes (its timer stopped, its files closed).
void power_off();

// Runs f and gives the exit status it ended the process with, or -1 when it
// returned.
template <typename F>
int exit_status_of(F&& f) {
  try {
    f();
  } catch (const dos::ProcessExit& e) {
    return e.status;
  }
  return -1;
}

// The one fixture of the floors' tests: a playback made afresh for each test
// (of config(), which a fixture may choose), powered off after it.
class PlaybackTest : public ::testing::Test {
 protected:
  virtual pc98::Config config() const { return test_config(); }
  void SetUp() override { power_on(config()); }
  void TearDown() override { power_off(); }
};

}  // namespace dyrtest
