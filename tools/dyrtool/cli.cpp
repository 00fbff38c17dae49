/*
 * Builds the CLI11 parser, reads the command line into plain structs and hands the chosen command
 * to the function that does its work. The add_ functions bind options to struct fields by
 * reference, so those structs are locals of run_cli that live through the parse. After the parse
 * run_cli sets the verbosity and the command's name, tests which subcommand was given and returns
 * that command's exit status. Export passes through run_export_arguments first, which parts files
 * from player options and starts one export for each file. A refused command line is reported in
 * the tool's own words with status 2.
 */
#include "dyrtool/cli.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dyrtool/commands.h"
#include "dyrtool/encode.h"
#include "dyrtool/export.h"
#include "dyrtool/info.h"
#include "dyrtool/parallel.h"
#include "dyrtool/progress.h"
#include "dyrtool/thumbnail.h"

namespace dyrtool {

namespace {

// Help lines name what an option takes in words of its own ("--scale N",
// "-o OUT (required)") and give defaults and ranges in the description, the
// way the rest of the tool's text reads, instead of the parser's type hints.
class HelpFormatter : public CLI::Formatter {
 public:
  // Gives only the option_text with a space before it, so --scale with the text N reads "--scale
  // N", and an option without a text, such as --json, shows its name alone. CLI11's own marks for
  // types, defaults and required options are lost by this override. That is why texts such as "OUT
  // (required)" spell them out, and why a description must be changed together with the check or
  // default it tells of.
  std::string make_option_opts(const CLI::Option* opt) const override {
    return opt->get_option_text().empty() ? std::string() : " " + opt->get_option_text();
  }
};

// --- info ---------------------------------------------------------------------

struct InfoArguments {
  std::vector<std::string> files;
  bool json = false;
  // The option's range starts at 1, so 0 can only mean that -j was not given; run_cli then takes
  // default_jobs().
  unsigned jobs = 0;  // 0: one a core
};

// Returns the subcommand so that run_cli can ask after the parse whether it was given. CLI11 keeps
// references to the fields of a, so a must stay where it is until the parse is over.
CLI::App* add_info(CLI::App& app, InfoArguments& a) {
  CLI::App* info =
      app.add_subcommand("info", "Show a file's header, every record and every problem found");
  // A vector takes as many words as there are, and required() refuses an empty list, so run_info
  // gets at least one file.
  info->add_option("FILE", a.files, "the DYR files (at least one)")->required();
  info->add_flag("--json", a.json, "print one JSON document (for each file) instead of text");
  info->add_option("-j,--jobs", a.jobs,
                   "read N files at a time (default: one for each core); the reports come in "
                   "the order of the files")
      ->option_text("N")
      ->check(CLI::Range(1u, 1024u));
  info->footer(
      "Each record is listed with its offset, delay and what it does; notes (such as\n"
      "a missing loop-back record) do not count as problems.\n"
      "Exit status: 0 the file is clean, 1 problems were found, 2 the file cannot be read\n"
      "(with several files, the highest of theirs).\n"
      "\n"
      "Examples:\n"
      "  dyrtool info ANIM.DYR\n"
      "  dyrtool info --json ANIM.DYR > anim.json");
  return info;
}

// --- export -------------------------------------------------------------------

// The export command as the command line gives it: the words and flags that
// become ExportCommand's fields once they are all read.
struct ExportArguments {
  ExportCommand command;
  // The starting words of area and aspect stand when the options are not given, so they are the
  // defaults that the help names.
  std::string area = "auto";
  std::string aspect = "square";
  bool no_text = false;
  // Two flags for one setting keep three cases apart: loop, one pass, and nothing said. They also
  // let run_export_arguments refuse both together.
  bool loop = false;
  bool no_loop = false;
  // The files and the player options, as they come.
  std::vector<std::string> words;
  unsigned jobs = 0;  // 0: one a core
};

// A word after the first file that is a player option rather than another
// file: a word that begins with / and has no other / and no dot in it
// (such as /S or /F2; the unknown ones are refused as the player's options).
bool player_option_word(const std::string& word) {
  // The search starts at index 1, past the leading slash. /S and /F2 pass; /tmp/a.DYR fails on its
  // second slash, /a.DYR on its dot and a lone / on its length. A path such as /anim passes too,
  // which is why the caller does not ask this about the first word.
  return word.size() >= 2 && word[0] == '/' && word.find_first_of("/.", 1) == std::string::npos;
}

// Files and player options share one positional list, as both are plain words to the parser;
// run_export_arguments parts them afterwards. Options that fit a field of ExportCommand are bound
// to it directly, while those that need translating land in the fields of a.
CLI::App* add_export(CLI::App& app, ExportArguments& a) {
  CLI::App* exp =
      app.add_subcommand("export", "Play a DYR file into an animated GIF, PNG frames or a video");
  exp->add_option("FILE", a.words,
                  "the DYR files (at least one), and the player's timing\n"
                  "options: /S (slow, delays x 3), /F (no waiting),\n"
                  "/F<n> (delays divided by n)")
      ->required();
  exp->add_option("-o,--output", a.command.output,
                  "where to write: OUT.gif, a folder (OUT/), a name with %d,\n"
                  "or OUT.mp4, .mkv, .webm (see below)")
      ->option_text("OUT (required)")
      ->required();
  exp->add_option("-j,--jobs", a.jobs,
                  "with several files, export N at a time (default: one\n"
                  "for each core); the messages come in the order of the files")
      ->option_text("N")
      ->check(CLI::Range(1u, 1024u));
  exp->add_flag("--loop", a.loop,
                "loop for ever, the loop-back record ending each pass\n"
                "(the default for a GIF of a file that has one)");
  exp->add_flag("--no-loop", a.no_loop, "play one pass only");
  // default_val also writes 1.0 into the bound field, so the field holds the default when the
  // option is absent.
  exp->add_option("--pause-hold", a.command.pause_hold_seconds,
                  "seconds a pause record holds its frame\n"
                  "(where the player waits for a key; default 1)")
      ->option_text("SECONDS")
      ->default_val(1.0);
  exp->add_flag("--no-text", a.no_text, "leave the text screen out");
  exp->add_flag("-y,--force", a.command.force,
                "replace an existing output file, or the frames and\n"
                "timing.txt of an earlier export in the folder");
  exp->add_flag("--lossless", a.command.lossless,
                "a video with full colour resolution (4:4:4 or RGB),\n"
                "which some browsers and phones cannot play");
  // There is no default_val here because the default depends on the kind of output: 1, or 2 for a
  // video. Without the option the field keeps the value ExportCommand starts it with.
  exp->add_option("--scale", a.command.scale,
                  "repeat every pixel N times across and down\n"
                  "(1 to 16; default 1, and 2 for a video)")
      ->option_text("N")
      ->check(CLI::Range(1, 16));
  exp->add_option("--aspect", a.aspect,
                  "square: a screen pixel each; 4:3: lines stretched\n"
                  "by 6/5, as the monitor shows them (default square)")
      ->option_text("square|4:3")
      ->check(CLI::IsMember({"square", "4:3"}));
  // IsMember lets through these exact words only, so run_export_arguments can compare strings
  // without an error case. A new word has to be added in both places.
  exp->add_option("--area", a.area,
                  "picture: the header's picture size; screen: all 640x400;\n"
                  "auto (the default): the picture, or the whole screen when\n"
                  "text records are drawn")
      ->option_text("auto|picture|screen")
      ->check(CLI::IsMember({"auto", "picture", "screen"}));
  exp->allow_extras(false);
  exp->footer(
      "The kind of output follows from OUT:\n"
      "  OUT.gif               an animated GIF with the file's timing\n"
      "  OUT/, or a folder     a folder of indexed PNG frames, frame_0001.png on,\n"
      "  that exists           and timing.txt with each frame's duration (a new\n"
      "                        folder is named with its / at the end)\n"
      "  frame%04d.png         PNG frames so named, timing.txt beside them\n"
      "  OUT.mp4, .mkv, .webm  a video, made through the ffmpeg command: H.264 (VP9\n"
      "                        for .webm) in 4:2:0 colour at scale 2, which plays\n"
      "                        everywhere; --lossless for full colour resolution\n"
      "Any other name is refused. An existing output file, or a folder that is not\n"
      "empty, is refused unless --force; a forced PNG export removes only the\n"
      "frames and timing.txt an earlier export left there. Every file is written\n"
      "beside its name and put in place once complete, so a failed export leaves\n"
      "what was there before.\n"
      "The player options change the timing as they change playback, unless the\n"
      "file's fixed-timing mark cancels them.\n"
      "Several files go into a folder only (an existing one, or a name ending in\n"
      "/): each file's frames into OUT/NAME/, NAME its name without its extension,\n"
      "as if exported alone with -o OUT/NAME/; two files of the same NAME are\n"
      "refused. A GIF, a %d name or a video takes one file.\n"
      "Exit status: 0 done, 1 the output could not be made, 2 the command line,\n"
      "the output name or the input file was refused (with several files, the\n"
      "highest of theirs).\n"
      "\n"
      "Examples:\n"
      "  dyrtool export ANIM.DYR -o anim.gif\n"
      "  dyrtool export ANIM.DYR /S -o frames/ --no-text\n"
      "  dyrtool export ANIM.DYR -o anim.mp4 --scale 2 --aspect 4:3\n"
      "  dyrtool export *.DYR -o frames/ -j 4");
  return exp;
}

// Turns the parsed words and flags into an ExportCommand and runs it for one file or for each of
// several. It relies on a successful parse: a.words is not empty, and area and aspect hold
// accepted words. Player options are appended to a.command, so a second call with the same a would
// add them twice.
int run_export_arguments(ExportArguments& a) {
  ExportCommand& ex = a.command;
  if (a.loop && a.no_loop) {
    say("dyrtool export: --loop and --no-loop cannot both be given\n");
    return 2;
  }
  // With neither flag ex.loop stays as ExportCommand starts it. Folding the two lines into one
  // assignment would make "nothing said" the same as --no-loop and lose the default that depends
  // on the file.
  if (a.loop) ex.loop = true;
  if (a.no_loop) ex.loop = false;
  ex.text = !a.no_text;
  ex.four_three = a.aspect == "4:3";
  // The parser accepts only three words, so what is neither picture nor screen is auto.
  ex.area = a.area == "picture"  ? Area::picture
            : a.area == "screen" ? Area::screen
                                 : Area::automatic;
  std::vector<std::string> files;
  for (const std::string& word : a.words) {
    // The first word counts as a file whatever its shape, so files never ends up empty. ANIM.DYR
    // /S B.DYR gives the files ANIM.DYR and B.DYR and the player option /S, which then holds for
    // both files, wherever it stood after the first.
    if (!files.empty() && player_option_word(word)) {
      ex.player_options.push_back(word);
    } else {
      files.push_back(word);
    }
  }
  // A single file keeps the output name as given, since a GIF, a %d name or a video is possible
  // only in this case.
  if (files.size() == 1) {
    ex.input = files[0];
    return run_export(ex);
  }
  // Several files: the command's own refusals once, before any file is read.
  TimingOptions timing;
  std::string error;
  // timing is filled only to learn whether the words can be parsed; each export below gets the
  // words themselves in its copy of ex. Checking them here gives one message for a bad option
  // instead of one for each file.
  if (!parse_player_options(ex.player_options, timing, error)) {
    say("dyrtool export: %s\n", error.c_str());
    return 2;
  }
  if (!names_a_folder(ex.output)) {
    say("dyrtool export: %s: several files export into a folder (a name ending in /, or one "
        "that exists), each file's frames into FOLDER/NAME/; a GIF, a %%d name or a video "
        "takes one file\n",
        ex.output.c_str());
    return 2;
  }
  std::vector<std::string> outputs;
  // An empty string means success, with outputs holding a name for each file at the same index.
  // For A.DYR and B.DYR with -o frames/ the names are frames/A/ and frames/B/. The exports below
  // index outputs by file, so they must not start after a refusal.
  if (const std::string refusal = outputs_in_folder(files, ex.output, "/", outputs);
      !refusal.empty()) {
    say("dyrtool export: %s\n", refusal.c_str());
    return 2;
  }
  // Each export works on its own copy of ex, because several may run at once and each sets its own
  // input and output. The captures are references, so ex, files and outputs must stay unchanged
  // until run_each_said returns.
  return run_each_said(files.size(), a.jobs ? a.jobs : default_jobs(), [&](size_t i) {
    ExportCommand one = ex;
    one.input = files[i];
    one.output = outputs[i];
    return run_export(one);
  });
}

// --- encode -------------------------------------------------------------------

// --loop (the default, accepted to say so) and --no-loop.
struct LoopFlags {
  // This flag is read only to refuse it beside --no-loop; the command's setting is taken from
  // no_loop alone.
  bool loop = false;
  bool no_loop = false;
};

// The two loop flags go into a struct of their own because EncodeCommand has one loop field, which
// run_cli sets once it has seen that the flags agree.
CLI::App* add_encode(CLI::App& app, EncodeCommand& command, LoopFlags& loop) {
  CLI::App* enc =
      app.add_subcommand("encode", "Make a DYR file from PNG frames, one animated GIF or a video");
  enc->add_option("FRAMES", command.inputs,
                  "PNG files in the order they are shown, one GIF, or\n"
                  "one video file (any container of one file that ffmpeg\n"
                  "decodes; never a playlist or list of files) (required)")
      ->required();
  enc->add_option("-o,--output", command.output,
                  "the DYR file to write; its name ends in .DYR (any\n"
                  "case), which is added to a name without an extension")
      ->option_text("OUT.DYR (required)")
      ->required();
  enc->add_option("--delay", command.delay_ticks,
                  "how long each PNG frame is shown, in ticks of 10 ms\n"
                  "(a GIF keeps its own delays; default 10)")
      ->option_text("TICKS")
      ->default_val(10)
      ->check(CLI::Range(0, 65535));
  enc->add_flag("--loop", loop.loop,
                "end with the loop-back record, which turns the last\n"
                "frame back into the first, so that the player's /R\n"
                "repeats the animation (the default)");
  enc->add_flag("--no-loop", loop.no_loop, "leave the loop-back record out: one pass only");
  enc->add_flag("--fixed-timing", command.fixed_timing,
                "write the fixed-timing mark: the player's /S, /F\n"
                "and /P then have no effect");
  enc->add_flag("-y,--force", command.force, "replace an existing output file");
  enc->add_flag("--dither", command.dither,
                "dither when colours are reduced to 16: smoother\n"
                "gradients, but larger delta records");
  enc->add_option("--fps", command.fps, "a video's frames a second (default 10; at most 100)")
      ->option_text("RATE");
  enc->add_option("--start", command.start_seconds, "where in a video to begin, in seconds")
      ->option_text("SECONDS");
  enc->add_option("--duration", command.duration_seconds, "how many seconds of a video to take")
      ->option_text("SECONDS");
  enc->add_option("--preview", command.preview,
                  "also write the GIF of what the DYR file shows,\n"
                  "played through the player's decoders")
      ->option_text("OUT.gif");
  enc->add_option("--text", command.text_words,
                  "add a text record after frame I, at the message\n"
                  "position below the picture (UTF-8), as edit does;\n"
                  "may be given more than once")
      ->option_text("I:WORDS");
  // ExistingFile is checked during the parse, so a missing file is refused with status 2 before
  // any encoding begins.
  enc->add_option("--text-file", command.text_file,
                  "a file of text and pause records to add\n"
                  "(see docs/text-records.md)")
      ->option_text("FILE")
      ->check(CLI::ExistingFile);
  enc->footer(
      "Frames are at most 640x400 and all the same size. Frames of 16 colours or\n"
      "fewer (at 4-bit levels) keep them exactly; otherwise libimagequant picks 16\n"
      "for all frames together. The first frame becomes the full picture, each later\n"
      "one the smallest delta record, and a frame equal to the one before only\n"
      "lengthens its delay. One pass holds at most 255 records.\n"
      "A video goes through the ffmpeg command as a pipe of raw frames (no temporary\n"
      "files), --fps frames a second from --start for --duration seconds, scaled to\n"
      "fit 640x400 with its aspect kept. Its length and rate are checked against the\n"
      "255 records before any frame is decoded.\n"
      "The file is written beside its name and put in place once complete; an\n"
      "existing file is replaced only with --force.\n"
      "Exit status: 0 done, 1 the file could not be made, 2 the command line or\n"
      "the output name was refused.\n"
      "\n"
      "Examples:\n"
      "  dyrtool encode f1.png f2.png f3.png -o ANIM.DYR --delay 20\n"
      "  dyrtool encode anim.gif -o ANIM.DYR --no-loop\n"
      "  dyrtool encode frame*.png -o ANIM.DYR --text '1:Hello' --text-file captions.txt\n"
      "  dyrtool encode clip.mp4 -o CLIP.DYR --fps 10 --start 5 --duration 12 --preview clip.gif");
  return enc;
}

// The names of the subcommands, for the messages about a missing or unknown one.
std::string command_list(CLI::App& app, const char* last_joint) {
  std::vector<std::string> names;
  // The empty filter selects every registered subcommand, in the order they were added. Without an
  // argument the same function returns only those found on the command line, as report_parse_error
  // needs.
  for (const CLI::App* sub : app.get_subcommands({})) names.push_back(sub->get_name());
  std::string list;
  for (size_t i = 0; i < names.size(); ++i) {
    // last_joint stands before the last name and a comma before the others: three names a, b and c
    // with " or " give "a, b or c", and two give "a or b".
    if (i > 0) list += i + 1 == names.size() ? last_joint : ", ";
    list += names[i];
  }
  return list;
}

// A command line the parser refused, said as the tool's own messages are:
// "dyrtool SUBCOMMAND: what was wrong", then where the options are listed.
int report_parse_error(CLI::App& app, const CLI::ParseError& e) {
  std::string who = "dyrtool";
  // Only subcommands the parser had reached are named. An error in export's options therefore
  // begins "dyrtool export:" and points to dyrtool export --help, while one met before any command
  // names dyrtool alone.
  for (const CLI::App* sub : app.get_subcommands()) who += " " + sub->get_name();
  say("%s: %s\n", who.c_str(), e.what());
  say("Run %s --help for the options.\n", who.c_str());
  // CLI11 has a different exit code for each kind of error; all become 2 here, the status the help
  // texts give for a refused command line.
  return 2;
}

}  // namespace

// Returns the exit status for the process. The order matters: settings of the app, then the
// subcommands, then the check of the first word, which needs their names, then the parse and last
// the choice of what to run.
int run_cli(int argc, char** argv) {
  CLI::App app{"dyrtool: inspect, export and make DYR animations (640x400, 16 colours)", "dyrtool"};
  // A subcommand copies the formatter and the fallthrough setting from its parent when it is
  // created. Both must be set before the add_ and register_ calls below, or the subcommands would
  // miss them.
  app.formatter(std::make_shared<HelpFormatter>());
  // Exactly one command has to be given, which the end of this function relies on.
  app.require_subcommand(1);
  app.set_version_flag("--version", "dyrtool 0.1.0");
  // -q and -v belong to the tool and may stand after the command's name too.
  app.fallthrough();
  bool quiet_flag = false, verbose_flag = false;
  CLI::Option* quiet_option =
      app.add_flag("-q,--quiet", quiet_flag, "only errors: no progress, notes or summaries");
  // excludes() works both ways, so -q and -v together are refused in either order and the choice
  // of verbosity below never meets both.
  app.add_flag("-v,--verbose", verbose_flag, "details of the work on standard error")
      ->excludes(quiet_option);
  InfoArguments info_arguments;
  const CLI::App* info = add_info(app, info_arguments);
  ExportArguments export_arguments;
  const CLI::App* exp = add_export(app, export_arguments);
  EncodeCommand encode_command;
  LoopFlags encode_loop;
  add_encode(app, encode_command, encode_loop);
  ThumbnailCommand thumbnail_command;
  const CLI::App* thumb = add_thumbnail_command(app, thumbnail_command);
  // These commands keep their arguments to themselves: each Registered holds the subcommand and
  // the function that runs it, and has to live until the choice of command below.
  const Registered repair = register_repair(app);
  const Registered edit = register_edit(app);
  const Registered join = register_join(app);
  const Registered sheet = register_sheet(app);
  app.footer(
      "Examples:\n"
      "  dyrtool info ANIM.DYR                      list the records and any problems\n"
      "  dyrtool export ANIM.DYR -o anim.gif        play it into an animated GIF\n"
      "  dyrtool encode f*.png -o ANIM.DYR          make a looping file of PNG frames\n"
      "  dyrtool thumbnail ANIM.DYR -o anim.png     its first picture as a small PNG\n"
      "  dyrtool repair BAD.DYR -o GOOD.DYR         mend a cut or damaged file\n"
      "  dyrtool sheet ANIM.DYR -o sheet.png        every frame at a glance\n"
      "\n"
      "Run dyrtool COMMAND --help for the options of one command.");

  // No command, or a first word that names none: say which there are.
  if (argc < 2) {
    say("dyrtool: a command is needed: %s (see dyrtool --help)\n",
        command_list(app, " or ").c_str());
    return 2;
  }
  // A first word with a dash is left to the parser, since --help, --version or -q may come before
  // the command. Any other word must be a command's name, so "dyrtool play A.DYR" stops here with
  // the list of commands.
  if (argv[1][0] != '-') {
    bool known = false;
    for (const CLI::App* sub : app.get_subcommands({})) known = known || sub->get_name() == argv[1];
    if (!known) {
      say("dyrtool: %s is not a command; the commands are %s (see dyrtool --help)\n", argv[1],
          command_list(app, " and ").c_str());
      return 2;
    }
  }

  try {
    // Requests for help and for the version arrive as exceptions derived from ParseError, so their
    // handlers must stand before the general one. exit() prints the text and returns 0; after a
    // command's name the help is that command's own.
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // An exception with exit code 0 is not a refusal either, so CLI11 ends it in its own way
    // instead of it being reported as an error.
    if (e.get_exit_code() == 0) return app.exit(e);
    return report_parse_error(app, e);
  }

  set_verbosity(quiet_flag     ? Verbosity::quiet
                : verbose_flag ? Verbosity::verbose
                               : Verbosity::normal);
  for (const CLI::App* sub : app.get_subcommands()) set_command_name("dyrtool " + sub->get_name());
  // Each run() reads arguments that the parse has stored in its own struct, so it must not be
  // called before this point.
  for (const Registered* r : {&repair, &edit, &join, &sheet})
    if (r->app->parsed()) return r->run();
  if (info->parsed())
    return run_info(info_arguments.files, info_arguments.json,
                    info_arguments.jobs ? info_arguments.jobs : default_jobs());
  if (exp->parsed()) return run_export_arguments(export_arguments);
  if (thumb->parsed()) return run_thumbnail_words(thumbnail_command);
  // Only encode is left here, since one command is required and the others have returned. A new
  // command needs its own test above, or it would run as encode.
  if (encode_loop.loop && encode_loop.no_loop) {
    say("dyrtool encode: --loop and --no-loop cannot both be given\n");
    return 2;
  }
  // --loop and no flag at all both give true; only --no-loop gives false.
  encode_command.loop = !encode_loop.no_loop;
  return run_encode(encode_command);
}

}  // namespace dyrtool
