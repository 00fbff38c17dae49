// The playback driver: start-up, the first frame, passes, the end.
#pragma once

#include <atomic>
#include <cstdint>

namespace dyr {

// How far start-up has come; the host opens its window once the header has
// been accepted (and the console then stops writing to the terminal).
enum PlaybackPhase : uint8_t { PHASE_STARTUP = 0, PHASE_PLAYING = 1 };
extern std::atomic<uint8_t> playback_phase;
// The record being played (1: the first frame; frame_count + 1: the loop-back
// record), for a host's status line; 0 before the first frame.
extern std::atomic<uint32_t> playback_record;

// The placement step: origin_x becomes bytes and the picture is pulled back
// onto the screen where it would not fit.
void place_picture();
// The message position just below the picture; the cursor is put there.
void place_message();

// The program: returns the exit status of the normal end (0). Every other end
// goes through dos::exit_process.
int run_playback(int16_t argument_count, char** arguments);

}  // namespace dyr
