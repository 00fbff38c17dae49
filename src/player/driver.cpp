// The playback driver: start-up in its fixed order, placement, the first
// frame, passes with their key points, repeat play with the loop-back
// record, and the normal end.
#include "player/driver.h"

#include <cstdint>

#include "anim/byte_source.h"
#include "anim/header.h"
#include "anim/storage.h"
#include "decode/picture.h"
#include "decode/record.h"
#include "decode/text.h"
#include "display/backend.h"
#include "dos/dos.h"
#include "format/dyr_format.h"
#include "player/end.h"
#include "player/options.h"
#include "player/pacing.h"

namespace dyr {

namespace {

constexpr uint32_t SCREEN_BYTES_PER_LINE = 80;
constexpr uint32_t SCREEN_LINES = 400;
constexpr uint16_t LAST_TEXT_ROW = 24;

// A key point: takes a key (waiting for one when asked to) and quits on a
// quit key; any other key is dropped.
void key_point(bool wait_for_key) {
  if (!wait_for_key && !dos::console_key_waiting()) return;
  const uint8_t key = dos::console_read_key();
  if (is_quit_key(key)) quit_playback();
}

// One record after the first: delay, timer, type, payload, wait. The timer
// runs while the payload decodes. False when the stream ended inside it; no
// timer is armed from a delay read past the end.
bool play_record(uint32_t record, bool loop_back) {
  playback_record.store(record);
  const uint16_t delay = read_word();
  if (end_of_stream()) return false;
  arm_frame_timer(int32_t{delay});
  const uint8_t type = static_cast<uint8_t>(read_byte());
  // A quit key at a pause ends playback there, before the frame's wait.
  if (!end_of_stream() && decode_record(type, loop_back) == RecordOutcome::quit_key)
    quit_playback();
  wait_frame_done();
  return !end_of_stream();
}

void end_normally() {
  finish_playback();
  if (options.clear_at_end == 1) clear_picture_area();
}

// A cut or damaged file (or repeat play without a loop-back record): one
// warning, then the normal end.
int end_inside_record(uint32_t record) {
  dos::warning_printf("%s: the frame stream ends inside record %u; playback stops there.\n",
                      animation_path.c_str(), static_cast<unsigned>(record));
  end_normally();
  return 0;
}

}  // namespace

// Pulls the picture back onto the screen where it would not fit. The sums
// do not wrap, so a negative option value (a large unsigned one) is pulled
// back too. A picture larger than the screen on an axis starts at 0 there.
void place_picture() {
  options.origin_x = options.origin_x >> 3;  // pixels become bytes
  const uint32_t width = width_in_bytes(header.picture_width_bytes);
  if (width > SCREEN_BYTES_PER_LINE) {
    options.origin_x = 0;
  } else if (options.origin_x + width >= SCREEN_BYTES_PER_LINE) {
    options.origin_x = static_cast<uint16_t>(SCREEN_BYTES_PER_LINE - width);
  }
  const uint32_t height = header.picture_height;
  if (height > SCREEN_LINES) {
    options.origin_y = 0;
  } else if (options.origin_y + height >= SCREEN_LINES) {
    options.origin_y = static_cast<uint16_t>(SCREEN_LINES - height);
  }
}

// The console cell just below the picture, and the cursor put there.
void place_message() {
  message.text_column = static_cast<uint16_t>(options.origin_x + 1);
  const uint32_t row = (uint32_t{options.origin_y} + header.picture_height) / 16 + 2;
  message.text_row = static_cast<uint16_t>(row > LAST_TEXT_ROW ? LAST_TEXT_ROW : row);
  dos::console_printf("\033[%d;%dH", message.text_row, message.text_column);
  dos::console_write("\033[0K");
}

int run_playback(int16_t argument_count, char** arguments) {
  start_display();  // ends the process on an unsupported machine
  parse_command_line(argument_count, arguments);
  if (!read_header()) dos::exit_process(1);  // its message is printed
  playback_phase.store(PHASE_PLAYING);
  playback_phase.notify_all();  // the host waits for this to open its window
  set_delay_multiplier();
  load_animation_data();
  place_picture();
  place_message();

  // The first frame is always a full picture, whatever its type byte says;
  // its timer starts only once it has been drawn.
  playback_record.store(1);
  const uint16_t first_delay = read_word();
  read_byte();
  if (end_of_stream()) return end_inside_record(1);
  clear_picture_area();
  draw_full_picture();
  if (end_of_stream()) return end_inside_record(1);
  arm_frame_timer(int32_t{first_delay});
  wait_frame_done();
  save_loop_point();

  const uint8_t frame_count = header.frame_count;
  const uint32_t loop_back_record = frame_count < 2 ? 2 : uint32_t{frame_count} + 1;
  for (;;) {
    restore_loop_point();
    // With frame stepping this takes a key that came before the pass, so
    // frame 2 still waits for a fresh one.
    key_point(false);
    for (uint32_t frame = 2; frame <= frame_count; ++frame) {
      key_point(options.frame_step == 1);
      if (!play_record(frame, false)) return end_inside_record(frame);
    }
    if (options.repeat_play != 1) break;
    // No key point before the loop-back record, and no frame stepping.
    if (!play_record(loop_back_record, true)) return end_inside_record(loop_back_record);
  }

  end_normally();
  return 0;
}

}  // namespace dyr
