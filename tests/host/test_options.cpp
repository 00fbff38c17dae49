// dyrload's host options: taken out of the command line wherever they stand,
// leaving the DOS-style arguments in their order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/options.h"

namespace {

// Checks how the command line is split into host options and the arguments left for the DOS side,
// and which message a bad option gives. The tests build an argument list, run it through one
// helper that adds the program name, and look at the result, the options and the error text
// together. Further tests take parsed options on to the questions of which ones have no use for a
// given display and whether a terminal was asked for. The help text is checked separately, without
// parsing.
struct Parsed {
  bool ok = false;
  host::HostOptions options;
  std::string error;
};

Parsed parse(std::vector<std::string> args) {
  // The name goes in before any pointer is taken, because inserting moves the strings and would
  // leave earlier pointers stale.
  args.insert(args.begin(), "dyrload");
  std::vector<char*> argv;
  // The pointers lead into the strings of args, which is passed by value and so lives until the
  // parser has returned.
  for (std::string& a : args) argv.push_back(a.data());
  Parsed p;
  p.ok = host::parse_host_options(static_cast<int>(argv.size()), argv.data(), p.options, p.error);
  return p;
}

TEST(HostOptions, DefaultsAreTheMachineOfAUser) {
  const Parsed p = parse({"anim"});
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.options.display, host::DisplayChoice::automatic);
  EXPECT_EQ(p.options.machine.kind, pc98::MachineKind::standard);
  EXPECT_EQ(p.options.machine.clock, pc98::ClockKind::real);
  EXPECT_EQ(p.options.machine.ems_pages, 256);
  EXPECT_EQ(p.options.machine.far_memory_bytes, pc98::DEFAULT_FAR_MEMORY);
  EXPECT_EQ(p.options.scale, 2);
  // Without the option the console mode has no value, which keeps "not given" apart from a mode
  // the user chose.
  EXPECT_FALSE(p.options.console.has_value());
}

TEST(HostOptions, AreRemovedWhereverTheyStand) {
  // Host options stand before, between and after the DOS-style ones. The bare "--" ends them: it
  // is dropped itself, and what follows is passed on although it looks like a host option.
  const Parsed p =
      parse({"--clock=virtual", "anim", "/R", "--display=none", "/x40", "--", "--not-mine"});
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(p.options.machine.clock, pc98::ClockKind::virtual_);
  EXPECT_EQ(p.options.display, host::DisplayChoice::none);
  // The program name stays first, so the list keeps the shape of an ordinary argv.
  const std::vector<std::string> expected = {"dyrload", "anim", "/R", "/x40", "--not-mine"};
  EXPECT_EQ(p.options.dos_arguments, expected);
}

TEST(HostOptions, ValuesAreRead) {
  const Parsed p =
      parse({"--machine=hires", "--far-memory=120000", "--ems-pages=0", "--console=terminal",
             "--dump-state=s.bin", "--dump-screen=s.png", "--trace=t.txt", "--scale=3",
             "--aspect=4:3", "--fullscreen", "--keys=100:q,200:esc"});
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(p.options.machine.kind, pc98::MachineKind::hires);
  EXPECT_EQ(p.options.machine.far_memory_bytes, 120000u);
  EXPECT_EQ(p.options.machine.ems_pages, 0);
  EXPECT_EQ(p.options.console, dos::ConsoleMode::terminal);
  EXPECT_EQ(p.options.dump_state, "s.bin");
  EXPECT_EQ(p.options.dump_screen, "s.png");
  EXPECT_EQ(p.options.trace, "t.txt");
  EXPECT_EQ(p.options.scale, 3);
  EXPECT_EQ(p.options.aspect, host::Aspect::four_three);
  EXPECT_TRUE(p.options.fullscreen);
  // The list is split at the comma, and the size is asserted first because the next line indexes
  // the second item. There the name "esc" must have become the byte 0x1B.
  ASSERT_EQ(p.options.keys.size(), 2u);
  EXPECT_EQ(p.options.keys[1].key, 0x1B);
}

// A value may follow its option as the next argument, as in dyrtool.
TEST(HostOptions, ValueMayBeTheNextArgument) {
  // The values "3", "none" and "t.txt" must go away with their options, while "anim" and "/R"
  // between them stay.
  const Parsed p = parse({"--scale", "3", "anim", "--display", "none", "/R", "--trace", "t.txt"});
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(p.options.scale, 3);
  EXPECT_EQ(p.options.display, host::DisplayChoice::none);
  EXPECT_EQ(p.options.trace, "t.txt");
  const std::vector<std::string> expected = {"dyrload", "anim", "/R"};
  EXPECT_EQ(p.options.dos_arguments, expected);
  // A flag takes nothing from the next argument; a value cannot be missing.
  const Parsed f = parse({"--fullscreen", "anim"});
  ASSERT_TRUE(f.ok) << f.error;
  // The two are the program name and "anim". If the flag had taken "anim" as its value, only one
  // would be left.
  EXPECT_EQ(f.options.dos_arguments.size(), 2u);
  // The option is last, so there is no next argument to take.
  const Parsed m = parse({"anim", "--scale"});
  EXPECT_FALSE(m.ok);
  EXPECT_NE(m.error.find("--scale needs a value"), std::string::npos) << m.error;
}

// What has no use where the picture is shown, in the order given, and
// whether a terminal option asks for the terminal.
TEST(HostOptions, OptionsOfNoUseWhereThePictureIsShown) {
  using host::Shown;
  // "--scale" is given twice, in both spellings, but must be listed once, at the place where it
  // first stood.
  const Parsed p = parse({"--terminal-size=80x25", "--scale=3", "--aspect=4:3", "--fullscreen",
                          "--scale", "2", "--terminal-format=sixel", "anim"});
  ASSERT_TRUE(p.ok) << p.error;
  // "--aspect" is missing from the window and the terminal lists because it has a use in both; it
  // is reported only when the picture is shown nowhere.
  const struct {
    Shown shown;
    std::vector<std::string> unused;
  } cases[] = {
      {Shown::window, {"--terminal-size", "--terminal-format"}},
      {Shown::terminal, {"--scale", "--fullscreen"}},
      {Shown::nowhere,
       {"--terminal-size", "--scale", "--aspect", "--fullscreen", "--terminal-format"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(host::options_of_no_use(p.options, c.shown), c.unused) << static_cast<int>(c.shown);
  EXPECT_TRUE(host::terminal_options_given(p.options));
  // An option for the window alone must not count as asking for the terminal.
  EXPECT_FALSE(host::terminal_options_given(parse({"--scale=3", "anim"}).options));
  // "--display" is what chooses where the picture goes, so it is not reported as useless even when
  // nothing is shown.
  EXPECT_TRUE(
      host::options_of_no_use(parse({"--display=none", "anim"}).options, Shown::nowhere).empty());
}

TEST(HostOptions, TerminalValuesAreRead) {
  const Parsed p = parse({"--display=terminal", "--terminal-format=sixel", "--terminal-size=200x60",
                          "--quiet", "anim"});
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(p.options.display, host::DisplayChoice::terminal);
  EXPECT_EQ(p.options.terminal_format, host::TerminalFormat::sixel);
  // The numbers keep the order in which they are typed, 200 and then 60.
  EXPECT_EQ(p.options.terminal_size, (host::CellSize{200, 60}));
  EXPECT_TRUE(p.options.quiet);
  // A second parse without these options shows that the values above came from the command line. A
  // size that was not given has no value, rather than a size of zero.
  const Parsed d = parse({"anim"});
  EXPECT_EQ(d.options.terminal_format, host::TerminalFormat::automatic);
  EXPECT_FALSE(d.options.terminal_size.has_value());
  EXPECT_FALSE(d.options.quiet);
}

// Each bad option is refused, and the message names it.
TEST(HostOptions, UsageErrorsNameTheOption) {
  // The bare "--display" is followed by "anim", which it takes as its value, and that is no known
  // display. "--help=yes" and "--quiet=1" give a value to a flag, and "--trace=" gives an empty
  // one. "0x25" is zero by 25 and not a hexadecimal number, and "80x25x2" has text left over after
  // a valid size.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"--bogus", "--bogus"},
      {"--display=tv", "--display"},
      {"--display", "--display"},
      {"--machine=pc88", "--machine"},
      {"--clock=fast", "--clock"},
      {"--far-memory=600000", "--far-memory"},  // more than conventional memory holds
      {"--far-memory=12k", "--far-memory"},
      {"--ems-pages=-1", "--ems-pages"},
      {"--ems-pages=99999", "--ems-pages"},
      {"--scale=0", "--scale"},
      {"--aspect=16:9", "--aspect"},
      {"--console=html", "--console"},
      {"--help=yes", "--help"},
      {"--trace=", "--trace"},
      {"--keys=q", "--keys"},
      {"--terminal-format=ascii", "--terminal-format"},
      {"--terminal-size=80", "--terminal-size"},
      {"--terminal-size=0x25", "--terminal-size"},
      {"--terminal-size=80x25x2", "--terminal-size"},
      {"--terminal-size=x25", "--terminal-size"},
      {"--terminal-size=99999x25", "--terminal-size"},
      {"--quiet=1", "--quiet"},
  };
  for (const auto& [arg, named] : cases) {
    // "anim" follows the bad option, so a refusal cannot come from a missing program argument.
    const Parsed p = parse({arg, "anim"});
    EXPECT_FALSE(p.ok) << arg;
    // Only the option's name is looked for, so the rest of the wording may change freely.
    EXPECT_NE(p.error.find(named), std::string::npos) << arg << ": " << p.error;
  }
}

TEST(HostOptions, HelpListsBothKindsOfOption) {
  const std::string help = host::help_text();
  // The items with a slash are the DOS-style switches, those with two dashes the host's own. A new
  // option has to be added here by hand, since the list is not taken from the parser.
  for (const char* item : {"/P",
                           "/S",
                           "/F",
                           "/R",
                           "/C",
                           "/X",
                           "/Y",
                           "--display",
                           "--machine",
                           "--clock",
                           "--far-memory",
                           "--ems-pages",
                           "--keys",
                           "--console",
                           "--dump-state",
                           "--dump-screen",
                           "--trace",
                           "--scale",
                           "--aspect",
                           "--fullscreen",
                           "--version",
                           "--terminal-format",
                           "--terminal-size",
                           "--quiet"}) {
    EXPECT_NE(help.find(item), std::string::npos) << item;
  }
}

}  // namespace
