// The records of one playback, and the playback that holds them.
//
// A playback is one instance of the program: its simulated machine, its DOS
// layer and every record the player's procedures work on. The procedures of
// the floors above (display, anim, decode, player) are plain procedures over
// these records; each takes the playback it works for as its first argument
// (`Playback& pb`), as a codec's procedures take their codec context. A
// process may hold any number of playbacks; each is used by one thread at a
// time (its timer thread and a presenter reach only its machine and the
// atomics marked below), and two playbacks share nothing.
//
// The record types live here, below the floors that declare their
// procedures, so that one type can hold them all; which floor sets and reads
// each is said beside it.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "dos/dos.h"
#include "pc98/machine.h"

namespace dyr {

struct Playback;

// --- the command line (player) ---------------------------------------------------

struct PlaybackOptions {
  uint8_t frame_step = 0;     // /P
  uint8_t slow_play = 0;      // /S
  uint8_t no_wait = 0;        // /F
  uint8_t speed_divisor = 1;  // /F<n>, read as signed
  uint8_t repeat_play = 0;    // /R
  uint8_t clear_at_end = 0;   // /C
  // The picture origin as given: /X<n> in pixels, /Y<n> in lines.
  uint16_t origin_x = 0;
  uint16_t origin_y = 0;
};

// The picture origin after the placement step (player): pulled back onto the
// screen, the column in bytes (8 pixels).
struct PicturePlacement {
  uint16_t origin_x_bytes = 0;
  uint16_t origin_y = 0;  // in lines
};

// The 1-based console cell just below the picture, where messages go.
struct MessagePosition {
  uint16_t text_column = 0;
  uint16_t text_row = 0;
};

// --- the file (anim) ---------------------------------------------------------------

// The header's values are kept as read, with no range test. A picture that
// does not fit the screen (wider than 80 bytes, taller than 400 lines) is
// accepted, and so is a negative width: picture_width_bytes then holds the
// negative quotient, and the placement and the decoders take a negative
// width as 0 bytes.
struct HeaderValues {
  int16_t picture_width_bytes = 0;  // width / 8, truncating toward zero
  uint16_t picture_height = 0;
  uint8_t frame_count = 0;
};

enum StorageMode : uint8_t { STORE_FILE = 0, STORE_FAR = 1, STORE_EMS = 2 };

// The byte source: where the frame-record stream is read from.
struct ByteSource {
  uint8_t storage_mode = STORE_FILE;
  dos::Stream* file = nullptr;  // the open animation file (STORE_FILE)
  uint32_t data_size = 0;       // stream bytes held in the memory modes

  // STORE_FAR
  pc98::FarPtr block_start;
  pc98::FarPtr read_cursor;  // normalised: offset part below 16
  uint32_t far_consumed = 0;

  // STORE_EMS
  uint16_t handle = 0;
  uint16_t page_frame_segment = 0;
  uint16_t current_logical_page = 0;
  uint16_t offset_in_page = 0;
  uint16_t page_count = 0;

  // The loop point, by mode.
  int32_t loop_file_position = 0;
  pc98::FarPtr loop_cursor;
  uint32_t loop_far_consumed = 0;
  uint16_t loop_page = 0;
  uint16_t loop_offset = 0;

  // Sticky: a read went past the end of the stream (or the file failed). A
  // restore of the loop point does not clear it.
  bool ended = false;

  // Reads made while preloading: far pieces of FAR_READ_CHUNK or EMS pages.
  uint16_t preload_reads = 0;

  // In the two memory modes, the first byte of the run a StreamRun holds
  // (anim/byte_source.h); nullptr while none is held.
  const uint8_t* memory_run_start = nullptr;
};

// --- the display (display) -------------------------------------------------------

enum MachineKindValue : uint8_t {
  MACHINE_STANDARD = 0,
  MACHINE_HIRES = 1,
  MACHINE_UNSUPPORTED = 2
};

struct ColourRecord {
  uint8_t red = 0, green = 0, blue = 0;
};

using PlaneOp = void (*)(Playback& pb, uint16_t plane, uint16_t offset, uint8_t value);
using PaletteOp = void (*)(Playback& pb, uint16_t index, ColourRecord colour);
using TimerOp = void (*)(Playback& pb, uint16_t count);

// The four operation slots, filled once by the start-up routine of the
// machine kind. They are the player's only indirect calls.
struct OperationSlots {
  TimerOp start_frame_timer = nullptr;
  PlaneOp xor_plane_byte = nullptr;
  PlaneOp put_plane_byte = nullptr;
  PaletteOp set_palette_entry = nullptr;
};

// Which plane operations the slots hold, noted by whoever fills the plane
// slots, so that a decoder's run of plane bytes can take them inline
// (display/plane_writer.h) without comparing the slots' pointers.
enum class PlaneSlots : uint8_t { other, standard, census };

struct DisplayState {
  uint8_t machine_kind = MACHINE_UNSUPPORTED;
  OperationSlots slots;
  PlaneSlots plane_slots = PlaneSlots::other;
  // What a layer that a tool puts in the slots over the back end keeps of
  // its own (a tool's capture of the palette and timer calls, say), for its
  // operations to find; the player never looks at it.
  void* layer = nullptr;
  // Plane accesses at addresses of 80 x 400 and above, dropped at the back
  // end's boundary (a damaged file can produce them).
  uint32_t dropped_accesses = 0;
};

// The census (display/census.h): what a decoder's plane operations reached.
struct PlaneCensus {
  // The calls since the last reset_census_counts.
  uint32_t writes = 0;         // put and xor calls
  uint8_t planes = 0;          // bit p: plane p was written
  bool outside = false;        // a call's offset fell outside the rectangle
  uint16_t first_outside = 0;  // that offset
  // The rectangle: the first `lines` lines of the screen, their first
  // `columns` bytes. Offsets below watch_from lie inside it and are not
  // looked at; set_census_watch sets it.
  uint32_t columns = 0;
  uint32_t lines = 0;
  uint32_t watch_from = 0x10000;  // above every offset: nothing is looked at
  bool watching = false;          // set_census_watch
  // Whether the calls go on to the standard back end.
  bool draw = true;
};

// The standard back end's own state.
struct StandardBackend {
  pc98::FarPtr plane_base[4];     // the far address of each plane, by plane index
  uint32_t plane_linear[4] = {};  // plane_base as linear addresses
  // The routine the timer handler calls when the interval runs out: seg <<
  // 16 | off, 0 for none. The timer's thread takes it.
  std::atomic<uint32_t> pending_completion{0};
  // The far addresses the two routines were given at start-up.
  pc98::FarPtr handler_address;
  pc98::FarPtr expired_address;
};

// The high-resolution back end's own state.
struct HiresBackend {
  uint8_t plane_map[4] = {};
  // The stack pointer of the player's stack frame in the stack segment
  // (SS = DS = STACK_SEG): the parameter blocks are built just below it.
  uint16_t stack_pointer = pc98::layout::STACK_TOP;
  pc98::FarPtr expired_address;
};

// --- pacing and progress (player) --------------------------------------------------

struct PacingState {
  uint16_t delay_multiplier = 1;
};

// How far start-up has come; the host opens its window once the header has
// been accepted (and the console then stops writing to the terminal).
enum PlaybackPhase : uint8_t { PHASE_STARTUP = 0, PHASE_PLAYING = 1 };

// --- the playback ----------------------------------------------------------------------

struct Playback {
  // Powers a machine of the given configuration on, with its DOS layer.
  explicit Playback(const pc98::Config& config);
  ~Playback();
  Playback(const Playback&) = delete;
  Playback& operator=(const Playback&) = delete;

  pc98::Machine machine;
  dos::Dos dos;

  PlaybackOptions options;
  PicturePlacement placement;
  MessagePosition message;
  // The path of the open animation file with its ".DYR" extension. It holds
  // any path the host accepts (a longer one is reported like a file that
  // cannot be opened).
  std::string animation_path;

  HeaderValues header;
  ByteSource source;

  DisplayState display;
  PlaneCensus census;
  StandardBackend standard;
  HiresBackend hires;
  // Set by the frame timer's completion, on the timer's thread.
  std::atomic<uint8_t> frame_done{0};
  // Bumped after every setting of frame_done: the word the wait for it
  // sleeps on (one byte is too small for the host's wait).
  std::atomic<uint32_t> completions{0};

  PacingState pacing;
  // Read by the host's threads.
  std::atomic<uint8_t> playback_phase{PHASE_STARTUP};
  // The record being played (1: the first frame; frame_count + 1: the
  // loop-back record), for a host's status line; 0 before the first frame.
  std::atomic<uint32_t> playback_record{0};
};

}  // namespace dyr
