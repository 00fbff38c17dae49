// --dump-state and --dump-screen: read from the simulated hardware.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/output_file.h"
#include "host/render.h"
#include "pc98/machine.h"

namespace host {

constexpr size_t STATE_DUMP_BYTES = 4 * 32000 + 16 * 3;  // 128,048

// The four planes in the player's numbering (plane 0 first, 80 x 400 bytes
// each), then the 16 palette entries in the player's colour order as levels
// 0..15, red, green, blue.
std::vector<uint8_t> state_dump(const pc98::Machine& machine);
bool write_state_dump(const pc98::Machine& machine, const std::string& path, std::string& error);
// What the monitor shows, as a 640 x 400 RGB PNG.
bool write_screen_png(const pc98::Machine& machine, const std::string& path, std::string& error);
// An RGB or indexed PNG of any picture (dyrtool, screenshots).
bool write_png_rgb(const std::string& path, const uint8_t* rgb, int width, int height,
                   std::string& error);
bool write_png_indexed(const std::string& path, const uint8_t* pixels, int width, int height,
                       const std::vector<Rgb>& palette, std::string& error);
// An indexed PNG into an output that is open, closed but not yet put in place.
bool write_png_indexed(OutputFile& out, const uint8_t* pixels, int width, int height,
                       const std::vector<Rgb>& palette, std::string& error);
// The same indexed PNG as bytes in memory (out replaced).
bool png_indexed_bytes(const uint8_t* pixels, int width, int height,
                       const std::vector<Rgb>& palette, std::vector<uint8_t>& out,
                       std::string& error);

}  // namespace host
