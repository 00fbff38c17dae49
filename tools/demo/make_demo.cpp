// Makes the bundled demo animation: an evening over the hills. A full
// picture (a sky shading from deep to pale blue, hills, a sun), a bird that
// crosses the screen in delta frames, a palette change into dusk, text in
// Japanese and English at the message position and relative to the picture,
// and a loop-back record that restores the first frame, so that /R loops
// cleanly.
//
// Usage: dyr_make_demo OUT.DYR
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/dyr_writer.h"

namespace {

constexpr int WIDTH = 640;
constexpr int HEIGHT = 400;
constexpr int ROW_BYTES = WIDTH / 8;
constexpr int HORIZON = 300;

// Colour numbers.
constexpr uint8_t SKY_FIRST = 1;  // 1..7, top to horizon
constexpr uint8_t SKY_LAST = 7;
constexpr uint8_t GROUND_NEAR = 8;
constexpr uint8_t GROUND_FAR = 9;
constexpr uint8_t SUN_RIM = 10;
constexpr uint8_t SUN_CORE = 11;
constexpr uint8_t BIRD_BODY = 12;
constexpr uint8_t BIRD_WING = 13;
constexpr uint8_t HILL = 14;

using Image = std::vector<uint8_t>;  // one colour number per pixel
using Planes = std::array<std::vector<uint8_t>, 4>;

dyrfile::Palette day_palette() {
  dyrfile::Palette p{};
  p[0] = {0, 0, 0};
  // The sky, deep blue at the top to pale at the horizon.
  const dyrfile::Level3 sky[7] = {{1, 3, 9},   {2, 5, 11},  {3, 7, 12},  {5, 9, 13},
                                  {7, 10, 14}, {9, 12, 15}, {12, 13, 15}};
  for (int i = 0; i < 7; ++i) p[SKY_FIRST + i] = sky[i];
  p[GROUND_NEAR] = {2, 8, 2};
  p[GROUND_FAR] = {4, 10, 3};
  p[SUN_RIM] = {15, 12, 3};
  p[SUN_CORE] = {15, 15, 10};
  p[BIRD_BODY] = {2, 2, 3};
  p[BIRD_WING] = {5, 4, 6};
  p[HILL] = {3, 6, 4};
  p[15] = {15, 15, 15};
  return p;
}

dyrfile::Palette dusk_palette(int step) {
  dyrfile::Palette p = day_palette();
  // Two steps into the evening: purple above, orange at the horizon.
  const dyrfile::Level3 dusk[2][7] = {
      {{2, 2, 8}, {4, 3, 9}, {7, 4, 10}, {10, 5, 9}, {13, 7, 7}, {15, 9, 5}, {15, 11, 4}},
      {{1, 1, 5}, {2, 1, 6}, {4, 2, 7}, {7, 3, 7}, {10, 4, 5}, {13, 6, 3}, {15, 8, 2}},
  };
  for (int i = 0; i < 7; ++i) p[SKY_FIRST + i] = dusk[step][i];
  p[GROUND_NEAR] = step == 0 ? dyrfile::Level3{2, 5, 2} : dyrfile::Level3{1, 3, 1};
  p[GROUND_FAR] = step == 0 ? dyrfile::Level3{3, 6, 2} : dyrfile::Level3{2, 4, 2};
  p[HILL] = step == 0 ? dyrfile::Level3{3, 4, 3} : dyrfile::Level3{2, 2, 2};
  p[SUN_RIM] = {15, 7, 2};
  p[SUN_CORE] = step == 0 ? dyrfile::Level3{15, 11, 5} : dyrfile::Level3{15, 9, 4};
  return p;
}

// 4 x 4 ordered dither thresholds, 0..15.
constexpr uint8_t BAYER[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// The landscape without the bird.
Image landscape() {
  Image img(WIDTH * HEIGHT);
  for (int y = 0; y < HEIGHT; ++y) {
    for (int x = 0; x < WIDTH; ++x) {
      uint8_t c = 0;
      if (y < HORIZON) {
        // Seven bands with a dithered blend from each to the next.
        const int scaled = y * (SKY_LAST - SKY_FIRST) * 16 / HORIZON;
        const int band = scaled / 16;
        c = static_cast<uint8_t>(SKY_FIRST + band + ((scaled % 16) > BAYER[y & 3][x & 3] ? 1 : 0));
        if (c > SKY_LAST) c = SKY_LAST;
      } else {
        const int depth = (y - HORIZON) * 16 / (HEIGHT - HORIZON);
        c = depth > BAYER[y & 3][x & 3] ? GROUND_NEAR : GROUND_FAR;
      }
      // Rolling hills along the horizon.
      const double hill = HORIZON - 18 - 14 * std::sin(x / 70.0) - 8 * std::sin(x / 23.0 + 1.0);
      if (y >= hill && y < HORIZON + 6) c = HILL;
      // The sun, low over the hills.
      const double dx = x - 500, dy = y - 110;
      const double r = std::sqrt(dx * dx + dy * dy);
      if (r < 26) {
        c = SUN_CORE;
      } else if (r < 36) {
        c = SUN_RIM;
      }
      img[y * WIDTH + x] = c;
    }
  }
  return img;
}

// A bird, wings up or down, drawn at twice this size (32 x 14 pixels).
constexpr const char* BIRD[2][7] = {
    {"#..............#", ".#............#.", "..##........##..", "....##.oo.##....",
     "......#oo#......", ".......##.......", "................"},
    {"................", "................", "........oo......", "......#oo#......",
     "....##.##.##....", "..##........##..", ".#............#."},
};

void draw_bird(Image& img, int left, int top, int wings) {
  for (int row = 0; row < 7; ++row) {
    for (int col = 0; col < 16; ++col) {
      const char cell = BIRD[wings][row][col];
      if (cell == '.') continue;
      for (int k = 0; k < 4; ++k) {
        const int x = left + 2 * col + (k & 1), y = top + 2 * row + (k >> 1);
        if (x < 0 || x >= WIDTH || y < 0 || y >= HEIGHT) continue;
        img[y * WIDTH + x] = cell == 'o' ? BIRD_BODY : BIRD_WING;
      }
    }
  }
}

// Plane p holds bit 3 - p of every colour number; a byte's most significant
// bit is its leftmost pixel.
Planes to_planes(const Image& img) {
  Planes planes;
  for (auto& p : planes) p.assign(ROW_BYTES * HEIGHT, 0);
  for (int y = 0; y < HEIGHT; ++y)
    for (int x = 0; x < WIDTH; ++x)
      for (int p = 0; p < 4; ++p)
        if (img[y * WIDTH + x] & (8 >> p))
          planes[p][y * ROW_BYTES + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  return planes;
}

// The delta record that turns one picture into the other.
std::vector<uint8_t> delta(const Planes& from, const Planes& to,
                           const dyrfile::Palette* palette = nullptr) {
  dyrfile::DeltaBuilder d;
  size_t last = 0;
  for (size_t pos = 0; pos < from[0].size(); ++pos) {
    std::array<uint8_t, 4> diff{};
    uint8_t mask = 0;
    for (int p = 0; p < 4; ++p) {
      diff[p] = from[p][pos] ^ to[p][pos];
      if (diff[p]) mask |= static_cast<uint8_t>(8 >> p);
    }
    if (!mask) continue;
    d.run(static_cast<uint16_t>(pos - last), mask, diff);
    last = pos;
  }
  return d.finish(palette);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: dyr_make_demo OUT.DYR\n");
    return 2;
  }

  const Image ground = landscape();
  constexpr int BIRD_STEPS = 56;
  constexpr uint16_t BIRD_DELAY = 6;  // ticks of 10 ms
  const auto frame_image = [&](int step) {
    Image img = ground;
    if (step > 0) {
      const int x = -32 + step * 12;
      const int y = 170 + static_cast<int>(10 * std::sin(step / 5.0));
      draw_bird(img, x, y, step % 2);
    }
    return img;
  };

  struct Record {
    uint16_t delay;
    uint8_t type;
    std::vector<uint8_t> payload;
  };
  std::vector<Record> records;

  const auto text_record = [](uint8_t column, uint8_t row, const std::string& text) {
    dyrfile::Writer w;
    w.text(column, row, text);
    return Record{0, dyr::RECORD_TEXT, w.bytes};
  };

  // Shift-JIS: "夕焼けの空を鳥が飛んでゆく" (a bird flies across the evening sky)
  // and "夜が来ます" (night is coming).
  const std::string evening =
      "\x97\x5b\x8f\xc4\x82\xaf\x82\xcc\x8b\xf3\x82\xf0\x92\xb9\x82\xaa\x94\xf2\x82\xf1\x82\xc5"
      "\x82\xe4\x82\xad";
  const std::string night = "\x96\xe9\x82\xaa\x97\x88\x82\xdc\x82\xb7";

  records.push_back(text_record(3, 2, "Over the hills, a bird heads home."));
  Planes previous = to_planes(frame_image(0));
  const Planes first = previous;
  const dyrfile::Palette dusk0 = dusk_palette(0), dusk1 = dusk_palette(1);
  for (int step = 1; step <= BIRD_STEPS; ++step) {
    const Planes now = to_planes(frame_image(step));
    const dyrfile::Palette* palette = step == 24 ? &dusk0 : step == 40 ? &dusk1 : nullptr;
    records.push_back(Record{BIRD_DELAY, dyr::RECORD_DELTA, delta(previous, now, palette)});
    previous = now;
    if (step == 24) records.push_back(text_record(0xFF, 0xFF, evening));
    if (step == 44) records.push_back(text_record(60, 4, night));
  }
  records.push_back(text_record(0xFF, 0xFF, "DYR demo - /R loops, Q or ESC stops."));
  records.push_back(Record{50, 1, {}});  // a type without payload: a last look before the end

  // The loop-back record: back to the first picture and the day palette.
  const dyrfile::Palette day = day_palette();
  const Record loop_back{BIRD_DELAY, dyr::RECORD_DELTA, delta(previous, first, &day)};

  dyrfile::Writer w;
  w.header(WIDTH, HEIGHT, static_cast<uint8_t>(records.size() + 1));
  w.record(30, dyr::RECORD_DELTA);  // the first record is a full picture whatever its type
  w.full_picture(0, 0, WIDTH - 1, HEIGHT - 1, first, day);
  for (const Record& r : records) w.record(r.delay, r.type).raw(r.payload);
  w.record(loop_back.delay, loop_back.type).raw(loop_back.payload);

  if (!w.save(argv[1])) {
    std::fprintf(stderr, "dyr_make_demo: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
