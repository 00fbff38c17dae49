/*
 * Registers the repair, edit, join and sheet subcommands and gives each a function that runs it
 * after the parse. The register_ functions return before the command line is read, so the values
 * their options write to live in shared structs that the returned function also holds. The caller
 * therefore keeps each Registered through the parse and calls its function only when the
 * subcommand was given. What the parser cannot store directly, such as lists in one word or
 * inverted flags, is converted inside that function.
 */
#include "dyrtool/commands.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "dyrtool/edit.h"
#include "dyrtool/join.h"
#include "dyrtool/parallel.h"
#include "dyrtool/progress.h"
#include "dyrtool/repair.h"
#include "dyrtool/sheet.h"

namespace dyrtool {

namespace {

// The output file every command that writes one has, and --force to replace
// an existing one.
void add_output(CLI::App* sub, std::string& output, const char* help, const char* placeholder,
                bool& force) {
  // output and force are bound by reference and written during the parse, so callers pass fields
  // of a struct that outlives the registration. The placeholder carries the word "(required)"
  // itself, because the tool's help prints it as it stands.
  sub->add_option("-o,--output", output, help)->option_text(placeholder)->required();
  sub->add_flag("-y,--force", force, "replace an existing output file");
}

}  // namespace

// Every option maps straight to a field of RepairCommand, so the returned function has nothing to
// convert. Its copy of c keeps the struct alive for the options bound to it.
Registered register_repair(CLI::App& app) {
  auto c = std::make_shared<RepairCommand>();
  CLI::App* sub = app.add_subcommand("repair",
                                     "Mend a damaged file: cut it at its last whole "
                                     "record, set its frame count, add a loop-back");
  sub->add_option("FILE", c->input, "the damaged DYR file (required)")->required();
  add_output(sub, c->output, "the mended file to write", "OUT.DYR (required)", c->force);
  sub->add_flag("--loop", c->loop,
                "add a loop-back record that restores the first picture\n"
                "(computed from the decoded frames), so that /R loops cleanly");
  sub->add_flag("--fix-size", c->fix_size,
                "set the header's picture size from the first picture\n"
                "when they disagree (without it, the difference is reported)");
  sub->footer(
      "A stream that ends inside a record is cut at the last whole record; a frame\n"
      "count that disagrees with the records present is set to them. Every other\n"
      "byte stays as it was. What is changed is listed record by record; a file\n"
      "with nothing wrong is left alone (\"nothing to repair\", no output written).\n"
      "Exit status: 0 repaired or nothing to repair, 1 it cannot be repaired or\n"
      "written, 2 a usage error or a file that is no DYR file.\n"
      "\n"
      "Examples:\n"
      "  dyrtool repair BROKEN.DYR -o FIXED.DYR\n"
      "  dyrtool repair ANIM.DYR -o LOOPING.DYR --loop");
  return {sub, [c] { return run_repair(*c); }};
}

Registered register_edit(CLI::App& app) {
  auto c = std::make_shared<EditCommand>();
  // Holds what needs a second step before it fits EditCommand: lists written in one word, and
  // values for which "not given" has to differ from every value that can be given. It is shared
  // for the same reason as c.
  struct Words {
    uint32_t delay = 0;
    std::string delays, cut;
    std::vector<std::string> texts;
    double speed = 0;
    bool mark = false, no_mark = false;
  };
  auto w = std::make_shared<Words>();
  CLI::App* sub =
      app.add_subcommand("edit", "Retime, trim, caption or recolour a file into a new one");
  sub->add_option("FILE", c->input, "the DYR file (required)")->required();
  add_output(sub, c->output, "the edited file to write", "OUT.DYR (required)", c->force);
  // The option is kept for its count(): --delay 0 is a valid request, and w->delay is also 0 when
  // nothing was given, so the value alone cannot tell the two apart.
  CLI::Option* delay =
      sub->add_option("--delay", w->delay, "every record's delay, in ticks of 10 ms")
          ->option_text("TICKS")
          ->check(CLI::Range(0, 65535));
  CLI::Option* delays =
      sub->add_option("--delays", w->delays, "the delays of single records: 2:10,5:30")
          ->option_text("RECORD:TICKS,...");
  // PositiveNumber refuses 0 and negative values during the parse, so run_edit never gets a zero
  // divisor from here.
  CLI::Option* speed = sub->add_option("--speed", w->speed,
                                       "every delay divided by F and rounded, at least 1 tick\n"
                                       "where it was at least 1 (2: twice as fast)")
                           ->option_text("F")
                           ->check(CLI::PositiveNumber);
  CLI::Option* cut = sub->add_option("--cut", w->cut,
                                     "keep records A to B (A.. or ..B); the picture at A\n"
                                     "becomes the new first picture")
                         ->option_text("A..B");
  CLI::Option* text = sub->add_option("--text", w->texts,
                                      "add a text record after record I, at the message\n"
                                      "position below the picture (UTF-8, at most 80 bytes\n"
                                      "in Shift-JIS); may be given more than once")
                          ->option_text("I:WORDS");
  sub->add_flag("--drop-text", c->drop_text,
                "remove every text record (its delay goes to the record before)");
  // The path is checked for existence while parsing, so a missing palette file is refused before
  // the input is opened.
  sub->add_option("--palette", c->palette_file,
                  "the first picture's palette: 16 lines of \"R G B\" levels\n"
                  "0 to 15, or another DYR file's")
      ->option_text("FILE")
      ->check(CLI::ExistingFile);
  CLI::Option* mark = sub->add_flag("--mark", w->mark,
                                    "write the fixed-timing mark (the player's /S, /F, /P\n"
                                    "then have no effect)");
  CLI::Option* no_mark = sub->add_flag("--no-mark", w->no_mark, "remove the fixed-timing mark");
  // Naming the exclusion once is enough, as CLI11 applies it in both directions. The function
  // below thus sees at most one of the two flags.
  mark->excludes(no_mark);
  sub->footer(
      "Record numbers are the input's, as dyrtool info lists them. The edits are\n"
      "made in this order: --cut, --drop-text, --text, --delay, --delays, --speed,\n"
      "--palette, --mark. A file that loops keeps a loop-back record that goes back\n"
      "to its (new) first picture.\n"
      "\n"
      "Examples:\n"
      "  dyrtool edit ANIM.DYR -o FAST.DYR --speed 2\n"
      "  dyrtool edit ANIM.DYR -o PART.DYR --cut 10..40\n"
      "  dyrtool edit ANIM.DYR -o SAID.DYR --text '3:Hello, こんにちは'");
  // The captures copy the two shared pointers and the option pointers. The options belong to the
  // app, so this function can be called only while the app exists.
  return {sub, [=] {
            std::string error;
            if (delay->count()) c->delay = w->delay;
            if (speed->count()) c->speed = w->speed;
            // The mark has three states: write it, remove it, or leave the file as it is. The last
            // is the case where neither line assigns anything.
            if (mark->count()) c->mark = true;
            if (no_mark->count()) c->mark = false;
            bool ok = true;
            // From here each step runs only while ok holds, so error keeps the message of the
            // first word that could not be read and later steps do not overwrite it.
            if (delays->count()) ok = parse_delays(w->delays, c->delays, error);
            if (ok && cut->count()) {
              std::pair<uint32_t, uint32_t> range;
              ok = parse_cut(w->cut, range, error);
              // The range is stored even when parsing failed; that does no harm, because ok is
              // then false and run_edit is not reached.
              c->cut = range;
            }
            // Texts are added in the order they were given. The loop stops after the first that
            // fails, whose entry is stored but never used.
            for (size_t i = 0; ok && text->count() && i < w->texts.size(); ++i) {
              TextInsert t;
              ok = parse_text_insert(w->texts[i], t, error);
              c->texts.push_back(t);
            }
            if (!ok) {
              say("dyrtool edit: %s\n", error.c_str());
              // The same status as for a command line the parser itself refuses, since these words
              // are part of it too.
              return 2;
            }
            return run_edit(*c);
          }};
}

Registered register_join(CLI::App& app) {
  auto c = std::make_shared<JoinCommand>();
  CLI::App* sub = app.add_subcommand("join", "Append one file's frames to another's");
  // Positionals are filled in the order they are added, so these two lines decide which file plays
  // first.
  sub->add_option("FIRST", c->first, "the DYR file that plays first (required)")->required();
  sub->add_option("SECOND", c->second, "the DYR file whose frames follow (required)")->required();
  add_output(sub, c->output, "the joined file to write", "OUT.DYR (required)", c->force);
  sub->footer(
      "SECOND's first picture becomes a delta record from FIRST's last picture (with\n"
      "its palette when that differs); its later records follow as they are. The\n"
      "picture size holds both; the result loops back to FIRST's first picture when\n"
      "either file has a loop-back record. Together at most 255 records.\n"
      "\n"
      "Example:\n"
      "  dyrtool join PART1.DYR PART2.DYR -o WHOLE.DYR");
  return {sub, [c] { return run_join(*c); }};
}

// The file list and the number of jobs are kept beside SheetCommand and handed to run_sheets as
// arguments of their own, since one set of options serves all the sheets.
Registered register_sheet(CLI::App& app) {
  auto c = std::make_shared<SheetCommand>();
  CLI::App* sub = app.add_subcommand("sheet",
                                     "A contact sheet: the frames of a file in a grid, "
                                     "each with its record number and time");
  auto files = std::make_shared<std::vector<std::string>>();
  // 0 stands for "not given", as the option's range starts at 1; the number is then taken from
  // default_jobs() when the command runs.
  auto jobs = std::make_shared<unsigned>(0);
  sub->add_option("FILE", *files, "the DYR files (at least one)")->required();
  add_output(sub, c->output,
             "the PNG picture to write; for several files a folder,\n"
             "OUT/NAME.png each",
             "SHEET.png|OUT/ (required)", c->force);
  sub->add_option("-j,--jobs", *jobs,
                  "make N sheets at a time (default: one for each core);\n"
                  "the messages come in the order of the files")
      ->option_text("N")
      ->check(CLI::Range(1u, 1024u));
  CLI::Option* every = sub->add_option("--every", c->every, "every Nth record (default 1: all)")
                           ->option_text("N")
                           ->check(CLI::Range(1, 255));
  // Both options choose which records get a cell, so giving --every and --frames together is
  // refused by the parser.
  sub->add_option("--frames", c->frames, "COUNT frames spread evenly over the file")
      ->option_text("COUNT")
      ->check(CLI::Range(1, 255))
      ->excludes(every);
  sub->add_option("--width", c->width, "the sheet's greatest width in pixels (default 1280)")
      ->option_text("PIXELS")
      ->check(CLI::Range(16, 16384));
  sub->add_option("--columns", c->columns, "cells in a row (default 4)")
      ->option_text("N")
      ->check(CLI::Range(1, 64));
  // Even this single flag is shared: a local bool would be gone by the time the parse writes to
  // it.
  auto no_text = std::make_shared<bool>(false);
  sub->add_flag("--no-text", *no_text, "leave the text screen out");
  sub->footer(
      "Each cell is the picture the player shows after that record (the picture\n"
      "area, or the whole screen when text records are drawn), made smaller when\n"
      "the columns do not fit --width, with the record number and the time it\n"
      "starts at under it.\n"
      "With several files OUT is a folder (an existing one, or a name ending in /,\n"
      "made when missing) and each sheet is OUT/NAME.png, NAME the file's name\n"
      "without its extension; two files of the same NAME are refused. The exit\n"
      "status is then the highest of the files'.\n"
      "\n"
      "Examples:\n"
      "  dyrtool sheet ANIM.DYR -o sheet.png\n"
      "  dyrtool sheet ANIM.DYR -o sheet.png --frames 12 --width 1920 --columns 6\n"
      "  dyrtool sheet *.DYR -o sheets/ -j 4");
  // The flag is turned round here and not at registration, where it would still be false whatever
  // the user gave. With --no-text, c->text becomes false; otherwise it is true.
  return {sub, [c, no_text, files, jobs] {
            c->text = !*no_text;
            return run_sheets(*c, *files, *jobs ? *jobs : default_jobs());
          }};
}

}  // namespace dyrtool
