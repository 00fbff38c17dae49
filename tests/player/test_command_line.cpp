// The command line: the usage text, every option rule, the path of the
// animation file and its open.
#include <string>
#include <vector>

#include "anim/fixture.h"
#include "support/playback.h"

namespace dyrtest {
namespace {

class CommandLineTest : public PlayerFileTest {
 protected:
  // Runs parse_command_line on these arguments (the program's name first);
  // gives the exit status (-1 when it returned) and the console output.
  static int parse(std::vector<std::string> arguments, std::string& output) {
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    capture();
    const int status = exit_status_of([&] {
      dyr::parse_command_line(dyrtest::pb(), static_cast<int16_t>(arguments.size()), argv.data());
    });
    output = captured();
    return status;
  }
};

TEST_F(CommandLineTest, NoArgumentPrintsTheUsageText) {
  std::string output;
  EXPECT_EQ(parse({"DYRLOAD"}, output), 1);
  const std::string usage =
      " DYR LOADer Ver 6.6\n"
      "\n"
      "   usage: DYRLOAD filename [option]\n"
      "     [option]  /P    \x83\x52\x83\x7D\x91\x97\x82\xE8\x83\x82\x81\x5B\x83\x68\n"
      "               /S    \x83\x58\x83\x8D\x81\x5B\x8D\xC4\x90\xB6\x83\x82\x81\x5B\x83\x68\n"
      "               /F**  **\x94\x7B\x8D\x82\x91\xAC\x8D\xC4\x90\xB6\x83\x82\x81\x5B\x83\x68\n"
      "               /R    \x8C\x4A\x95\xD4\x82\xB5\x8D\xC4\x90\xB6\x83\x82\x81\x5B\x83\x68\n"
      "               /C    "
      "\x8F\x49\x97\xB9\x8E\x9E\x89\xE6\x96\xCA\x8F\xC1\x8B\x8E\x83\x82\x81\x5B\x83\x68\n"
      "               /X*** \x95\x5C\x8E\xA6\x88\xCA\x92\x75\x8D\xB6\x92\x5B\x8D\xC0\x95\x57\n"
      "               /Y*** \x95\x5C\x8E\xA6\x88\xCA\x92\x75\x8F\xE3\x92\x5B\x8D\xC0\x95\x57\n";
  EXPECT_EQ(output, usage);
  EXPECT_EQ(dos::streams_open(dyrtest::pb().dos), 0);
  EXPECT_EQ(dyrtest::pb().animation_path, "");
}

struct OptionCase {
  std::vector<std::string> options;
  dyr::PlaybackOptions expected;
};

// Fields: frame_step, slow_play, no_wait, speed_divisor, repeat_play,
// clear_at_end, origin_x, origin_y.
const OptionCase OPTION_CASES[] = {
    {{}, {0, 0, 0, 1, 0, 0, 0, 0}},
    {{"/P", "/S", "/F", "/R", "/C"}, {1, 1, 1, 1, 1, 1, 0, 0}},
    {{"/p", "/s", "/f", "/r", "/c"}, {1, 1, 1, 1, 1, 1, 0, 0}},
    {{"/P", "/P"}, {1, 0, 0, 1, 0, 0, 0, 0}},
    // Matching nothing: ignored.
    {{"/PX", "-P", "/Q", "P", "/", "", "/P/S", "\\P"}, {0, 0, 0, 1, 0, 0, 0, 0}},
    // "/F" whole and "/F" with a number are different options.
    {{"/F3"}, {0, 0, 0, 3, 0, 0, 0, 0}},
    {{"/f3"}, {0, 0, 0, 3, 0, 0, 0, 0}},
    {{"/F", "/F3"}, {0, 0, 1, 3, 0, 0, 0, 0}},
    {{"/F "}, {0, 0, 0, 0, 0, 0, 0, 0}},  // not whole: a number without digits
    {{"/F300"}, {0, 0, 0, 44, 0, 0, 0, 0}},
    {{"/F200"}, {0, 0, 0, 200, 0, 0, 0, 0}},
    {{"/F0"}, {0, 0, 0, 0, 0, 0, 0, 0}},
    {{"/F256"}, {0, 0, 0, 0, 0, 0, 0, 0}},
    {{"/Fx"}, {0, 0, 0, 0, 0, 0, 0, 0}},
    {{"/F-1"}, {0, 0, 0, 255, 0, 0, 0, 0}},
    {{"/F5", "/F7"}, {0, 0, 0, 7, 0, 0, 0, 0}},
    // Positions: the low 16 bits of a signed 32-bit number.
    {{"/x40"}, {0, 0, 0, 1, 0, 0, 40, 0}},
    {{"/X-8", "/Y-10"}, {0, 0, 0, 1, 0, 0, 0xFFF8, 0xFFF6}},
    {{"/X20", "/X40"}, {0, 0, 0, 1, 0, 0, 40, 0}},
    {{"/X20", "/X"}, {0, 0, 0, 1, 0, 0, 0, 0}},
    {{"/Y20", "/yabc"}, {0, 0, 0, 1, 0, 0, 0, 0}},
    {{"/X \t+12", "/Y\n-3"}, {0, 0, 0, 1, 0, 0, 12, 0xFFFD}},
    {{"/X12abc", "/Y7 8"}, {0, 0, 0, 1, 0, 0, 12, 7}},
    {{"/X+-5", "/Y- 5"}, {0, 0, 0, 1, 0, 0, 0, 0}},
    {{"/X65576", "/Y4294967336"}, {0, 0, 0, 1, 0, 0, 40, 40}},
    {{"/X99999999999", "/Y-2147483649"}, {0, 0, 0, 1, 0, 0, 0xE7FF, 0xFFFF}},
    {{"/F4294967299"}, {0, 0, 0, 3, 0, 0, 0, 0}},
    {{"/c", "/X100", "/f2", "/Y50", "/r"}, {0, 0, 0, 2, 1, 1, 100, 50}},
};

TEST_F(CommandLineTest, OptionsFollowEveryRule) {
  save("anim.DYR", animation_file({}));
  for (const OptionCase& c : OPTION_CASES) {
    std::string shown;
    for (const std::string& o : c.options) shown += "[" + o + "]";
    SCOPED_TRACE(shown);
    dyrtest::power_on();
    std::vector<std::string> arguments = {"DYRLOAD", path("anim")};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    std::string output;
    ASSERT_EQ(parse(arguments, output), -1) << output;
    const dyr::PlaybackOptions& o = dyrtest::pb().options;
    const dyr::PlaybackOptions& e = c.expected;
    EXPECT_EQ(o.frame_step, e.frame_step);
    EXPECT_EQ(o.slow_play, e.slow_play);
    EXPECT_EQ(o.no_wait, e.no_wait);
    EXPECT_EQ(o.speed_divisor, e.speed_divisor);
    EXPECT_EQ(o.repeat_play, e.repeat_play);
    EXPECT_EQ(o.clear_at_end, e.clear_at_end);
    EXPECT_EQ(o.origin_x, e.origin_x);
    EXPECT_EQ(o.origin_y, e.origin_y);
  }
}

// The first "." of the last component ends the name; a dot in a directory
// name stays.
TEST(AnimationPath, ExtensionIsReplacedInTheLastComponentOnly) {
  const struct {
    const char* argument;
    const char* path;
  } cases[] = {
      {"anim", "anim.DYR"},
      {"anim.xyz", "anim.DYR"},
      {"anim.", "anim.DYR"},
      {"anim.DYR", "anim.DYR"},
      {"a.b.c", "a.DYR"},
      {"data.1/anim", "data.1/anim.DYR"},
      {"./anim", "./anim.DYR"},
      {"../x/anim.dyr", "../x/anim.DYR"},
      {"..\\anim", "..\\anim.DYR"},
      {"c:\\data.1\\anim", "c:\\data.1\\anim.DYR"},
      {"c:\\data.1/x.y\\a.b", "c:\\data.1/x.y\\a.DYR"},
      {"/P", "/P.DYR"},
      {"", ".DYR"},
      {".hidden", ".DYR"},
  };
  for (const auto& c : cases) EXPECT_EQ(dyr::make_animation_path(c.argument), c.path) << c.argument;
}

TEST_F(CommandLineTest, OpensTheFileUnderItsDyrName) {
  const std::vector<uint8_t> bytes = animation_file({42});
  save("data.1/anim.DYR", bytes);
  std::string output;
  ASSERT_EQ(parse({"DYRLOAD", path("data.1/anim.old"), "/R"}, output), -1);
  EXPECT_EQ(output, "");
  EXPECT_EQ(dyrtest::pb().animation_path, path("data.1/anim.DYR"));
  ASSERT_NE(dyrtest::pb().source.file, nullptr);
  EXPECT_EQ(dos::stream_getc(dyrtest::pb().source.file), bytes[0]);
}

// Each is refused with the message and no line feed after it.
TEST_F(CommandLineTest, FileThatCannotBeOpenedEndsTheProgram) {
  save("anim.DYR", animation_file({}));
  std::filesystem::create_directories(path("folder.DYR"));
  std::string too_long = dir_;
  while (too_long.size() <= 4096) too_long += "/" + std::string(250, 'd');
  const std::vector<std::string> names = {
      path("missing"),
      path("anim.DYR/x"),           // a file where a directory should be
      path("folder"),               // a directory is no file
      path(std::string(256, 'a')),  // a component longer than the host takes
      too_long,                     // a path longer than the host takes
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name.substr(0, 80));
    dyrtest::power_on();
    std::string output;
    EXPECT_EQ(parse({"DYRLOAD", name, "/P"}, output), 1);
    EXPECT_EQ(output, "Cannot open input file.");
    EXPECT_EQ(dos::streams_open(dyrtest::pb().dos), 0);
  }
}

// The first argument is always the name: /P is the file /P.DYR and "anim",
// an option's place, matches no option.
TEST_F(CommandLineTest, FirstArgumentIsTheFileNameWhateverItHolds) {
  std::string output;
  EXPECT_EQ(parse({"DYRLOAD", "/P", "anim"}, output), 1);
  EXPECT_EQ(dyrtest::pb().animation_path, "/P.DYR");
  EXPECT_EQ(output, "Cannot open input file.");
  EXPECT_EQ(dyrtest::pb().options.frame_step, 0);
}

// Beside the original's messages, which stay as they are on the console,
// standard error says in plain words what happened and what to do.
TEST_F(CommandLineTest, StandardErrorExplainsWhatHappened) {
  save("anim.DYR", animation_file({}));
  save("text.DYR", {'A', 'B', 0x1B, '[', '3', '1', 'm'});
  save("empty.DYR", {});
  struct Case {
    std::vector<std::string> arguments;  // after the program's name
    int status;                          // of the command line, or -1 when it returned
    std::vector<std::string> phrases;    // on standard error, in this order
  };
  const Case cases[] = {
      {{}, 1, {"dyrload: name a DYR file to play; dyrload --help explains every option\n"}},
      {{path("missing")},
       1,
       {"dyrload: cannot open " + path("missing.DYR") + ": No such file or directory\n"}},
      {{path("anim.DYR/x")}, 1, {"dyrload: cannot open " + path("anim.DYR/x.DYR") + ": "}},
      {{"-h"},
       1,
       {"cannot open -h.DYR: ", "dyrload: host options start with --; see dyrload --help\n"}},
      {{path("anim"), "-r", "/Z", "/PX", "/R", "/X8"},
       -1,
       {"dyrload: -r is ignored: the player's options start with /, host options with --",
        "dyrload: /Z is ignored: the player's options are /P /S /F /Fn /R /C /Xn /Yn\n",
        "dyrload: /PX is ignored"}},
      {{path("text")},
       1,
       {"dyrload: " + path("text.DYR") +
        " is not a DYR file: it starts with \"AB\\x1B[3\" where DYR05 or DYR06 should be\n"}},
      {{path("empty")}, 1, {"dyrload: " + path("empty.DYR") + " is not a DYR file: it is empty\n"}},
  };
  for (const bool quiet : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.arguments.empty() ? "(none)" : c.arguments[0]);
      dyrtest::power_on();
      dos::set_warnings_quiet(dyrtest::pb().dos, quiet);
      std::vector<std::string> arguments = {"DYRLOAD"};
      arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
      std::string output;
      testing::internal::CaptureStderr();
      int status = parse(arguments, output);
      // A file that opens goes on to its header.
      if (status == -1 && c.status == 1) {
        capture();
        status = exit_status_of([] {
          if (!dyr::read_header(dyrtest::pb())) dos::exit_process(dyrtest::pb().dos, 1);
        });
        captured();
      }
      const std::string errors = testing::internal::GetCapturedStderr();
      EXPECT_EQ(status, c.status);
      if (quiet) {
        EXPECT_EQ(errors, "");
        continue;
      }
      size_t at = 0;
      for (const std::string& phrase : c.phrases) {
        at = errors.find(phrase, at);
        EXPECT_NE(at, std::string::npos) << "\"" << phrase << "\" missing from:\n" << errors;
      }
    }
  }
  dos::set_warnings_quiet(dyrtest::pb().dos, false);
}

}  // namespace
}  // namespace dyrtest
