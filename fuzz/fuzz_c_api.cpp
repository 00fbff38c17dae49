// Fuzz target: the library's C interface, as a program in another language
// uses it. The last byte picks the timing options, the machine and whether
// to seek (so that the animation seeds serve as they are); the bytes before
// it are an animation file, opened from memory. Every call
// must answer with a status (never crash, never let an exception out), every
// pointer it hands out must be readable for as long as it promises, and the
// frames of the walk must equal those of seeking to each record.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dyr/dyr.h"

namespace {

const char* const TIMINGS[] = {"", "/S", "/F", "/F3"};

// Reads every byte a record's pointers give, so that a pointer the library
// did not mean shows up under the sanitizers.
uint32_t touch(const dyr_record* r) {
  uint32_t sum = 0;
  for (size_t i = 0; i < r->text_sjis_size; ++i) sum += static_cast<uint8_t>(r->text_sjis[i]);
  if (r->text_utf8 != nullptr) sum += static_cast<uint32_t>(std::strlen(r->text_utf8));
  return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t choice = data[size - 1];
  const auto machine = static_cast<dyr_machine>((choice >> 2) % 3);
  dyr_animation* a = nullptr;
  if (dyr_open_memory(data, size - 1, "F.DYR", TIMINGS[choice & 3], machine, &a) != DYR_OK) {
    if (dyr_last_error() == nullptr) std::abort();  // a failure always says why
    return 0;
  }
  const dyr_header* header = nullptr;
  const dyr_info* info = nullptr;
  if (dyr_header_get(a, &header) != DYR_OK || dyr_info_get(a, &info) != DYR_OK) std::abort();
  uint32_t sum = 0;
  for (size_t i = 0; i < info->record_count; ++i) {
    const dyr_record* r = nullptr;
    if (dyr_record_get(a, i, &r) != DYR_OK) std::abort();
    sum += touch(r);
  }
  for (size_t i = 0; i < info->problem_count; ++i) {
    const dyr_problem* p = nullptr;
    if (dyr_problem_get(a, i, &p) != DYR_OK) std::abort();
  }
  const dyr_record* none = nullptr;
  if (dyr_record_get(a, info->record_count, &none) == DYR_OK) std::abort();

  // The walk, keeping each frame's indexed picture.
  std::vector<std::vector<uint8_t>> walked;
  dyr_frame* frame = nullptr;
  if (dyr_frame_new(&frame) != DYR_OK) std::abort();
  const unsigned parts = DYR_FRAME_PIXELS | (choice & 0x20 ? DYR_FRAME_RGB : 0);
  for (int guard = 0; guard < 300; ++guard) {
    const dyr_status s = dyr_next_frame(a, frame, parts);
    if (s == DYR_END) break;
    if (s != DYR_OK) break;
    walked.emplace_back(frame->pixels, frame->pixels + frame->width * frame->height);
    if (frame->rgb != nullptr) sum += frame->rgb[frame->width * frame->height * 3 - 1];
  }
  // Seeking replays from the start: the same pictures.
  if ((choice & 0x10) != 0) {
    for (size_t n = 0; n < walked.size(); n += 1 + walked.size() / 4) {
      if (dyr_frame_at(a, static_cast<int>(n + 1), frame, DYR_FRAME_PIXELS) != DYR_OK) std::abort();
      if (std::memcmp(frame->pixels, walked[n].data(), walked[n].size()) != 0) std::abort();
    }
  }
  dyr_close(a);
  // A frame outlives its animation.
  if (!walked.empty() && frame->pixels != nullptr) sum += frame->pixels[0];
  dyr_frame_free(frame);
  return sum == 0xFFFFFFFFu ? 1 : 0;
}
