// Writes the small animation files the page tests play, one per kind of
// record and of fault, into the folder given: the tests play each one in the
// page and with dyrload and compare the two. BENCH.DYR, a large one, is for
// the web benchmark.
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "common/dyr_writer.h"
#include "player/fixtures.h"

namespace {

// A delta record that also changes the palette: the colours of the picture
// shift by one level.
std::vector<uint8_t> delta_with_palette() {
  dyrfile::DeltaBuilder d;
  d.run(3, 8 | 4, {0xF0, 0x0F, 0, 0}).run(200, 1, {0, 0, 0, 0xAA}).run(700, 15, {1, 2, 4, 8});
  const dyrfile::Palette palette = fixtures::test_palette(1);
  return d.finish(&palette);
}

struct Fixture {
  const char* name;
  std::vector<uint8_t> bytes;
};

std::vector<Fixture> all_fixtures() {
  std::vector<Fixture> out;

  // The first record alone: a full picture with its palette.
  out.push_back({"FULL", fixtures::animation(200, 96, 1, 5).bytes});

  // Delta records, one with a palette block.
  {
    dyrfile::Writer w = fixtures::animation(160, 80, 3, 5);
    w.record(5, 0).raw(fixtures::xor_byte_at(45, 0xFF));
    w.record(5, 0).raw(delta_with_palette());
    out.push_back({"DELTA", w.bytes});
  }

  // Text records: at a place in the picture, and at the message position.
  {
    dyrfile::Writer w = fixtures::animation(128, 64, 3, 5);
    w.record(5, 3).text(2, 1, "TEXT IN THE PICTURE");
    w.record(5, 3).text(0xFF, 0xFF, "\x83\x65\x83\x4C\x83\x58\x83\x67 at the message position");
    out.push_back({"TEXT", w.bytes});
  }

  // A pause record (its prompt and the key that ends it).
  {
    dyrfile::Writer w = fixtures::animation(96, 48, 2, 5);
    w.record(5, 4);
    out.push_back({"PAUSE", w.bytes});
  }

  // Records with no payload (types 1, 2 and 9 only pace their frame).
  {
    dyrfile::Writer w = fixtures::animation(64, 32, 4, 5);
    w.record(5, 1).record(5, 2).record(5, 9);
    out.push_back({"NOPAYLOAD", w.bytes});
  }

  // Frames to step through with /P: each changes the picture.
  {
    dyrfile::Writer w = fixtures::animation(64, 16, 4, 5);
    for (uint16_t i = 0; i < 3; ++i) w.record(5, 0).raw(fixtures::xor_byte_at(i, 0xFF));
    out.push_back({"STEPS", w.bytes});
  }

  // Three seconds on the real clock: 30 records of 100 ms.
  {
    dyrfile::Writer w = fixtures::animation(64, 16, 30, 10);
    for (uint16_t i = 1; i < 30; ++i) w.record(10, 0).raw(fixtures::xor_byte_at(i % 8, 0x81));
    out.push_back({"THREESEC", w.bytes});
  }

  // A damaged file: the third record is cut short.
  {
    dyrfile::Writer w = fixtures::animation(64, 32, 3, 5);
    w.record(5, 0).raw(fixtures::xor_byte_at(7, 0x3C));
    w.record(5, 0).byte(0x28);
    out.push_back({"DAMAGED", w.bytes});
  }

  // Not a DYR file at all (a PNG's first bytes, a carriage return among
  // them), and a header cut short.
  out.push_back({"NOTDYR", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 0x0D, 'I'}});
  {
    std::vector<uint8_t> cut = fixtures::animation(64, 32, 2, 5).bytes;
    cut.resize(40);
    out.push_back({"SHORT", cut});
  }
  // For the benchmark: a whole-screen picture and 100 records that change
  // every other byte of every plane (about 80 KB each).
  {
    dyrfile::Writer w = fixtures::animation(640, 400, 101, 1);
    dyrfile::DeltaBuilder d;
    for (int i = 0; i < 16000; ++i) {
      const auto v = static_cast<uint8_t>(i * 37);
      d.run(2, 15, {v, static_cast<uint8_t>(v ^ 0x55), static_cast<uint8_t>(v + 1), 0x0F});
    }
    const std::vector<uint8_t> record = d.finish();
    for (int i = 0; i < 100; ++i) w.record(1, 0).raw(record);
    out.push_back({"BENCH", w.bytes});
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_web_fixtures FOLDER\n");
    return 2;
  }
  for (const Fixture& f : all_fixtures()) {
    dyrfile::Writer w;
    w.bytes = f.bytes;
    const std::string path = std::string(argv[1]) + "/" + f.name + ".DYR";
    if (!w.save(path)) {
      std::fprintf(stderr, "make_web_fixtures: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
