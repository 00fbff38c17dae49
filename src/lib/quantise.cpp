/*
 * Reduces a list of equally sized RGB frames to colour numbers and 16-entry palettes. quantise
 * checks the sizes, tries quantise_exact, and turns to quantise_liq when some frame has more than
 * 16 distinct colours at four bits a channel. The exact path works on packed level keys and
 * carries its palette places from one run of frames to the next, so the order of the frames
 * matters. The other path gives libimagequant the full 8-bit pixels and takes only the resulting
 * palette to levels. Both append frames in input order.
 */
#include "lib/quantise.h"

#include <libimagequant.h>

#include <algorithm>
#include <array>
#include <memory>

#include "lib/planes.h"

namespace dyr::lib {

namespace {

constexpr int NO_COLOUR = -1;
constexpr int KEYS = 4096;  // r, g, b levels, 4 bits each

// Packs the three levels as 0xRGB, so equal keys mean equal colours on the screen. The channels
// 255, 128, 0 become the levels 15, 8, 0 and the key 0xF80.
uint16_t key_of(const uint8_t* px) {
  return static_cast<uint16_t>(level_from_8bit(px[0]) << 8 | level_from_8bit(px[1]) << 4 |
                               level_from_8bit(px[2]));
}

// The inverse of key_of: 0xF80 gives the levels 15, 8, 0.
dyrfile::Level3 level3_of(int key) {
  return {static_cast<uint8_t>(key >> 8 & 15), static_cast<uint8_t>(key >> 4 & 15),
          static_cast<uint8_t>(key & 15)};
}

// Distinct colour keys of one image, in order of first appearance; stops
// counting past 17.
std::vector<uint16_t> colours_of(const RgbImage& image, std::vector<uint16_t>& keys) {
  std::vector<uint16_t> found;
  std::array<bool, KEYS> seen{};
  const size_t n = static_cast<size_t>(image.width) * image.height;
  keys.resize(n);
  for (size_t i = 0; i < n; ++i) {
    const uint16_t k = key_of(&image.rgb[i * 3]);
    // One key is kept per pixel, so that quantise_exact can later map pixels by table lookup
    // without working out their levels again.
    keys[i] = k;
    if (!seen[k]) {
      seen[k] = true;
      found.push_back(k);
    }
  }
  return found;
}

bool quantise_exact(const std::vector<const RgbImage*>& images, Quantised& out) {
  std::vector<std::vector<uint16_t>> keys(images.size());
  std::vector<std::vector<uint16_t>> sets(images.size());
  for (size_t i = 0; i < images.size(); ++i) {
    sets[i] = colours_of(*images[i], keys[i]);
    // This test also lets the loop over runs make progress: a single frame always fits in an empty
    // palette, so end moves past f every time.
    if (sets[i].size() > 16) return false;
  }

  // The palette of the previous run, as keys. NO_COLOUR marks a place not yet set, since 0 is a
  // real key, black.
  std::array<int, 16> slots;
  slots.fill(NO_COLOUR);
  size_t f = 0;
  while (f < images.size()) {
    // The longest run of frames from f whose colours fit in one palette.
    std::vector<uint16_t> joint;
    size_t end = f;
    for (; end < images.size(); ++end) {
      // The merge is tried on a copy, so a frame that does not fit leaves joint as it was. With 14
      // colours in joint and 3 new ones the copy reaches 17, and that frame starts the next run.
      std::vector<uint16_t> merged = joint;
      for (uint16_t k : sets[end])
        if (std::find(merged.begin(), merged.end(), k) == merged.end()) merged.push_back(k);
      if (merged.size() > 16) break;
      joint = std::move(merged);
    }
    // Colours that stay keep their index; the others take the places of
    // colours no longer used, the unused places keeping their old colour.
    std::array<int, 16> next;
    next.fill(NO_COLOUR);
    std::vector<uint16_t> placed;
    for (int s = 0; s < 16; ++s)
      if (slots[s] != NO_COLOUR && std::find(joint.begin(), joint.end(), slots[s]) != joint.end()) {
        next[s] = slots[s];
        placed.push_back(static_cast<uint16_t>(slots[s]));
      }
    std::vector<uint16_t> fresh;
    for (uint16_t k : joint)
      if (std::find(placed.begin(), placed.end(), k) == placed.end()) fresh.push_back(k);
    // Black, the colour of the cleared screen, goes to colour 0 when free.
    auto black = std::find(fresh.begin(), fresh.end(), 0);
    if (black != fresh.end() && next[0] == NO_COLOUR) {
      next[0] = 0;
      fresh.erase(black);
    }
    size_t k = 0;
    for (int s = 0; s < 16 && k < fresh.size(); ++s)
      if (next[s] == NO_COLOUR) next[s] = fresh[k++];
    for (int s = 0; s < 16; ++s)
      if (next[s] == NO_COLOUR) next[s] = slots[s] == NO_COLOUR ? 0 : slots[s];
    // Unused places repeat some colour; lookups must find the used one.
    std::array<int, KEYS> index_of;
    index_of.fill(NO_COLOUR);
    // Counting down lets the lowest index win when a colour stands in several places. If the first
    // run holds only black and red, places 2 to 15 are filled with black too, and black still maps
    // to 0.
    for (int s = 15; s >= 0; --s)
      if (std::find(joint.begin(), joint.end(), next[s]) != joint.end()) index_of[next[s]] = s;

    dyrfile::Palette palette;
    for (int s = 0; s < 16; ++s) palette[s] = level3_of(next[s]);
    out.palettes.push_back(palette);
    for (size_t g = f; g < end; ++g) {
      QuantisedFrame qf;
      qf.palette = out.palettes.size() - 1;
      qf.colours.resize(keys[g].size());
      for (size_t i = 0; i < keys[g].size(); ++i)
        qf.colours[i] = static_cast<uint8_t>(index_of[keys[g][i]]);
      out.frames.push_back(std::move(qf));
    }
    slots = next;
    f = end;
  }
  out.exact = true;
  return true;
}

// One deleter with an overload for each libimagequant type, so that LiqPtr frees each object with
// its own destroy function on every return path.
struct LiqDeleter {
  void operator()(liq_attr* p) const { liq_attr_destroy(p); }
  void operator()(liq_image* p) const { liq_image_destroy(p); }
  void operator()(liq_result* p) const { liq_result_destroy(p); }
  void operator()(liq_histogram* p) const { liq_histogram_destroy(p); }
};
template <class T>
using LiqPtr = std::unique_ptr<T, LiqDeleter>;

std::vector<uint8_t> rgba_of(const RgbImage& image) {
  const size_t n = static_cast<size_t>(image.width) * image.height;
  std::vector<uint8_t> rgba(n * 4);
  for (size_t i = 0; i < n; ++i) {
    rgba[i * 4] = image.rgb[i * 3];
    rgba[i * 4 + 1] = image.rgb[i * 3 + 1];
    rgba[i * 4 + 2] = image.rgb[i * 3 + 2];
    // libimagequant takes RGBA; full alpha makes every pixel opaque.
    rgba[i * 4 + 3] = 255;
  }
  return rgba;
}

bool quantise_liq(const std::vector<const RgbImage*>& images, bool dither, Quantised& out,
                  std::string& error) {
  LiqPtr<liq_attr> attr(liq_attr_create());
  liq_set_max_colors(attr.get(), 16);
  liq_set_min_posterization(attr.get(), 4);
  LiqPtr<liq_histogram> histogram(liq_histogram_create(attr.get()));
  const int w = images[0]->width, h = images[0]->height;
  for (const RgbImage* image : images) {
    // The image may refer to these pixels rather than copy them, so rgba is declared before li and
    // is destroyed after it.
    std::vector<uint8_t> rgba = rgba_of(*image);
    LiqPtr<liq_image> li(liq_image_create_rgba(attr.get(), rgba.data(), w, h, 0));
    if (!li || liq_histogram_add_image(histogram.get(), attr.get(), li.get()) != LIQ_OK) {
      error = "libimagequant could not read a frame";
      return false;
    }
  }
  liq_result* raw = nullptr;
  if (liq_histogram_quantize(histogram.get(), attr.get(), &raw) != LIQ_OK) {
    error = "libimagequant could not make a palette";
    return false;
  }
  LiqPtr<liq_result> result(raw);
  liq_set_dithering_level(result.get(), dither ? 1.0f : 0.0f);

  // One palette for every frame, taken before any frame is mapped. The
  // darkest colour becomes colour 0: the cleared screen around the picture,
  // and the columns that widen it to whole bytes, show colour 0.
  const liq_palette* lp = liq_get_palette(result.get());
  const unsigned count = std::min(lp->count, 16u);
  dyrfile::Palette palette{};
  for (unsigned i = 0; i < count; ++i)
    palette[i] = {level_from_8bit(lp->entries[i].r), level_from_8bit(lp->entries[i].g),
                  level_from_8bit(lp->entries[i].b)};
  unsigned darkest = 0;
  // A weighted sum with green counting most: levels 0, 0, 2 give 2 and rank darker than 1, 0, 0,
  // which give 3. On a tie the earlier entry stays the darkest.
  auto brightness = [](const dyrfile::Level3& e) { return 3 * e.red + 6 * e.green + e.blue; };
  for (unsigned i = 1; i < count; ++i)
    if (brightness(palette[i]) < brightness(palette[darkest])) darkest = i;
  std::swap(palette[0], palette[darkest]);
  std::array<uint8_t, 256> colour_of;
  // Masking with 15 keeps all table entries within the 16 colours. The swap below must match the
  // palette's: with darkest = 5, old index 5 becomes 0 and old 0 becomes 5.
  for (unsigned i = 0; i < colour_of.size(); ++i) colour_of[i] = static_cast<uint8_t>(i & 15);
  std::swap(colour_of[0], colour_of[darkest]);
  out.palettes.push_back(palette);

  std::vector<uint8_t> mapped(static_cast<size_t>(w) * h);
  for (const RgbImage* image : images) {
    std::vector<uint8_t> rgba = rgba_of(*image);
    LiqPtr<liq_image> li(liq_image_create_rgba(attr.get(), rgba.data(), w, h, 0));
    if (!li ||
        liq_write_remapped_image(result.get(), li.get(), mapped.data(), mapped.size()) != LIQ_OK) {
      error = "libimagequant could not map a frame";
      return false;
    }
    // The frame's palette index stays at its default 0, which is right only because out.palettes
    // was empty before this function added its one palette.
    QuantisedFrame qf;
    qf.colours.resize(mapped.size());
    for (size_t i = 0; i < mapped.size(); ++i) qf.colours[i] = colour_of[mapped[i]];
    out.frames.push_back(std::move(qf));
  }
  out.exact = false;
  return true;
}

}  // namespace

// Sizes are compared first, so that one index serves both buffers. Channel values 0 and 8 both
// fall on level 0 and count as the same; 9 falls on level 1 and differs.
bool same_levels(const RgbImage& a, const RgbImage& b) {
  if (a.width != b.width || a.height != b.height || a.rgb.size() != b.rgb.size()) return false;
  for (size_t i = 0; i < a.rgb.size(); i += 3)
    if (key_of(&a.rgb[i]) != key_of(&b.rgb[i])) return false;
  return true;
}

// Use out only when the result is true: a failure on the way can leave the size, the palette or
// some of the frames in it.
bool quantise(const std::vector<const RgbImage*>& images, bool dither, Quantised& out,
              std::string& error) {
  out = Quantised{};
  if (images.empty()) {
    error = "no frames";
    return false;
  }
  out.width = images[0]->width;
  out.height = images[0]->height;
  for (const RgbImage* image : images)
    if (image->width != out.width || image->height != out.height) {
      error = "frames differ in size (" + std::to_string(image->width) + "x" +
              std::to_string(image->height) + " after " + std::to_string(out.width) + "x" +
              std::to_string(out.height) + ")";
      return false;
    }
  if (quantise_exact(images, out)) return true;
  out = Quantised{};
  out.width = images[0]->width;
  out.height = images[0]->height;
  return quantise_liq(images, dither, out, error);
}

}  // namespace dyr::lib
