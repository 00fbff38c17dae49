#include "dyrtool/cli.h"

#include <CLI/CLI.hpp>

#include "dyrtool/encode.h"
#include "dyrtool/export.h"
#include "dyrtool/info.h"

namespace dyrtool {

int run_cli(int argc, char** argv) {
  CLI::App app{"dyrtool: inspect, convert and make DYR animations (640x400, 16 colours)"};
  app.require_subcommand(1);
  app.set_version_flag("--version", "dyrtool 0.1.0");

  std::string info_file;
  bool info_json_flag = false;
  CLI::App* info =
      app.add_subcommand("info",
                         "Show the header, every record and every problem found.\n"
                         "Exit status: 0 clean, 1 problems found, 2 the file cannot be read.");
  info->add_option("FILE", info_file, "the DYR file")->required();
  info->add_flag("--json", info_json_flag, "one JSON document instead of text");

  ExportCommand ex;
  std::string area = "auto", aspect = "square";
  bool no_text = false, loop_flag = false, no_loop_flag = false;
  CLI::App* exp = app.add_subcommand(
      "export",
      "Play a DYR file into an animated GIF (OUT.gif), indexed PNG frames with timing.txt\n"
      "(OUT a folder or a name with %d), or a video through ffmpeg (.mp4, .mkv, .webm).\n"
      "The player options /S, /F and /F<n> may follow the file and change the timing\n"
      "as they change playback, unless the file's fixed-timing mark cancels them.");
  exp->add_option("FILE", ex.input, "the DYR file")->required();
  exp->add_option("PLAYER_OPTIONS", ex.player_options,
                  "/S (slow, delays x 3), /F (untimed), /F<n> (delays / n)");
  exp->add_option("-o,--output", ex.output, "OUT.gif, a folder, a %d pattern, OUT.mp4/.mkv/.webm")
      ->required();
  exp->add_flag(
      "--loop", loop_flag,
      "loop for ever, the loop-back record as the last frame of a pass (default for a GIF "
      "of a file that has one)");
  exp->add_flag("--no-loop", no_loop_flag, "play one pass only");
  exp->add_option("--pause-hold", ex.pause_hold_seconds, "seconds a pause record holds its frame")
      ->default_val(1.0);
  exp->add_flag("--no-text", no_text, "leave the text screen out");
  exp->add_option("--scale", ex.scale, "repeat every pixel N times across and down")
      ->default_val(1)
      ->check(CLI::Range(1, 16));
  exp->add_option("--aspect", aspect, "square pixels, or 4:3 (lines stretched by 6/5)")
      ->check(CLI::IsMember({"square", "4:3"}));
  exp->add_option("--area", area,
                  "picture: the header's picture size; screen: all 640x400; auto: the picture, or "
                  "the whole screen when text records are drawn")
      ->check(CLI::IsMember({"auto", "picture", "screen"}));
  exp->allow_extras(false);

  EncodeCommand en;
  CLI::App* enc = app.add_subcommand(
      "encode",
      "Make a DYR file from PNG frames or one GIF (with its own delays). Colours are\n"
      "reduced to 16 of 4-bit levels (exactly, when the frames hold 16 or fewer), the\n"
      "first frame becomes the full picture and each later one the smallest delta record.");
  enc->add_option("FRAMES", en.inputs, "PNG files in order, or one GIF")->required();
  enc->add_option("-o,--output", en.output, "the DYR file to write")->required();
  enc->add_option("--delay", en.delay_ticks, "ticks (10 ms) each PNG frame is shown")
      ->default_val(10)
      ->check(CLI::Range(0, 65535));
  enc->add_flag("--loop", en.loop,
                "add the loop-back record that turns the last frame into the first");
  enc->add_flag("--fixed-timing", en.fixed_timing,
                "write the fixed-timing mark: /S, /F and /P have no effect");
  enc->add_flag("--dither", en.dither, "dither when colours have to be reduced");
  enc->add_option("--text", en.text_file,
                  "text and pause records to add (see docs/text-records.md)")
      ->check(CLI::ExistingFile);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : 2;
  }

  if (info->parsed()) return run_info(info_file, info_json_flag);
  if (exp->parsed()) {
    if (loop_flag && no_loop_flag) {
      std::fprintf(stderr, "dyrtool export: --loop and --no-loop cannot both be given\n");
      return 2;
    }
    if (loop_flag) ex.loop = true;
    if (no_loop_flag) ex.loop = false;
    ex.text = !no_text;
    ex.four_three = aspect == "4:3";
    ex.area = area == "picture" ? Area::picture : area == "screen" ? Area::screen : Area::automatic;
    return run_export(ex);
  }
  return run_encode(en);
}

}  // namespace dyrtool
