// The common set-up of the player tests: the test's playback (a fresh
// machine on the virtual clock, every record at its start, exits turned into
// exceptions).
#pragma once

#include "support/playback.h"

using PlayerTest = dyrtest::PlaybackTest;
