#include "dyrtool/image_io.h"

#include <gif_lib.h>
#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace dyrtool {

namespace {

constexpr uint32_t BROWSER_SHORT_DELAY_TICKS = 10;
constexpr size_t PNG_SIGNATURE_BYTES = 8;

// The file's first bytes; false, with the reason, when it cannot be read.
bool read_start(const std::string& path, std::vector<uint8_t>& start, std::string& error) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    error = path + ": cannot be opened (" + std::strerror(errno) + ")";
    return false;
  }
  start.resize(PNG_SIGNATURE_BYTES);
  start.resize(std::fread(start.data(), 1, start.size(), f));
  const bool failed = std::ferror(f) != 0;
  const int saved = errno;
  std::fclose(f);
  if (failed) {
    error = path + ": cannot be read (" + std::strerror(saved) + ")";
    return false;
  }
  return true;
}

// giflib's words for its error code: it has none for some of the faults it
// finds (a damaged screen or image descriptor gives code 0).
std::string gif_reason(int code) {
  const char* why = GifErrorString(code);
  return why ? why : "giflib cannot read it";
}

}  // namespace

bool read_png(const std::string& path, RgbImage& out, std::string& error) {
  std::vector<uint8_t> start;
  if (!read_start(path, start, error)) return false;
  if (start.size() < PNG_SIGNATURE_BYTES || png_sig_cmp(start.data(), 0, start.size()) != 0) {
    error = path + ": not a PNG file";
    return false;
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    error = path + ": a damaged PNG file (" + image.message + ")";
    return false;
  }
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
    error = path + ": a damaged PNG file (" + image.message + ")";
    png_image_free(&image);
    return false;
  }
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  out.rgb.resize(static_cast<size_t>(out.width) * out.height * 3);
  for (size_t i = 0, n = static_cast<size_t>(out.width) * out.height; i < n; ++i) {
    const unsigned a = rgba[i * 4 + 3];
    for (int c = 0; c < 3; ++c)
      out.rgb[i * 3 + c] = static_cast<uint8_t>((rgba[i * 4 + c] * a + 127) / 255);
  }
  return true;
}

bool read_gif(const std::string& path, std::vector<InputFrame>& frames, std::string& error) {
  int status = 0;
  std::vector<uint8_t> start;
  if (!read_start(path, start, error)) return false;
  if (start.size() < 3 || std::memcmp(start.data(), "GIF", 3) != 0) {
    error = path + ": not a GIF file";
    return false;
  }
  GifFileType* gif = DGifOpenFileName(path.c_str(), &status);
  if (!gif) {
    error = path + ": a damaged GIF file (" + gif_reason(status) + ")";
    return false;
  }
  if (DGifSlurp(gif) != GIF_OK) {
    error = path + ": a damaged GIF file (" + gif_reason(gif->Error) + ")";
    DGifCloseFile(gif, &status);
    return false;
  }
  const int w = gif->SWidth, h = gif->SHeight;
  if (w <= 0 || h <= 0 || gif->ImageCount == 0) {
    error = path + ": the GIF holds no picture";
    DGifCloseFile(gif, &status);
    return false;
  }
  // The canvas starts as black, and a frame disposed "to background" turns
  // black again: the screen around a picture is colour 0.
  std::vector<uint8_t> canvas(static_cast<size_t>(w) * h * 3, 0);
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& si = gif->SavedImages[i];
    GraphicsControlBlock gcb{};
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    DGifSavedExtensionToGCB(gif, i, &gcb);
    const ColorMapObject* map = si.ImageDesc.ColorMap ? si.ImageDesc.ColorMap : gif->SColorMap;
    if (!map) {
      error = path + ": frame " + std::to_string(i + 1) + " has no colour table";
      DGifCloseFile(gif, &status);
      return false;
    }
    const std::vector<uint8_t> before =
        gcb.DisposalMode == DISPOSE_PREVIOUS ? canvas : std::vector<uint8_t>{};
    const GifImageDesc& d = si.ImageDesc;
    for (int y = 0; y < d.Height; ++y) {
      const int cy = d.Top + y;
      if (cy < 0 || cy >= h) continue;
      for (int x = 0; x < d.Width; ++x) {
        const int cx = d.Left + x;
        if (cx < 0 || cx >= w) continue;
        const int index = si.RasterBits[static_cast<size_t>(y) * d.Width + x];
        if (index == gcb.TransparentColor || index >= map->ColorCount) continue;
        uint8_t* px = &canvas[(static_cast<size_t>(cy) * w + cx) * 3];
        px[0] = map->Colors[index].Red;
        px[1] = map->Colors[index].Green;
        px[2] = map->Colors[index].Blue;
      }
    }
    InputFrame frame;
    frame.image.width = w;
    frame.image.height = h;
    frame.image.rgb = canvas;
    frame.delay_ticks =
        gcb.DelayTime <= 1 ? BROWSER_SHORT_DELAY_TICKS : static_cast<uint32_t>(gcb.DelayTime);
    frames.push_back(std::move(frame));

    if (gcb.DisposalMode == DISPOSE_BACKGROUND) {
      for (int y = std::max(0, d.Top); y < std::min(h, d.Top + d.Height); ++y)
        for (int x = std::max(0, d.Left); x < std::min(w, d.Left + d.Width); ++x)
          std::memset(&canvas[(static_cast<size_t>(y) * w + x) * 3], 0, 3);
    } else if (gcb.DisposalMode == DISPOSE_PREVIOUS) {
      canvas = before;
    }
  }
  DGifCloseFile(gif, &status);
  return true;
}

}  // namespace dyrtool
