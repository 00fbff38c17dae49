// What a user sees when a command cannot do its work: the exit status, and a
// message that names the file and what is wrong with it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "dyrtool/cli.h"
#include "dyrtool_fixtures.h"
#include "host/dumps.h"

namespace {

namespace fs = std::filesystem;

// The prefix keeps this test's files apart from other fixtures: path("a.png") asks fixture_path
// for "errors_a.png".
std::string path(const std::string& name) {
  return dyrtest::fixture_path("errors_" + name);
}

// The temporary stream is closed at the end of the statement, so the file is complete on return.
// Old content is replaced, and the string's length decides what is written, so a zero byte inside
// it reaches the file too.
void write_text(const std::string& to, const std::string& text) {
  std::ofstream(to) << text;
}

// A plain grey picture, three bytes a pixel: 32x16 takes 1536 bytes. The function returns void
// because ASSERT_TRUE needs that; a failed assertion leaves only this function, and make_files
// goes on.
void write_picture(const std::string& to, int width, int height) {
  const std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3, 0x80);
  std::string error;
  ASSERT_TRUE(host::write_png_rgb(to, rgb.data(), width, height, error)) << error;
}

// The inputs the cases below refer to.
void make_files() {
  write_picture(path("a.png"), 32, 16);
  // Differs from a.png in width alone, so the size check is what the sizes_differ case meets.
  write_picture(path("other_size.png"), 24, 16);
  // 648 is just past the 640 limit while the height of 8 is well within its own, so only the width
  // is at fault.
  write_picture(path("too_wide.png"), 648, 8);
  write_text(path("text.png"), "this is not a picture\n");
  write_text(path("text.gif"), "this is not a picture\n");
  // The stamp of a GIF and too little of its screen descriptor.
  write_text(path("damaged.gif"), std::string("GIF\xaaW\0", 6));
  // A regular file that some cases use as if it were a folder, as in "@plain/out.dyr", to make the
  // system answer "Not a directory".
  write_text(path("plain"), "a file, not a folder\n");
  write_text(path("text.dyr"), "not an animation either\n");
  write_text(path("empty.dyr"), "");
  // A PNG cut after its signature and part of its header.
  std::ifstream in(path("a.png"), std::ios::binary);
  // The extra parentheses round the first iterator keep this from being parsed as a function
  // declaration.
  std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Twenty bytes are the 8-byte signature, the header chunk's length and type (4 each) and the 4
  // bytes of the width; the height is already gone.
  write_text(path("cut.png"), whole.substr(0, 20));
  // No error if the folder is there already, which matters because this function runs again for
  // each case.
  fs::create_directories(path("folder"));
  // A file left by an earlier run would turn the missing-file cases into something else; removing
  // one that is not there is no error.
  fs::remove(path("missing.png"));
  fs::remove(path("missing.dyr"));
  // save() calls fixture_path itself, so the prefix is spelled out here to give the same file as
  // path("ok.dyr").
  dyrtooltest::save(dyrtooltest::small_file(1), "errors_ok.dyr");
  // A sparse file of 300 MiB that starts as a DYR file does.
  fs::copy_file(path("ok.dyr"), path("huge.dyr"), fs::copy_options::overwrite_existing);
  // Growing the file keeps its first bytes and makes the rest read as zeros. 300 << 20 is
  // 314572800 bytes, the "300 MiB" that the thumbnail_huge case looks for.
  fs::resize_file(path("huge.dyr"), uintmax_t{300} << 20);
}

// One row of the table: a command line without the program name, the exit status it must give and
// the pieces its message must contain. The name becomes part of the test's name, so it must be
// unique and hold only letters, digits and underscores.
struct Failure {
  const char* name;
  std::vector<std::string> args;  // "@x" stands for the fixture file x
  int status;
  std::vector<std::string> phrases;  // "@x" likewise
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Failure;
// without it a failing case would be shown as raw bytes.
void PrintTo(const Failure& f, std::ostream* os) {
  *os << f.name;
}

// Only a leading "@" counts, and the rest of the string goes along with it: "@text.gif: not a GIF"
// becomes the full path followed by ": not a GIF". A second file in a message therefore needs a
// phrase of its own. An empty string is returned as it is, since s[0] is then the terminating
// zero.
std::string expand(const std::string& s) {
  return s[0] == '@' ? path(s.substr(1)) : s;
}

class CommandErrors : public ::testing::TestWithParam<Failure> {};

TEST_P(CommandErrors, NameTheFileAndTheFault) {
  // Built anew for every case, so that each can run alone or in any order.
  make_files();
  const Failure& c = GetParam();
  std::vector<std::string> args = {"dyrtool"};
  for (const std::string& a : c.args) args.push_back(expand(a));
  std::vector<char*> argv;
  // The pointers lead into the strings of args, so they are taken only once args is complete; a
  // later push_back could move the strings.
  for (std::string& a : args) argv.push_back(a.data());
  ::testing::internal::CaptureStderr();
  const int status = dyrtool::run_cli(static_cast<int>(argv.size()), argv.data());
  // Ends the capture, so it comes before the checks and runs whatever the status was.
  const std::string message = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, c.status) << message;
  // Each phrase is searched for separately, so neither their order nor the words between them
  // matter.
  for (const std::string& phrase : c.phrases)
    EXPECT_NE(message.find(expand(phrase)), std::string::npos)
        << "\"" << expand(phrase) << "\" missing from: " << message;
}

// Status 1 goes with pictures that encode cannot use and outputs that cannot be written; status 2
// with refused command lines, a missing text file and DYR inputs that cannot be used. The lambda
// at the end names each test after its row.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandErrors,
    ::testing::Values(
        Failure{"missing_png",
                {"encode", "@a.png", "@missing.png", "-o", "@out.dyr"},
                1,
                {"@missing.png: cannot be opened (No such file"}},
        Failure{
            "text_as_png", {"encode", "@text.png", "-o", "@out.dyr"}, 1, {"@text.png: not a PNG"}},
        Failure{"cut_png",
                {"encode", "@cut.png", "-o", "@out.dyr"},
                1,
                {"@cut.png: a damaged PNG file"}},
        Failure{"folder_as_png",
                {"encode", "@folder", "-o", "@out.dyr"},
                1,
                {"@folder: cannot be read"}},
        Failure{
            "text_as_gif", {"encode", "@text.gif", "-o", "@out.dyr"}, 1, {"@text.gif: not a GIF"}},
        Failure{"damaged_gif",
                {"encode", "@damaged.gif", "-o", "@out.dyr"},
                1,
                {"@damaged.gif: a damaged GIF file ("}},
        Failure{"gif_among_pngs",
                {"encode", "@a.png", "@text.gif", "-o", "@out.dyr"},
                1,
                {"@text.gif: a GIF must be the only input"}},
        Failure{"sizes_differ",
                {"encode", "@a.png", "@other_size.png", "-o", "@out.dyr"},
                1,
                {"@other_size.png: 24x16", "@a.png", "is 32x16; all frames must be the same size"}},
        Failure{"too_wide",
                {"encode", "@too_wide.png", "-o", "@out.dyr"},
                1,
                {"@too_wide.png: 648x8 is larger than the 640x400 screen"}},
        Failure{"output_under_a_file",
                {"encode", "@a.png", "-o", "@plain/out.dyr"},
                1,
                {"@plain/out.dyr: cannot be written (Not a directory)"}},
        Failure{"output_is_a_folder",
                {"encode", "@a.png", "-o", "@folder"},
                1,
                {"@folder: cannot be written (Is a directory)"}},
        Failure{"missing_text_file",
                {"encode", "@a.png", "-o", "@out.dyr", "--text-file", "@missing.txt"},
                2,
                {"@missing.txt"}},
        Failure{"info_missing", {"info", "@missing.dyr"}, 2, {"@missing.dyr: cannot be opened"}},
        Failure{"info_not_dyr", {"info", "@text.dyr"}, 2, {"@text.dyr: not a DYR file"}},
        Failure{
            "info_empty", {"info", "@empty.dyr"}, 2, {"@empty.dyr: not a DYR file (it is empty)"}},
        Failure{"info_folder", {"info", "@folder"}, 2, {"@folder: a folder, not a DYR file"}},
        Failure{"export_missing",
                {"export", "@missing.dyr", "-o", "@out.gif"},
                2,
                {"@missing.dyr: cannot be opened"}},
        Failure{"export_gif_under_a_file",
                {"export", "@ok.dyr", "-o", "@plain/out.gif"},
                1,
                {"@plain/out.gif: cannot be written (Not a directory)"}},
        Failure{"export_folder_under_a_file",
                {"export", "@ok.dyr", "-o", "@plain/frames/"},
                1,
                {"@plain/frames/: cannot be made a folder"}},
        Failure{"thumbnail_missing",
                {"thumbnail", "@missing.dyr", "@out.png"},
                2,
                {"@missing.dyr: cannot be opened"}},
        Failure{"thumbnail_not_dyr",
                {"thumbnail", "@text.dyr", "@out.png"},
                2,
                {"@text.dyr: not a DYR file"}},
        Failure{"thumbnail_no_such_record",
                {"thumbnail", "--record", "2", "@ok.dyr", "@out.png"},
                2,
                {"@ok.dyr: there is no record 2 (one pass holds 1 record)"}},
        Failure{"thumbnail_huge",
                {"thumbnail", "@huge.dyr", "@out.png"},
                2,
                {"@huge.dyr: 300 MiB is too large for a DYR file"}},
        Failure{"thumbnail_size_0", {"thumbnail", "-s", "0", "@ok.dyr", "@out.png"}, 2, {"size"}},
        Failure{"thumbnail_under_a_file",
                {"thumbnail", "@ok.dyr", "@plain/out.png"},
                1,
                {"@plain/out.png: cannot be written (Not a directory)"}},
        // The parser's refusals read as the tool's own messages do.
        Failure{"no_command", {}, 2, {"dyrtool: a command is needed: info, export"}},
        Failure{"unknown_command",
                {"frobnicate", "@ok.dyr"},
                2,
                {"dyrtool: frobnicate is not a command; the commands are info, export"}},
        Failure{"export_without_file", {"export"}, 2, {"dyrtool export: FILE is required"}},
        Failure{"export_bad_scale",
                {"export", "@ok.dyr", "-o", "@out.gif", "--scale", "abc"},
                2,
                {"dyrtool export: --scale", "Run dyrtool export --help"}},
        Failure{"encode_unknown_option",
                {"encode", "@a.png", "-o", "@out.dyr", "--bogus"},
                2,
                {"dyrtool encode: ", "--bogus"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// Help names what an option takes in words, with no parser type hints.
TEST(CommandHelp, ReadsAsTheToolsOwnText) {
  // The empty string stands for the bare tool, whose own help is checked as well.
  for (const char* sub :
       {"", "info", "export", "encode", "thumbnail", "repair", "edit", "join", "sheet"}) {
    std::vector<std::string> args = {"dyrtool"};
    // Without this test the bare tool would be handed an empty argument in place of a command.
    if (*sub) args.push_back(sub);
    args.push_back("--help");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    ::testing::internal::CaptureStdout();
    // EXPECT rather than ASSERT, so that a wrong status does not leave the loop with stdout still
    // captured.
    EXPECT_EQ(dyrtool::run_cli(static_cast<int>(argv.size()), argv.data()), 0);
    const std::string help = ::testing::internal::GetCapturedStdout();
    // These are plain substrings with case respected, so a capitalised word such as "PRINT" in a
    // help text would fail on "INT", and an example such as "--scale=1" on "=1".
    for (const char* hint : {"INT", "FLOAT", "TEXT", "REQUIRED", ":{", "=1"})
      EXPECT_EQ(help.find(hint), std::string::npos) << sub << " help shows " << hint << ":\n"
                                                    << help;
  }
}

}  // namespace
