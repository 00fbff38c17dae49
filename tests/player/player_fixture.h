// The common set-up of the player tests: a fresh machine (virtual clock) and
// player state, and exits turned into exceptions.
#pragma once

#include <gtest/gtest.h>

#include "dos/dos.h"
#include "pc98/machine.h"
#include "support/playback.h"

class PlayerTest : public ::testing::Test {
 protected:
  void SetUp() override { power_on(pc98::Config{}); }
  void TearDown() override { dos::set_exit_hook(pb().dos, nullptr); }

  static void power_on(const pc98::Config& config) {
    dyrtest::power_on(config);
    dos::set_exit_hook(pb().dos, [](int status) { throw dos::ProcessExit{status}; });
  }
};
