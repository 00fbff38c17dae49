// Fuzz target: `dyrtool export` of any animation file, the capture through
// the player's decoders and the GIF or PNG writer, into memory. The first
// byte picks the output and the options (export_options.h); the rest is the
// file. A finished export must decode again: every GIF frame inside the
// logical screen with a colour for each of its pixels, every PNG frame whole
// and of one size.
#include <gif_lib.h>
#include <png.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dyrtool/export.h"
#include "dyrtool/export_sinks.h"
#include "export_options.h"
#include "scratch.h"

namespace {

struct Reader {
  const std::vector<uint8_t>* bytes;
  size_t at = 0;
};

int read_memory(GifFileType* gif, GifByteType* out, int n) {
  auto* r = static_cast<Reader*>(gif->UserData);
  const size_t left = r->bytes->size() - r->at;
  const size_t take = std::min(left, static_cast<size_t>(n));
  std::memcpy(out, r->bytes->data() + r->at, take);
  r->at += take;
  return static_cast<int>(take);
}

void check_gif(const std::vector<uint8_t>& bytes) {
  Reader reader{&bytes};
  int status = 0;
  GifFileType* gif = DGifOpen(&reader, read_memory, &status);
  if (!gif || DGifSlurp(gif) != GIF_OK || gif->ImageCount < 1) std::abort();
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& image = gif->SavedImages[i];
    const GifImageDesc& d = image.ImageDesc;
    if (d.Left < 0 || d.Top < 0 || d.Width < 1 || d.Height < 1 || d.Left + d.Width > gif->SWidth ||
        d.Top + d.Height > gif->SHeight)
      std::abort();
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    if (!map) std::abort();
    for (size_t p = 0, n = static_cast<size_t>(d.Width) * d.Height; p < n; ++p)
      if (image.RasterBits[p] >= map->ColorCount) std::abort();
  }
  DGifCloseFile(gif, &status);
}

void check_pngs(const std::vector<std::vector<uint8_t>>& frames) {
  if (frames.empty()) std::abort();
  png_uint_32 width = 0, height = 0;
  for (const std::vector<uint8_t>& bytes : frames) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) std::abort();
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) std::abort();
    if (width == 0) {
      width = image.width;
      height = image.height;
    }
    if (image.width != width || image.height != height) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fuzzexport;
  if (size < 1) return 0;
  const uint8_t o = data[0];
  dyrtool::ExportCommand c;
  c.input = fuzzscratch::write("F.DYR", data + 1, size - 1);
  const bool png = (o & PNG_FRAMES) != 0;
  c.output = png ? "frame%04d.png" : "out.gif";  // names only: the sink is in memory
  c.scale = (o & SCALE_TWO) ? 2 : 1;
  c.four_three = (o & FOUR_THREE) != 0;
  c.area = static_cast<dyrtool::Area>(((o >> AREA_SHIFT) & 3) % 3);
  c.text = (o & NO_TEXT) == 0;
  if (o & LOOP) c.loop = true;
  if (o & SLOW) c.player_options = {"/S"};

  std::vector<uint8_t> gif;
  std::vector<std::vector<uint8_t>> pngs;
  const int status = dyrtool::run_export(c, [&](bool loop) {
    return png ? dyrtool::make_png_memory_sink(pngs) : dyrtool::make_gif_memory_sink(gif, loop);
  });
  if (status != 0) return 0;
  if (png) {
    check_pngs(pngs);
  } else {
    check_gif(gif);
  }
  return 0;
}
