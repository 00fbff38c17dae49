/*
 * Turns the words of the command line into one or more PNG thumbnails. add_thumbnail_command binds
 * the options to a ThumbnailCommand, which must outlive the parsing because CLI11 writes through
 * references to it. run_thumbnail_words then sorts the words into inputs and output and calls
 * run_thumbnail for each file, which gets the pixels from make_thumbnail and writes them. Each of
 * these works on its own copy of the options, so the caller's command stays unchanged.
 */
#include "dyrtool/thumbnail.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>

#include "dyrtool/dyr_output.h"
#include "dyrtool/parallel.h"
#include "dyrtool/progress.h"

namespace dyrtool {

bool make_thumbnail(const ThumbnailCommand& c, RgbImage& out, std::string& error) {
  try {
    // This copies only the ThumbnailOptions part of the command, so timeout_seconds, a field of
    // the derived struct, has to be carried over by hand.
    dyr::ThumbnailOptions options = c;
    options.stall_limit_seconds = c.timeout_seconds;
    dyr::Thumbnail t = dyr::thumbnail(c.input, options);
    // Notes are not failures: they are said and the picture is still returned.
    for (const std::string& note : t.notes)
      say("dyrtool thumbnail: %s: %s\n", c.input.c_str(), note.c_str());
    out = std::move(t.image);
    return true;
  } catch (const dyr::Error& e) {
    // Only dyr::Error becomes a message, with out left untouched; another exception, such as
    // std::bad_alloc, goes on to the caller.
    error = e.what();
    return false;
  }
}

int run_thumbnail(const ThumbnailCommand& command) {
  ThumbnailCommand c = command;
  // Must come before the two are merged below. run_thumbnail_words sets positional only when
  // output is empty, so this catches a caller that fills both.
  if (!c.positional.empty() && !c.output.empty()) {
    say("dyrtool thumbnail: give the output once: -o %s or %s\n", c.output.c_str(),
        c.positional.c_str());
    return 2;
  }
  if (c.output.empty()) c.output = c.positional;
  if (c.output.empty()) {
    say("dyrtool thumbnail: -o OUT.png is required\nRun dyrtool thumbnail --help for the "
        "options.\n");
    return 2;
  }
  // Asked before decoding, so a refused output costs no work.
  if (const std::string refusal = refuse_output(c.output, {c.input}, c.force); !refusal.empty()) {
    say("dyrtool thumbnail: %s\n", refusal.c_str());
    return 2;
  }
  RgbImage image;
  std::string error;
  if (!make_thumbnail(c, image, error)) {
    say("dyrtool thumbnail: %s\n", error.c_str());
    return 2;
  }
  if (!dyr::write_png_rgb(c.output, image.rgb.data(), image.width, image.height, error)) {
    say("dyrtool thumbnail: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

int run_thumbnail_words(const ThumbnailCommand& command) {
  ThumbnailCommand c = command;
  // FILE OUT, as the thumbnailer entry gave it, or one FILE.
  if (c.words.size() == 1 || (c.words.size() == 2 && c.output.empty())) {
    // `A.DYR a.png` makes a.png the output, while `A.DYR B.DYR -o thumbs/` skips this branch and
    // has two inputs.
    c.input = c.words[0];
    if (c.words.size() == 2) c.positional = c.words[1];
    return run_thumbnail(c);
  }
  // Three words without -o end here: the last is not taken for the folder.
  if (c.output.empty()) {
    say("dyrtool thumbnail: -o OUT is required: a folder for several files\nRun dyrtool "
        "thumbnail --help for the options.\n");
    return 2;
  }
  // outputs[i] belongs to words[i]. A refusal returns before the folder is made.
  std::vector<std::string> outputs;
  if (const std::string refusal = outputs_in_folder(c.words, c.output, ".png", outputs);
      !refusal.empty()) {
    say("dyrtool thumbnail: %s\n", refusal.c_str());
    return 2;
  }
  std::error_code ec;
  // The error code is not looked at here; the is_directory test decides, so an existing folder
  // passes and a plain file of that name gives 1.
  std::filesystem::create_directories(c.output, ec);
  if (!std::filesystem::is_directory(c.output, ec)) {
    say("dyrtool thumbnail: %s: cannot be made a folder\n", c.output.c_str());
    return 1;
  }
  return run_each_said(c.words.size(), c.jobs ? c.jobs : default_jobs(), [&](size_t i) {
    // Jobs may run at the same time and share c by reference, so each changes a copy.
    ThumbnailCommand one = c;
    one.input = c.words[i];
    one.output = outputs[i];
    return run_thumbnail(one);
  });
}

CLI::App* add_thumbnail_command(CLI::App& app, ThumbnailCommand& c) {
  CLI::App* cmd = app.add_subcommand("thumbnail", "Write one picture of a DYR file as a small PNG");
  // One list takes both files and OUT, since which word is OUT depends on their count and on -o,
  // known only after parsing.
  cmd->add_option("FILE", c.words,
                  "the DYR files (at least one); after a single FILE,\n"
                  "OUT as -o gives it")
      ->required();
  cmd->add_option("-o,--output", c.output,
                  "the PNG file to write (required; or OUT after FILE);\n"
                  "for several files a folder, OUT/NAME.png each")
      ->option_text("OUT.png|OUT/");
  // The range starts at 1, which leaves 0 to mean that -j was not given.
  cmd->add_option("-j,--jobs", c.jobs,
                  "make N thumbnails at a time (default: one for each core);\n"
                  "the messages come in the order of the files")
      ->option_text("N")
      ->check(CLI::Range(1u, 1024u));
  cmd->add_flag("-y,--force", c.force, "replace an existing output file");
  cmd->add_option("-s,--size", c.size, "the longer side in pixels (1 to 4096; default 256)")
      ->option_text("SIZE")
      ->check(CLI::Range(1, dyr::THUMBNAIL_SIZE_MAX));
  cmd->add_option("-r,--record", c.record,
                  "show the screen after this record of the first pass\n"
                  "(numbered as dyrtool info lists them)")
      ->option_text("N")
      ->check(CLI::Range(1, 255));
  // Bound to timeout_seconds because make_thumbnail overwrites stall_limit_seconds with it.
  cmd->add_option("--timeout", c.timeout_seconds,
                  "give up on a pipe, FIFO or device that gives nothing\n"
                  "for SECONDS (default 10)")
      ->option_text("SECONDS")
      ->check(CLI::Range(1, 3600));
  cmd->footer(
      "Without --record the thumbnail shows the first picture with the text\n"
      "records that follow it. The picture is what the monitor shows (text\n"
      "screen included), cut to the picture area and any text beside it, and\n"
      "scaled to SIZE on its longer side.\n"
      "With several files OUT is a folder (an existing one, or a name ending in /,\n"
      "made when missing) and each thumbnail is OUT/NAME.png, NAME the file's name\n"
      "without its extension; two files of the same NAME are refused.\n"
      "Exit status: 0 written, 1 the PNG cannot be written, 2 a usage error or a\n"
      "file that cannot be read (with several files, the highest of theirs).\n"
      "\n"
      "Examples:\n"
      "  dyrtool thumbnail ANIM.DYR -o anim.png\n"
      "  dyrtool thumbnail -s 128 --record 10 ANIM.DYR -o anim.png\n"
      "  dyrtool thumbnail *.DYR -o thumbs/");
  // The subcommand belongs to app, so the pointer is good only while app lives.
  return cmd;
}

}  // namespace dyrtool
