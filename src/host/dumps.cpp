// The state dump and the PNG writers.
#include "host/dumps.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "display/backend.h"
#include "pc98/graphics.h"

namespace host {

namespace {

constexpr int PLANE_BYTES = SCREEN_WIDTH / 8 * SCREEN_HEIGHT;

// Standard machine: the segment of player plane p (plane p holds colour bit 3 - p).
constexpr uint16_t STANDARD_PLANE_SEG[4] = {
    pc98::layout::STD_PLANE_INTENSITY_SEG, pc98::layout::STD_PLANE_GREEN_SEG,
    pc98::layout::STD_PLANE_RED_SEG, pc98::layout::STD_PLANE_BLUE_SEG};

// High-resolution machine: the hardware plane that holds player plane p,
// the single bit that the colour map makes of the plane's colour bit.
int hires_plane_of(int plane) {
  const uint8_t bit = dyr::hardware_colour_numbers(pc98::MachineKind::hires)[8 >> plane];
  int n = 0;
  while (n < 3 && (bit >> n) != 1) ++n;
  return n;
}

// libpng reports its faults through this handler; the message is kept and
// the write is abandoned with a long jump back to write_png.
void png_fault(png_structp png, png_const_charp message) {
  auto* error = static_cast<std::string*>(png_get_error_ptr(png));
  if (error) *error = message;
  png_longjmp(png, 1);
}

void png_warning_ignored(png_structp, png_const_charp) {}

// Whether width x height pixels of the given colour type (RGB, 8 bits a
// sample, or 8-bit palette indexes with palette) make a PNG; name is for the
// message.
bool check_png(const std::string& name, const uint8_t* data, int width, int height,
               const std::vector<Rgb>* palette, std::string& error) {
  if (width <= 0 || height <= 0 || !data) {
    error = name + ": cannot write an empty picture";
    return false;
  }
  if (palette && (palette->empty() || palette->size() > 256)) {
    error = name + ": a PNG palette holds 1 to 256 colours, not " + std::to_string(palette->size());
    return false;
  }
  if (palette) {
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (size_t i = 0; i < pixels; ++i) {
      if (data[i] >= palette->size()) {
        error = name + ": pixel " + std::to_string(i) + " has colour " + std::to_string(data[i]) +
                ", outside the palette of " + std::to_string(palette->size());
        return false;
      }
    }
  }
  return true;
}

// Writes the checked picture to f as a PNG, leaving f open.
bool put_png(std::FILE* f, const std::string& name, const uint8_t* data, int width, int height,
             int colour_type, const std::vector<Rgb>* palette, std::string& error) {
  std::string fault;
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &fault, png_fault, png_warning_ignored);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, &info);
    error = name + ": out of memory for the PNG writer";
    return false;
  }
  const size_t stride = static_cast<size_t>(width) * (colour_type == PNG_COLOR_TYPE_RGB ? 3 : 1);
  std::vector<png_color> colours;
  if (palette) {
    for (const Rgb& c : *palette) colours.push_back(png_color{c.r, c.g, c.b});
  }
  if (setjmp(png_jmpbuf(png))) {
    const int err = std::ferror(f) ? errno : 0;
    png_destroy_write_struct(&png, &info);
    error = name + ": cannot be written (" + (err != 0 ? std::strerror(err) : fault) + ")";
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               colour_type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (palette) png_set_PLTE(png, info, colours.data(), static_cast<int>(colours.size()));
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    png_write_row(png, const_cast<png_bytep>(data + stride * static_cast<size_t>(y)));
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

// The picture to an output that is open; closes it (not yet in place).
bool write_png(OutputFile& out, const uint8_t* data, int width, int height, int colour_type,
               const std::vector<Rgb>* palette, std::string& error) {
  const std::string& path = out.path();
  if (!check_png(path, data, width, height, palette, error)) return false;
  std::FILE* f = out.stream();
  if (!f) {
    error = path + ": cannot be written (" + std::strerror(errno) + ")";
    out.discard();
    return false;
  }
  if (!put_png(f, path, data, width, height, colour_type, palette, error)) {
    out.discard();
    return false;
  }
  return out.close(error);
}

bool write_png_file(const std::string& path, const uint8_t* data, int width, int height,
                    int colour_type, const std::vector<Rgb>* palette, std::string& error) {
  OutputFile out;
  return out.open(path, error) &&
         write_png(out, data, width, height, colour_type, palette, error) && out.commit(error);
}

}  // namespace

std::vector<uint8_t> state_dump(const pc98::Machine& machine) {
  std::vector<uint8_t> dump(STATE_DUMP_BYTES);
  const bool hires = pc98::is_hires(machine.kind());
  for (int p = 0; p < 4; ++p) {
    uint8_t* plane = &dump[static_cast<size_t>(p) * PLANE_BYTES];
    if (hires) {
      const int n = hires_plane_of(p);
      for (int i = 0; i < PLANE_BYTES; ++i) {
        plane[i] = machine.graphics().hires_plane_byte(n, static_cast<uint32_t>(i));
      }
    } else {
      const uint32_t base = uint32_t{STANDARD_PLANE_SEG[p]} << 4;
      for (int i = 0; i < PLANE_BYTES; ++i) plane[i] = machine.read8(base + i);
    }
  }
  uint8_t* palette = &dump[4 * PLANE_BYTES];
  for (int c = 0; c < 16; ++c) {
    pc98::PaletteEntry e;
    if (hires) {
      // The service was given level x 16.
      e = machine.graphics().hires_palette(dyr::hardware_colour_numbers(machine.kind())[c]);
      e = pc98::PaletteEntry{static_cast<uint8_t>(e.red >> 4), static_cast<uint8_t>(e.green >> 4),
                             static_cast<uint8_t>(e.blue >> 4)};
    } else {
      e = machine.graphics().palette(c);
    }
    palette[c * 3] = e.red & 15;
    palette[c * 3 + 1] = e.green & 15;
    palette[c * 3 + 2] = e.blue & 15;
  }
  return dump;
}

bool write_state_dump(const pc98::Machine& machine, const std::string& path, std::string& error) {
  const std::vector<uint8_t> dump = state_dump(machine);
  return write_whole_file(path, dump.data(), dump.size(), error);
}

bool write_screen_png(const pc98::Machine& machine, const std::string& path, std::string& error) {
  std::vector<uint8_t> rgb;
  render_monitor(machine, rgb);
  return write_png_rgb(path, rgb.data(), SCREEN_WIDTH, SCREEN_HEIGHT, error);
}

bool write_png_rgb(const std::string& path, const uint8_t* rgb, int width, int height,
                   std::string& error) {
  return write_png_file(path, rgb, width, height, PNG_COLOR_TYPE_RGB, nullptr, error);
}

bool write_png_indexed(const std::string& path, const uint8_t* pixels, int width, int height,
                       const std::vector<Rgb>& palette, std::string& error) {
  return write_png_file(path, pixels, width, height, PNG_COLOR_TYPE_PALETTE, &palette, error);
}

bool write_png_indexed(OutputFile& out, const uint8_t* pixels, int width, int height,
                       const std::vector<Rgb>& palette, std::string& error) {
  return write_png(out, pixels, width, height, PNG_COLOR_TYPE_PALETTE, &palette, error);
}

// The indexed PNG that write_png_indexed puts in a file, as bytes in memory
// (for the fuzzing of the export, which writes no file).
bool png_indexed_bytes(const uint8_t* pixels, int width, int height,
                       const std::vector<Rgb>& palette, std::vector<uint8_t>& out,
                       std::string& error) {
  const std::string name = "(memory)";
  if (!check_png(name, pixels, width, height, &palette, error)) return false;
  char* buffer = nullptr;
  size_t size = 0;
  std::FILE* f = ::open_memstream(&buffer, &size);
  if (!f) {
    error = name + ": out of memory for the PNG writer";
    return false;
  }
  const bool put = put_png(f, name, pixels, width, height, PNG_COLOR_TYPE_PALETTE, &palette, error);
  const bool closed = std::fclose(f) == 0;
  if (put && closed) out.assign(buffer, buffer + size);
  std::free(buffer);
  if (put && !closed) error = name + ": out of memory for the PNG writer";
  return put && closed;
}

}  // namespace host
