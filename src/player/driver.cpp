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
void key_point(Playback& pb, bool wait_for_key) {
  if (!wait_for_key && !dos::console_key_waiting(pb.dos)) return;
  const uint8_t key = dos::console_read_key(pb.dos);
  if (is_quit_key(key)) quit_playback(pb);
}

// One record after the first: delay, timer, type, payload, wait. The timer
// runs while the payload decodes. False when the stream ended inside it; no
// timer is armed from a delay read past the end.
bool play_record(Playback& pb, uint32_t record, bool loop_back) {
  pb.playback_record.store(record);
  const uint16_t delay = read_word(pb);
  if (end_of_stream(pb)) return false;
  arm_frame_timer(pb, int32_t{delay});
  const uint8_t type = static_cast<uint8_t>(read_byte(pb));
  // A quit key at a pause ends playback there, before the frame's wait.
  if (!end_of_stream(pb) && decode_record(pb, type, loop_back) == RecordOutcome::quit_key)
    quit_playback(pb);
  wait_frame_done(pb);
  return !end_of_stream(pb);
}

void end_normally(Playback& pb) {
  finish_playback(pb);
  if (pb.options.clear_at_end == 1) clear_picture_area(pb);
}

// A cut or damaged file (or repeat play without a loop-back record): one
// warning, then the normal end.
int end_inside_record(Playback& pb, uint32_t record) {
  dos::warning_printf(pb.dos, "%s: the frame stream ends inside record %u; playback stops there.\n",
                      pb.animation_path.c_str(), static_cast<unsigned>(record));
  end_normally(pb);
  return 0;
}

}  // namespace

// Pulls the picture back onto the screen where it would not fit. The sums
// do not wrap, so a negative option value (a large unsigned one) is pulled
// back too. A picture larger than the screen on an axis starts at 0 there.
void place_picture(Playback& pb) {
  PicturePlacement& at = pb.placement;
  at.origin_x_bytes = pb.options.origin_x >> 3;  // pixels become bytes
  at.origin_y = pb.options.origin_y;
  const uint32_t width = width_in_bytes(pb.header.picture_width_bytes);
  if (width > SCREEN_BYTES_PER_LINE) {
    at.origin_x_bytes = 0;
  } else if (at.origin_x_bytes + width >= SCREEN_BYTES_PER_LINE) {
    at.origin_x_bytes = static_cast<uint16_t>(SCREEN_BYTES_PER_LINE - width);
  }
  const uint32_t height = pb.header.picture_height;
  if (height > SCREEN_LINES) {
    at.origin_y = 0;
  } else if (at.origin_y + height >= SCREEN_LINES) {
    at.origin_y = static_cast<uint16_t>(SCREEN_LINES - height);
  }
}

// The console cell just below the picture, and the cursor put there.
void place_message(Playback& pb) {
  pb.message.text_column = static_cast<uint16_t>(pb.placement.origin_x_bytes + 1);
  const uint32_t row = (uint32_t{pb.placement.origin_y} + pb.header.picture_height) / 16 + 2;
  pb.message.text_row = static_cast<uint16_t>(row > LAST_TEXT_ROW ? LAST_TEXT_ROW : row);
  dos::console_printf(pb.dos, "\033[%d;%dH", pb.message.text_row, pb.message.text_column);
  dos::console_write(pb.dos, "\033[0K");
}

int run_playback(Playback& pb, int16_t argument_count, char** arguments) {
  start_display(pb);  // ends the process on an unsupported machine
  parse_command_line(pb, argument_count, arguments);
  if (!read_header(pb)) dos::exit_process(pb.dos, 1);  // its message is printed
  pb.playback_phase.store(PHASE_PLAYING);
  pb.playback_phase.notify_all();  // the host waits for this to open its window
  set_delay_multiplier(pb);
  load_animation_data(pb);
  place_picture(pb);
  place_message(pb);

  // The first frame is always a full picture, whatever its type byte says;
  // its timer starts only once it has been drawn.
  pb.playback_record.store(1);
  const uint16_t first_delay = read_word(pb);
  read_byte(pb);
  if (end_of_stream(pb)) return end_inside_record(pb, 1);
  clear_picture_area(pb);
  draw_full_picture(pb);
  if (end_of_stream(pb)) return end_inside_record(pb, 1);
  arm_frame_timer(pb, int32_t{first_delay});
  wait_frame_done(pb);
  save_loop_point(pb);

  const uint8_t frame_count = pb.header.frame_count;
  const uint32_t loop_back_record = frame_count < 2 ? 2 : uint32_t{frame_count} + 1;
  for (;;) {
    restore_loop_point(pb);
    // With frame stepping this takes a key that came before the pass, so
    // frame 2 still waits for a fresh one.
    key_point(pb, false);
    for (uint32_t frame = 2; frame <= frame_count; ++frame) {
      key_point(pb, pb.options.frame_step == 1);
      if (!play_record(pb, frame, false)) return end_inside_record(pb, frame);
    }
    if (pb.options.repeat_play != 1) break;
    // No key point before the loop-back record, and no frame stepping.
    if (!play_record(pb, loop_back_record, true)) return end_inside_record(pb, loop_back_record);
  }

  end_normally(pb);
  return 0;
}

}  // namespace dyr
