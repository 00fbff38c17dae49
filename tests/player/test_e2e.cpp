// The whole player through the dyrload binary, headless on the virtual
// clock: placement, keys, frame stepping, repeat play, the storage modes and
// both machines, and cut files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "dyrload_process.h"
#include "fixtures.h"
#include "support/recording_backend.h"

using e2e::Result;
using e2e::run_dyrload;
using fixtures::animation;
using fixtures::area_clear;
using fixtures::three_frames;
using fixtures::xor_byte_at;

namespace {

constexpr size_t PLANE = 32000;
constexpr size_t DUMP_BYTES = 4 * PLANE + 48;

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!e2e::dyrload_built()) GTEST_SKIP() << "dyrload is not built";
  }

  // Writes the file and returns its name.
  static std::string file(const std::vector<uint8_t>& bytes, const std::string& name = "E2E.DYR") {
    const std::string path = dyrtest::fixture_path(name);
    dyrtest::write_file(path, bytes);
    return path;
  }
};

}  // namespace

// The worked examples of placement: the picture lands at the placed origin
// and the cursor goes to the message position right after start-up.
TEST_F(EndToEnd, PlacementAndMessagePosition) {
  struct Case {
    int16_t width;
    uint16_t height;
    std::vector<std::string> options;
    size_t first_byte;  // where line 0, column 0 of the picture lands
    std::string message;
  };
  for (const Case& c :
       {Case{320, 16, {"/X400"}, 40, "\033[3;41H"}, Case{320, 16, {"/X100"}, 12, "\033[3;13H"},
        Case{640, 16, {"/X100"}, 0, "\033[3;1H"}, Case{64, 100, {"/Y-10"}, 300 * 80, "\033[24;1H"},
        Case{64, 100, {"/Y50"}, 50 * 80, "\033[11;1H"}, Case{64, 200, {}, 0, "\033[14;1H"}}) {
    SCOPED_TRACE(c.message.substr(1));
    const Result r = run_dyrload({}, file(animation(c.width, c.height, 1).bytes), c.options);
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "\033[>5h" + c.message + "\033[0K\033[>5l");
    ASSERT_EQ(r.dump.size(), DUMP_BYTES);
    EXPECT_EQ(r.dump[c.first_byte], 1);
    EXPECT_NE(r.trace.find("exit 0"), std::string::npos);
  }
}

// Scripted keys between frames: quit keys end with status 1 (with /C the
// area is cleared after the end sequence), others are dropped.
TEST_F(EndToEnd, KeysBetweenFrames) {
  struct Case {
    std::string key;
    bool clear;
    int status;
  };
  const std::string name = file(three_frames());
  for (const Case& c : {Case{"q", false, 1}, Case{"Q", true, 1}, Case{"esc", true, 1},
                        Case{"x", false, 0}, Case{"space", true, 0}, Case{"enter", false, 0}}) {
    SCOPED_TRACE(c.key);
    const Result r =
        run_dyrload({"--keys=150:" + c.key}, name,
                    c.clear ? std::vector<std::string>{"/C"} : std::vector<std::string>{});
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out.substr(r.out.size() - 5), "\033[>5l");
    ASSERT_EQ(r.dump.size(), DUMP_BYTES);
    if (c.clear) {
      EXPECT_TRUE(area_clear(r.dump, 8, 17));
    } else {
      EXPECT_EQ(r.dump[5], 16 ^ 0x80);
      EXPECT_EQ(r.dump[6] != 19, c.status == 0);
    }
  }
}

// Frame stepping from keys on standard input: one key is taken at the start
// of the pass, then one per frame; when input ends the read answers ESC.
TEST_F(EndToEnd, FrameStepping) {
  const std::string name = file(three_frames());
  struct Case {
    std::string keys;
    int status;
    bool frame3;
  };
  for (const Case& c : {Case{"ab", 1, false}, Case{"abc", 0, true}, Case{"abq", 1, false}}) {
    SCOPED_TRACE(c.keys);
    const std::string keys = dyrtest::fixture_path("keys.txt");
    dyrtest::write_file(keys, std::vector<uint8_t>(c.keys.begin(), c.keys.end()));
    const Result r = run_dyrload({}, name, {"/P"}, keys);
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, c.status);
    ASSERT_EQ(r.dump.size(), DUMP_BYTES);
    EXPECT_EQ(r.dump[5], 16 ^ 0x80);
    EXPECT_EQ(r.dump[6] != 19, c.frame3);
  }
}

// Repeat play until a quit key, with loop-back records of types 0, 3 and 4
// and frame counts 0, 1 and 255.
TEST_F(EndToEnd, RepeatPlay) {
  struct Case {
    uint8_t frame_count;
    uint8_t loop_type;
  };
  for (const Case c : {Case{0, 0}, Case{1, 3}, Case{1, 4}, Case{255, 0}, Case{255, 4}}) {
    SCOPED_TRACE(testing::Message() << int{c.frame_count} << " " << int{c.loop_type});
    dyrfile::Writer w = animation(64, 8, c.frame_count, 1);
    for (int k = 2; k <= c.frame_count; ++k) w.record(1, 1);
    w.record(2, c.loop_type);
    if (c.loop_type == 0) w.raw(xor_byte_at(3, 0xF0));
    if (c.loop_type == 3) w.text(1, 1, "loop", true);
    // Three passes: 10 ms for the first frame, then 10 ms per record and
    // 20 ms for the loop-back record; the key comes during the third
    // loop-back record.
    const int pass_ms = 10 * std::max(0, c.frame_count - 1) + 20;
    const std::string key = std::to_string(10 + 3 * pass_ms - 5) + ":q";
    const Result r = run_dyrload({"--keys=" + key}, file(w.bytes), {"/R"});
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 1);
    const std::vector<int> counts = fixtures::timer_counts(r.trace);
    EXPECT_EQ(std::count(counts.begin(), counts.end(), 2), 3);
    EXPECT_EQ(counts.size(), 1 + 3 * (std::max(1, int{c.frame_count}) - 1 + 1));
    EXPECT_EQ(r.out.find("\x81\xA4"), std::string::npos);
    ASSERT_EQ(r.dump.size(), DUMP_BYTES);
    if (c.loop_type == 0) {
      EXPECT_EQ(r.dump[3], 10 ^ 0xF0);
    }
  }
}

// One file that crosses several expanded-memory pages, played from far
// memory, from expanded memory and from the file, on both machines: the
// same dump every time.
TEST_F(EndToEnd, SameDumpInEveryStorageModeAndOnBothMachines) {
  dyrfile::Writer w = animation(640, 400, 40, 1);
  for (int k = 2; k <= 39; ++k) {
    dyrfile::DeltaBuilder d;
    for (int i = 0; i < 60; ++i)
      d.run(static_cast<uint16_t>(7 + k), static_cast<uint8_t>(1 + (i + k) % 15),
            {static_cast<uint8_t>(k), static_cast<uint8_t>(i), 0x5A, static_cast<uint8_t>(k * i)});
    dyrfile::Palette p = fixtures::test_palette(static_cast<uint8_t>(k));
    const std::vector<uint8_t> delta = d.finish(k % 5 == 0 ? &p : nullptr);
    w.record(1, 0).raw(delta);
  }
  w.record(1, 3).text(0xFF, 0xFF, "end", true);
  const std::string name = file(w.bytes);
  ASSERT_GT(w.bytes.size(), 3u * 16000);

  struct Mode {
    std::string name;
    std::vector<std::string> host;
    bool uses_ems;
  };
  const std::vector<Mode> modes = {
      {"far memory", {}, false},
      {"expanded memory", {"--far-memory=1000"}, true},
      {"file", {"--far-memory=1000", "--ems-pages=0"}, false},
      {"hires, far memory", {"--machine=hires"}, false},
      {"hires, expanded memory", {"--machine=hires", "--far-memory=1000"}, true},
      {"hires, file", {"--machine=hires", "--far-memory=1000", "--ems-pages=0"}, false},
  };
  std::vector<uint8_t> reference;
  for (const Mode& m : modes) {
    SCOPED_TRACE(m.name);
    const Result r = run_dyrload(m.host, name, {});
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.trace.find(" int 67 ") != std::string::npos, m.uses_ems);
    ASSERT_EQ(r.dump.size(), DUMP_BYTES);
    if (reference.empty()) {
      reference = r.dump;
    } else {
      EXPECT_TRUE(r.dump == reference);
    }
  }
}

// A file cut at every length ends in bounded time with status 0 or 1, never
// a crash; with /R as well, so a cut repeat file cannot loop.
TEST_F(EndToEnd, FileCutAtEveryLength) {
  dyrfile::Writer w = animation(16, 2, 6, 1);
  w.record(1, 0).raw(xor_byte_at(81, 0x0F));
  w.record(1, 3).text(2, 1, "cut", true);
  w.record(1, 0).raw(dyrfile::DeltaBuilder().run(300, 15, {1, 2, 3, 4}).finish());
  const dyrfile::Palette p = fixtures::test_palette(3);
  w.record(1, 0).raw(dyrfile::DeltaBuilder().finish(&p));
  w.record(1, 7);
  w.record(1, 0).raw(xor_byte_at(81, 0x0F));  // the loop-back record
  const std::vector<uint8_t> whole = w.bytes;
  for (size_t length = 0; length <= whole.size(); ++length) {
    SCOPED_TRACE(length);
    const std::string name =
        file(std::vector<uint8_t>(whole.begin(), whole.begin() + length), "CUT.DYR");
    const bool repeat = length % 2 == 1;
    const Result r =
        run_dyrload({"--keys=100000:q"}, name,
                    repeat ? std::vector<std::string>{"/R", "/C"} : std::vector<std::string>{},
                    "/dev/null", 10000);
    ASSERT_FALSE(r.timed_out);
    ASSERT_TRUE(r.exited);
    EXPECT_TRUE(r.status == 0 || r.status == 1) << r.status;
    if (length >= 102 && length < whole.size() - 8) {
      EXPECT_NE(r.err.find("the frame stream ends inside record"), std::string::npos);
      EXPECT_EQ(r.status, 0);
    }
  }
}

// The bundled demo loops cleanly: after its loop-back record the screen and
// the palette are those of the first frame again.
TEST_F(EndToEnd, DemoLoopBackRestoresTheFirstFrame) {
  const std::string demo = DYR_BUILD_DIR "/demo/DEMO.DYR";
  if (!std::filesystem::exists(demo)) GTEST_SKIP() << "the demo is not built";
  // With /P and no key to come, playback quits before frame 2.
  const Result first = run_dyrload({}, demo, {"/P"});
  ASSERT_EQ(first.status, 1);
  // The first frame (300 ms), one pass (3860 ms) and the loop-back record
  // (60 ms): a key during the loop-back record is seen as the next pass starts.
  const Result looped = run_dyrload({"--keys=4210:q"}, demo, {"/R"});
  ASSERT_EQ(looped.status, 1);
  ASSERT_EQ(first.dump.size(), DUMP_BYTES);
  EXPECT_TRUE(looped.dump == first.dump);
  const Result middle = run_dyrload({"--keys=2000:q"}, demo, {"/R"});
  EXPECT_FALSE(middle.dump == first.dump);  // the bird and the dusk are there
}
