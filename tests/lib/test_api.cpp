// The public API's main paths and its errors.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dyr/dyr.hpp"

namespace {

// Runs the library through its public header, on the built demo animation and on files the tests
// write to the temporary directory. Reading is checked by opening the same animation in several
// ways and by moving back and forth in it, writing by playing a saved file back pixel by pixel.
// Frame numbers start at 1 while the records vector starts at 0, so frame n belongs to records()[n
// - 1]. Refusals are expected as dyr::Error throughout.
const std::string DEMO = DYR_BUILD_DIR "/demo/DEMO.DYR";

// Stream buffer iterators copy the bytes raw, whitespace included; a file that cannot be opened
// gives an empty vector, not a failure here.
std::vector<uint8_t> read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

dyr::Options with_dos(const std::string& options) {
  dyr::Options o;
  o.dos_options = options;
  return o;
}

std::string temp_path(const std::string& name) {
  return ::testing::TempDir() + "dyr_api_" + name;
}

TEST(Animation, RecordsAndFramesAgreeWhicheverWayTheFileIsOpened) {
  dyr::Animation by_path = dyr::Animation::open(DEMO);
  dyr::Animation in_memory = dyr::Animation::from_bytes(read_all(DEMO));
  const int fd = ::open(DEMO.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // The descriptor is closed before a frame is read, so the walk below also shows that the
  // animation no longer needs it.
  dyr::Animation by_fd = dyr::Animation::from_descriptor(fd);
  ::close(fd);

  const std::vector<dyr::Record>& records = by_path.records();
  ASSERT_GE(records.size(), 2u);
  EXPECT_EQ(records.front().kind, dyr::RecordKind::full_picture);
  EXPECT_EQ(records.size(), in_memory.records().size());
  EXPECT_EQ(records.size(), by_fd.records().size());
  // The walk gives the report's records, each with the start the ones
  // before it paced.
  dyr::Frame a, b, c;
  size_t n = 0;
  uint64_t start = 0;
  // The three animations advance in step: indexed pixels are compared with the in-memory one, RGB
  // with the one opened by descriptor.
  while (by_path.next_frame(a)) {
    ASSERT_TRUE(in_memory.next_frame(b));
    ASSERT_TRUE(by_fd.next_frame(c));
    ASSERT_LT(n, records.size());
    EXPECT_EQ(a.record.offset, records[n].offset);
    EXPECT_EQ(a.record.description, records[n].description);
    // With durations of 50 and 70 ms, for example, the third frame must start at 120.
    EXPECT_EQ(a.start_ms, start);
    start += a.duration_ms;
    EXPECT_EQ(a.picture.pixels, b.picture.pixels);
    EXPECT_EQ(a.rgb, c.rgb);
    ++n;
  }
  EXPECT_EQ(n, records.size());
  // The other walks must end at the same record, not merely agree up to it.
  EXPECT_FALSE(in_memory.next());
}

TEST(Animation, SeekingReplaysToTheSamePicture) {
  dyr::Animation a = dyr::Animation::open(DEMO);
  const int last = static_cast<int>(a.records().size());
  const dyr::Frame late = a.frame(last);
  const dyr::Frame early = a.frame(2);  // back: replayed from the start
  EXPECT_EQ(a.position(), 2);
  // Going forward again after the step back must not show anything left from the earlier visit.
  EXPECT_EQ(a.frame(last).rgb, late.rgb);
  EXPECT_EQ(a.frame(2).picture.pixels, early.picture.pixels);
  // Valid positions run from 1 to the record count, so the first number past each end is tried.
  EXPECT_THROW(a.seek(last + 1), dyr::Error);
  EXPECT_THROW(a.seek(0), dyr::Error);
}

TEST(Animation, TimingOptionsPaceTheFrames) {
  dyr::Animation normal = dyr::Animation::open(DEMO);
  dyr::Animation slow = dyr::Animation::open(DEMO, with_dos("/S"));
  dyr::Animation untimed = dyr::Animation::open(DEMO, with_dos("/f"));
  EXPECT_GT(slow.duration_ms(), normal.duration_ms());
  // Without timing no frame lasts any time, so the total is exactly zero rather than just shorter.
  EXPECT_EQ(untimed.duration_ms(), 0u);
  EXPECT_EQ(dyr::parse_timing("/F2").speed_divisor, 2);
  EXPECT_THROW(dyr::parse_timing("/R"), dyr::Error);
  EXPECT_THROW(dyr::parse_timing("/F0"), dyr::Error);
}

TEST(Animation, ErrorsNameTheFileAndTheFault) {
  struct Bad {
    std::string name;
    std::vector<uint8_t> bytes;  // empty: no such file
    dyr::Error::Fault fault;
  };
  const std::vector<Bad> bad = {
      {"missing.DYR", {}, dyr::Error::Fault::read},
      {"text.DYR", {'h', 'e', 'l', 'l', 'o'}, dyr::Error::Fault::format},
      {"short.DYR", {'D', 'Y', 'R', '0', '6', 0, 0}, dyr::Error::Fault::format},
  };
  for (const Bad& b : bad) {
    const std::string path = temp_path(b.name);
    // The row without bytes is never written, so its path must not exist for the ENOENT check
    // below to hold.
    if (!b.bytes.empty())
      std::ofstream(path, std::ios::binary)
          .write(reinterpret_cast<const char*>(b.bytes.data()),
                 static_cast<std::streamsize>(b.bytes.size()));
    try {
      dyr::Animation::open(path);
      // Reached only when open did not throw; the failure is not fatal, so the remaining files are
      // still tried.
      ADD_FAILURE() << b.name << " opened";
    } catch (const dyr::Error& e) {
      EXPECT_EQ(e.file(), path);
      EXPECT_EQ(e.fault(), b.fault) << e.what();
      EXPECT_EQ(std::string(e.what()), path + ": " + e.reason());
      if (b.bytes.empty()) {
        EXPECT_EQ(e.system_error(), ENOENT);
      }
    }
  }
  dyr::Options other;
  other.machine = dyr::Machine::other;
  EXPECT_THROW(dyr::Animation::open(DEMO, other), dyr::Error);
}

TEST(Writer, WhatItWritesPlaysBackToTheSamePictures) {
  constexpr int W = 64, H = 32;
  dyr::Palette palette{};
  // Each entry differs from the others, entry 3 being {3, 3, 12}, so swapped entries or channels
  // show up.
  for (int c = 0; c < 16; ++c)
    palette[c] = {static_cast<uint8_t>(c), static_cast<uint8_t>(c), static_cast<uint8_t>(15 - c)};
  std::vector<std::vector<uint8_t>> pictures;
  for (int f = 0; f < 4; ++f) {
    std::vector<uint8_t> p(W * H);
    // Runs of seven pixels, moved on by three colours a picture: pixel 14 of picture 1 gets 2 + 3
    // = 5. As 7 does not divide the width of 64, the runs also shift from line to line.
    for (int i = 0; i < W * H; ++i) p[i] = static_cast<uint8_t>((i / 7 + f * 3) % 16);
    pictures.push_back(p);
  }
  dyr::Writer w(W, H);
  for (const auto& p : pictures) w.picture(p, palette, 5);
  w.text(dyr::utf8_to_sjis("おわり"), 7);
  const std::string path = temp_path("written.DYR");
  w.save(path);

  dyr::Animation a = dyr::Animation::open(path);
  // The message is built only on failure, so front() is not called on an empty list.
  EXPECT_TRUE(a.problems().empty()) << a.problems().front().message;
  // Four pictures, the text and the loop-back make six records, which puts the text at index 4.
  ASSERT_EQ(a.records().size(), pictures.size() + 2);  // the text and the loop-back record
  EXPECT_EQ(a.records()[4].text_utf8, "おわり");
  EXPECT_TRUE(a.records().back().loop_back());
  for (size_t f = 0; f < pictures.size(); ++f) {
    const dyr::Frame frame = a.frame(static_cast<int>(f + 1));
    // The picture sits at the top left of a full screen, so the two buffers have different line
    // lengths: pixel (2, 1) is at SCREEN_WIDTH + 2 in the frame but at 66 in the source.
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        ASSERT_EQ(frame.picture.pixels[y * dyr::SCREEN_WIDTH + x], pictures[f][y * W + x])
            << "frame " << f << " at " << x << "," << y;
    EXPECT_EQ(frame.picture.levels, palette);
  }
  // The loop-back record brings the first picture back.
  EXPECT_EQ(a.frame(static_cast<int>(a.records().size())).picture.pixels,
            a.frame(1).picture.pixels);

  EXPECT_THROW(dyr::Writer(60, 32), dyr::Error);
  dyr::Writer empty(8, 8);
  // A text record needs a picture before it, and a file needs at least one record.
  EXPECT_THROW(empty.text({'a'}, 1), dyr::Error);
  EXPECT_THROW(empty.finish(), dyr::Error);
  // These four bytes are valid UTF-8 for an emoji, which Shift-JIS cannot express, so the
  // conversion throws instead of dropping it.
  EXPECT_THROW(dyr::utf8_to_sjis("\xF0\x9F\x98\x80"), dyr::Error);
}

TEST(Thumbnail, FitsTheLongerSideAndRefusesASizeOutOfRange) {
  const dyr::Thumbnail t = dyr::thumbnail(DEMO, {.size = 100});
  EXPECT_EQ(std::max(t.image.width, t.image.height), 100);
  EXPECT_EQ(t.image.rgb.size(), static_cast<size_t>(t.image.width) * t.image.height * 3);
  EXPECT_THROW(dyr::thumbnail(DEMO, {.size = 0}), dyr::Error);
  // Relies on the demo having fewer than 999 records.
  EXPECT_THROW(dyr::thumbnail(DEMO, {.size = 64, .record = 999}), dyr::Error);
}

}  // namespace
