// The file header: the magic decides whether the file is played at all, the
// fixed-timing mark can cancel the speed options, and the picture size and
// frame count are kept for the placement and the decoders.
#include "anim/header.h"

#include <cstdio>
#include <cstring>

#include "anim/byte_source.h"
#include "dos/dos.h"
#include "format/dyr_format.h"
#include "state/records.h"

namespace dyr {

namespace {

constexpr size_t VALUES_BYTES = HEADER_BYTES - WIDTH_OFFSET;  // width, height, frame count

// "DYR no ba-jon ga chigaimasu": the file is of another version, then the
// magic as read, in brackets.
constexpr char VERSION_MESSAGE[] =
    "DYR\x82\xCC\x83\x6F\x81\x5B\x83\x57\x83\x87\x83\x93\x82\xAA\x88\xE1\x82\xA2\x82\xDC\x82\xB7"
    " [";
constexpr char VERSION_MESSAGE_END[] = "]\n";

}  // namespace

bool read_header(Playback& pb) {
  char magic[MAGIC_BYTES + 1] = {};
  uint8_t mark[MARK_BYTES + 1] = {};
  uint8_t ignored[UNUSED_BYTES];
  uint8_t values[VALUES_BYTES] = {};

  size_t got = dos::stream_read(pb.source.file, magic, MAGIC_BYTES);
  if (std::memcmp(magic, MAGIC_DYR05, MAGIC_BYTES) != 0 &&
      std::memcmp(magic, MAGIC_DYR06, MAGIC_BYTES) != 0) {
    // The magic as read, up to its first zero byte: empty for an empty file.
    dos::console_write(pb.dos, VERSION_MESSAGE);
    dos::console_write_file_bytes(pb.dos, magic, std::strlen(magic));
    dos::console_write(pb.dos, VERSION_MESSAGE_END);
    if (got == 0) {
      dos::warning_printf(pb.dos, "dyrload: %s is not a DYR file: it is empty\n",
                          pb.animation_path.c_str());
    } else {
      // Every byte read, the zero bytes too (the warning escapes them).
      char starts[4 * MAGIC_BYTES + 1] = {};
      size_t at = 0;
      for (size_t i = 0; i < got; ++i) {
        const auto c = static_cast<unsigned char>(magic[i]);
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\')
          starts[at++] = static_cast<char>(c);
        else
          at += static_cast<size_t>(std::snprintf(starts + at, sizeof starts - at, "\\x%02X", c));
      }
      dos::warning_printf(
          pb.dos,
          "dyrload: %s is not a DYR file: it starts with \"%s\" where DYR05 or DYR06 should be\n",
          pb.animation_path.c_str(), starts);
    }
    return false;
  }
  got += dos::stream_read(pb.source.file, mark, MARK_BYTES);
  got += dos::stream_read(pb.source.file, ignored, UNUSED_BYTES);
  got += dos::stream_read(pb.source.file, values, VALUES_BYTES);
  if (got < static_cast<size_t>(HEADER_BYTES)) {
    // Taken as read, the missing words would become a height of 65535 and a
    // frame count of 255: refuse the file before any storage is chosen.
    dos::console_printf(pb.dos, "%s: the file header is cut short (%zu of %d bytes).\n",
                        pb.animation_path.c_str(), got, HEADER_BYTES);
    return false;
  }

  if (std::memcmp(mark, FIXED_TIMING_MARK.data(), MARK_BYTES) == 0) {
    // The file plays at its recorded timing, whatever the command line said.
    pb.options.frame_step = 0;
    pb.options.slow_play = 0;
    pb.options.no_wait = 0;
    pb.options.speed_divisor = 1;
  }

  // The values as offsets into the header, from its width field on.
  constexpr size_t W = 0, H = HEIGHT_OFFSET - WIDTH_OFFSET, N = FRAME_COUNT_OFFSET - WIDTH_OFFSET;
  const auto width = static_cast<int16_t>(values[W] | (values[W + 1] << 8));
  pb.header.picture_width_bytes = static_cast<int16_t>(width / 8);  // truncating toward zero
  pb.header.picture_height = static_cast<uint16_t>(values[H] | (values[H + 1] << 8));
  pb.header.frame_count = values[N];
  return true;
}

}  // namespace dyr
