// Writes the fuzz targets' starting corpora, made from code so that nothing
// binary is kept in the tree: small DYR files that reach every kind of
// record, and small PNG and GIF pictures for the encoder's readers.
//
// Usage: fuzz_make_seeds OUT_DIR
//   OUT_DIR/dyr/     animation files (the player's and dyrtool info's targets)
//   OUT_DIR/export/  one option byte, then an animation file
//   OUT_DIR/encode/  PNG and GIF pictures
//   OUT_DIR/thumbnail/  a size byte and a record byte, then an animation file
#include <gif_lib.h>
#include <png.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/dyr_writer.h"
#include "export_options.h"

namespace {

namespace fs = std::filesystem;
using Planes = std::array<std::vector<uint8_t>, 4>;
using Bytes = std::vector<uint8_t>;

constexpr size_t STORAGE_CHOICE_AT = 9;

dyrfile::Palette palette(int shift) {
  dyrfile::Palette p;
  for (int i = 0; i < 16; ++i)
    p[i] = {static_cast<uint8_t>((i + shift) & 15), static_cast<uint8_t>(15 - i),
            static_cast<uint8_t>(i / 2)};
  return p;
}

// A picture of bytes x lines whose planes hold a different pattern each.
Planes pattern(size_t bytes, size_t lines) {
  Planes planes;
  for (int p = 0; p < 4; ++p)
    for (size_t i = 0; i < bytes * lines; ++i)
      planes[p].push_back(static_cast<uint8_t>((i * 37 + p * 11) ^ (0x55 << (p & 1))));
  return planes;
}

dyrfile::Writer picture_file(int16_t width, uint16_t height, uint8_t frames, bool fixed = false,
                             const char* magic = "DYR06", uint16_t left = 0, uint16_t top = 0) {
  dyrfile::Writer w;
  w.header(width, height, frames, fixed, magic);
  const uint16_t pw = static_cast<uint16_t>(width > 0 ? width : 8);
  w.record(20, 0).full_picture(left, top, pw - 1, height ? height - 1 : 0,
                               pattern((pw + 7) / 8, height ? height : 1), palette(0));
  return w;
}

Bytes delta(uint16_t first, uint8_t mask, bool with_palette) {
  dyrfile::DeltaBuilder d;
  d.run(first, mask, {0x81, 0x42, 0x24, 0x18}).run(3, 0x0F, {1, 2, 3, 4}).run(0, 5, {9, 9, 9, 9});
  const dyrfile::Palette p = palette(5);
  return d.finish(with_palette ? &p : nullptr);
}

// Animations: each kind of record, the header's variants and a few damaged ones.
std::vector<std::pair<std::string, Bytes>> dyr_seeds() {
  std::vector<std::pair<std::string, Bytes>> out;

  out.emplace_back("one_frame", picture_file(16, 8, 1).bytes);

  dyrfile::Writer all = picture_file(32, 16, 5);
  all.record(5, 0).raw(delta(2, 0x0A, false));
  all.record(7, 0).raw(delta(1, 0x0F, true));
  all.record(3, 3).text(2, 1, "Hi \x82\xa0\x82\xa2");  // ASCII and two Shift-JIS characters
  all.record(4, 4);                                    // a pause
  all.record(9, 0).raw(delta(2, 0x0A, false));         // the loop-back record
  out.emplace_back("every_record", all.bytes);

  dyrfile::Writer fixed = picture_file(24, 6, 3, true, "DYR05", 3, 2);
  fixed.record(0, 3).text(0xFF, 0xFF, "at the message");
  fixed.record(2, 9);  // a type that does nothing
  fixed.record(1, 0).raw(delta(0, 0x01, false));
  out.emplace_back("fixed_timing", fixed.bytes);

  // A picture wider than the screen's byte columns and a negative width.
  dyrfile::Writer wide = picture_file(8, 4, 2, false, "DYR06", 636, 398);
  wide.record(1, 0).raw(delta(700, 0x08, false));
  out.emplace_back("edge_of_screen", wide.bytes);
  Bytes negative = picture_file(16, 4, 2).bytes;
  negative[97] = 0xF0;
  negative[98] = 0xFF;
  out.emplace_back("negative_width", negative);

  Bytes cut = all.bytes;
  cut.resize(cut.size() - 20);
  out.emplace_back("cut_short", cut);
  out.emplace_back("header_only", picture_file(16, 8, 0).bytes);
  out.emplace_back("not_dyr", Bytes{'D', 'Y', 'R', '0', '7', 0, 0});

  // The player's target plays each file from the storage its first ignored
  // header byte picks (0 far memory, 1 EMS, 2 the file): the seeds take
  // turns, and the file with every record is played from each.
  for (size_t i = 0; i < out.size(); ++i)
    if (out[i].second.size() > STORAGE_CHOICE_AT)
      out[i].second[STORAGE_CHOICE_AT] = static_cast<uint8_t>(i % 3);
  for (uint8_t storage : {0, 2}) {
    Bytes b = all.bytes;
    b[STORAGE_CHOICE_AT] = storage;
    out.emplace_back("every_record_" + std::to_string(storage), b);
  }
  return out;
}

Bytes png(int width, int height, int format) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = static_cast<png_uint_32>(format);
  // A colour-mapped picture: 16 entries and the pixels' indexes below them.
  const bool mapped = (format & PNG_FORMAT_FLAG_COLORMAP) != 0;
  Bytes colours(16 * 3);
  for (size_t i = 0; i < colours.size(); ++i) colours[i] = static_cast<uint8_t>(i * 17);
  if (mapped) image.colormap_entries = 16;
  Bytes pixels(PNG_IMAGE_SIZE(image));
  for (size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = static_cast<uint8_t>(mapped ? i % 16 : i * 29 + i / 7);
  const void* map = mapped ? colours.data() : nullptr;
  png_alloc_size_t size = 0;
  if (!png_image_write_get_memory_size(image, size, 0, pixels.data(), 0, map)) return {};
  Bytes out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, map)) return {};
  out.resize(size);
  return out;
}

int gif_write(GifFileType* gif, const GifByteType* data, int n) {
  Bytes* out = static_cast<Bytes*>(gif->UserData);
  out->insert(out->end(), data, data + n);
  return n;
}

// A three-frame GIF: a global colour table, a frame with its own table and
// transparency, and each disposal method.
Bytes gif() {
  Bytes out;
  int status = 0;
  GifFileType* g = EGifOpen(&out, gif_write, &status);
  if (!g) return {};
  EGifSetGifVersion(g, true);
  ColorMapObject* global = GifMakeMapObject(4, nullptr);
  ColorMapObject* local = GifMakeMapObject(2, nullptr);
  for (int i = 0; i < 4; ++i)
    global->Colors[i] = {static_cast<GifByteType>(i * 80), 40, static_cast<GifByteType>(255 - i)};
  local->Colors[0] = {255, 255, 0};
  local->Colors[1] = {0, 0, 0};
  EGifPutScreenDesc(g, 12, 6, 2, 0, global);
  const int disposal[3] = {DISPOSE_DO_NOT, DISPOSE_BACKGROUND, DISPOSE_PREVIOUS};
  for (int f = 0; f < 3; ++f) {
    GraphicsControlBlock gcb{};
    gcb.DisposalMode = disposal[f];
    gcb.DelayTime = f;
    gcb.TransparentColor = f == 1 ? 1 : NO_TRANSPARENT_COLOR;
    GifByteType ext[4];
    EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(EGifGCBToExtension(&gcb, ext)),
                     ext);
    const int w = f == 0 ? 12 : 5, h = f == 0 ? 6 : 3;
    EGifPutImageDesc(g, f * 3, f, w, h, false, f == 1 ? local : nullptr);
    std::vector<GifPixelType> line(static_cast<size_t>(w));
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x)
        line[x] = static_cast<GifPixelType>((x + y + f) % (f == 1 ? 2 : 4));
      EGifPutLine(g, line.data(), w);
    }
    // giflib keeps its own copy of a frame's table and loses it when the
    // next frame has none: it is freed here, once the frame is written.
    GifFreeMapObject(g->Image.ColorMap);
    g->Image.ColorMap = nullptr;
  }
  EGifCloseFile(g, &status);
  GifFreeMapObject(global);
  GifFreeMapObject(local);
  return out;
}

bool save(const fs::path& path, const Bytes& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_make_seeds OUT_DIR\n");
    return 2;
  }
  const fs::path root = argv[1];
  std::error_code ec;
  for (const char* sub : {"dyr", "export", "encode", "thumbnail"})
    fs::create_directories(root / sub, ec);
  bool ok = true;

  const auto dyrs = dyr_seeds();
  for (const auto& [name, bytes] : dyrs) ok &= save(root / "dyr" / (name + ".dyr"), bytes);

  // Each export option byte once, over the file with every kind of record,
  // and the GIF and PNG outputs over every file.
  const Bytes& every = dyrs[1].second;
  for (int bit = 0; bit < 8; ++bit) {
    Bytes b{static_cast<uint8_t>(1u << bit)};
    b.insert(b.end(), every.begin(), every.end());
    ok &= save(root / "export" / ("option_" + std::to_string(bit)), b);
  }
  for (const auto& [name, bytes] : dyrs)
    for (const uint8_t option : {uint8_t{0}, fuzzexport::PNG_FRAMES}) {
      Bytes b{option};
      b.insert(b.end(), bytes.begin(), bytes.end());
      ok &= save(root / "export" / (name + (option ? "_png" : "_gif")), b);
    }

  // Thumbnails of 128 and of 9 pixels, of the first picture and of record 3.
  for (const auto& [name, bytes] : dyrs)
    for (const auto& [size_byte, record] : {std::pair<uint8_t, uint8_t>{63, 0}, {4, 3}}) {
      Bytes b{size_byte, record};
      b.insert(b.end(), bytes.begin(), bytes.end());
      ok &= save(root / "thumbnail" / (name + "_" + std::to_string(record)), b);
    }

  ok &= save(root / "encode" / "rgb.png", png(9, 5, PNG_FORMAT_RGB));
  ok &= save(root / "encode" / "rgba.png", png(16, 3, PNG_FORMAT_RGBA));
  ok &= save(root / "encode" / "grey.png", png(7, 7, PNG_FORMAT_GRAY));
  ok &= save(root / "encode" / "palette.png", png(8, 4, PNG_FORMAT_RGB_COLORMAP));
  ok &= save(root / "encode" / "frames.gif", gif());
  if (!ok) {
    std::fprintf(stderr, "fuzz_make_seeds: cannot write the seeds into %s\n", argv[1]);
    return 1;
  }
  return 0;
}
