#include "dyrtool/cli.h"

#include <CLI/CLI.hpp>

#include "dyrtool/encode.h"
#include "dyrtool/export.h"
#include "dyrtool/info.h"
#include "dyrtool/thumbnail.h"

namespace dyrtool {

int run_cli(int argc, char** argv) {
  CLI::App app{"dyrtool: inspect, export and make DYR animations (640x400, 16 colours)", "dyrtool"};
  app.require_subcommand(1);
  app.set_version_flag("--version", "dyrtool 0.1.0");

  std::string info_file;
  bool info_json_flag = false;
  CLI::App* info =
      app.add_subcommand("info", "Show a file's header, every record and every problem found");
  info->add_option("FILE", info_file, "the DYR file")->required();
  info->add_flag("--json", info_json_flag, "print one JSON document instead of text");
  info->footer(
      "Each record is listed with its offset, delay and what it does; notes (such as\n"
      "a missing loop-back record) do not count as problems.\n"
      "Exit status: 0 the file is clean, 1 problems were found, 2 the file cannot be read.\n"
      "\n"
      "Examples:\n"
      "  dyrtool info ANIM.DYR\n"
      "  dyrtool info --json ANIM.DYR > anim.json");

  ExportCommand ex;
  std::string area = "auto", aspect = "square";
  bool no_text = false, loop_flag = false, no_loop_flag = false;
  CLI::App* exp =
      app.add_subcommand("export", "Play a DYR file into an animated GIF, PNG frames or a video");
  exp->add_option("FILE", ex.input, "the DYR file")->required();
  exp->add_option("PLAYER_OPTIONS", ex.player_options,
                  "the player's timing options: /S (slow, delays x 3),\n"
                  "/F (no waiting), /F<n> (delays divided by n)");
  exp->add_option("-o,--output", ex.output,
                  "where to write: OUT.gif, a folder, a name with %d,\n"
                  "or OUT.mp4, .mkv, .webm (see below)")
      ->required();
  exp->add_flag("--loop", loop_flag,
                "loop for ever, the loop-back record ending each pass\n"
                "(the default for a GIF of a file that has one)");
  exp->add_flag("--no-loop", no_loop_flag, "play one pass only");
  exp->add_option("--pause-hold", ex.pause_hold_seconds,
                  "seconds a pause record holds its frame\n"
                  "(where the player waits for a key)")
      ->default_val(1.0);
  exp->add_flag("--no-text", no_text, "leave the text screen out");
  exp->add_option("--scale", ex.scale, "repeat every pixel N times across and down")
      ->default_val(1)
      ->check(CLI::Range(1, 16));
  exp->add_option("--aspect", aspect,
                  "square: a screen pixel each; 4:3: lines stretched\n"
                  "by 6/5, as the monitor shows them")
      ->check(CLI::IsMember({"square", "4:3"}));
  exp->add_option("--area", area,
                  "picture: the header's picture size; screen: all 640x400;\n"
                  "auto (the default): the picture, or the whole screen when\n"
                  "text records are drawn")
      ->check(CLI::IsMember({"auto", "picture", "screen"}));
  exp->allow_extras(false);
  exp->footer(
      "The kind of output follows from OUT:\n"
      "  OUT.gif               an animated GIF with the file's timing\n"
      "  OUT/ (any other name) a folder of indexed PNG frames, frame_0001.png on,\n"
      "                        and timing.txt with each frame's duration\n"
      "  frame%04d.png         PNG frames so named, timing.txt beside them\n"
      "  OUT.mp4, .mkv, .webm  a video, made through the ffmpeg command\n"
      "The player options change the timing as they change playback, unless the\n"
      "file's fixed-timing mark cancels them.\n"
      "\n"
      "Examples:\n"
      "  dyrtool export ANIM.DYR -o anim.gif\n"
      "  dyrtool export ANIM.DYR /S -o frames/ --no-text\n"
      "  dyrtool export ANIM.DYR -o anim.mp4 --scale 2 --aspect 4:3");

  EncodeCommand en;
  CLI::App* enc =
      app.add_subcommand("encode", "Make a DYR file from PNG frames or from one animated GIF");
  enc->add_option("FRAMES", en.inputs, "PNG files in the order they are shown, or one GIF")
      ->required();
  enc->add_option("-o,--output", en.output, "the DYR file to write")->required();
  enc->add_option("--delay", en.delay_ticks,
                  "how long each PNG frame is shown, in ticks of 10 ms\n"
                  "(a GIF keeps its own delays)")
      ->default_val(10)
      ->check(CLI::Range(0, 65535));
  enc->add_flag("--loop", en.loop,
                "end with the loop-back record, which turns the last\n"
                "frame back into the first, so that the animation repeats");
  enc->add_flag("--fixed-timing", en.fixed_timing,
                "write the fixed-timing mark: the player's /S, /F\n"
                "and /P then have no effect");
  enc->add_flag("--dither", en.dither,
                "dither when colours are reduced to 16: smoother\n"
                "gradients, but larger delta records");
  enc->add_option("--text", en.text_file,
                  "a file of text and pause records to add\n"
                  "(see docs/text-records.md)")
      ->check(CLI::ExistingFile);
  enc->footer(
      "Frames are at most 640x400 and all the same size. Frames of 16 colours or\n"
      "fewer (at 4-bit levels) keep them exactly; otherwise libimagequant picks 16\n"
      "for all frames together. The first frame becomes the full picture, each later\n"
      "one the smallest delta record, and a frame equal to the one before only\n"
      "lengthens its delay. One pass holds at most 255 records.\n"
      "\n"
      "Examples:\n"
      "  dyrtool encode f1.png f2.png f3.png -o ANIM.DYR --delay 20\n"
      "  dyrtool encode anim.gif -o ANIM.DYR --loop\n"
      "  dyrtool encode frame*.png -o ANIM.DYR --text captions.txt");

  ThumbnailCommand th;
  CLI::App* thumb = add_thumbnail_command(app, th);

  app.footer(
      "Examples:\n"
      "  dyrtool info ANIM.DYR                      list the records and any problems\n"
      "  dyrtool export ANIM.DYR -o anim.gif        play it into an animated GIF\n"
      "  dyrtool encode f*.png -o ANIM.DYR --loop   make a looping file of PNG frames\n"
      "\n"
      "Run dyrtool COMMAND --help for the options of one command.");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : 2;
  }

  if (info->parsed()) return run_info(info_file, info_json_flag);
  if (thumb->parsed()) return run_thumbnail(th);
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
