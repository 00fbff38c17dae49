// The common set-up of the decoder tests: a fresh machine and player state,
// the recording back end in the slots, and exits turned into exceptions.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "anim/byte_source.h"
#include "dos/dos.h"
#include "pc98/machine.h"
#include "support/playback.h"
#include "support/recording_backend.h"

class DecodeTest : public dyrtest::PlaybackTest {
 protected:
  void SetUp() override {
    PlaybackTest::SetUp();
    dyrtest::install_recording_backend();
  }

  const std::vector<dyrtest::BackendCall>& calls() const { return dyrtest::recording().calls; }
};

// A byte that follows a payload: reading it back proves the decoder took
// exactly its payload.
constexpr uint8_t SENTINEL = 0xA5;
