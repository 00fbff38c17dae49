// Outputs written whole or not at all: what is on disk before, during and
// after a write that completes, fails or is abandoned.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "host/output_file.h"

namespace {

namespace fs = std::filesystem;

class OutputFileTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "dyr_output_XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    dir_ = templ;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(const char* name) const { return (dir_ / name).string(); }
  static std::string read(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static void put(const std::string& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
  }
  // The names in the folder: a temporary file left behind shows here.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }

  fs::path dir_;
};

// A wrong implementation that writes in place shows "new" (or a cut file)
// before the commit; one that forgets the mode makes the file 0600.
TEST_F(OutputFileTest, OldContentStaysUntilTheCommitAndKeepsItsMode) {
  const std::string p = path("out.bin");
  put(p, "old");
  ASSERT_EQ(::chmod(p.c_str(), 0640), 0);
  host::OutputFile out;
  std::string error;
  ASSERT_TRUE(out.open(p, error)) << error;
  ASSERT_TRUE(out.write("new", 3, error)) << error;
  EXPECT_EQ(read(p), "old");
  EXPECT_EQ(names().size(), 2u);  // the file and its temporary
  ASSERT_TRUE(out.commit(error)) << error;
  EXPECT_EQ(read(p), "new");
  EXPECT_EQ(names(), std::vector<std::string>{"out.bin"});
  struct stat st {};
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(OutputFileTest, AnAbandonedOutputLeavesTheOldFileAndNoTemporary) {
  const std::string p = path("out.bin");
  put(p, "old");
  {
    host::OutputFile out;
    std::string error;
    ASSERT_TRUE(out.open(p, error));
    out.stream();
    std::fputs("half", out.stream());
  }  // never committed
  EXPECT_EQ(read(p), "old");
  EXPECT_EQ(names(), std::vector<std::string>{"out.bin"});
}

// A symbolic link stays a link, the file it names gets the output.
TEST_F(OutputFileTest, ALinkStaysALink) {
  put(path("target"), "old");
  fs::create_symlink("target", path("link"));
  std::string error;
  ASSERT_TRUE(host::write_whole_file(path("link"), "new", 3, error)) << error;
  EXPECT_TRUE(fs::is_symlink(path("link")));
  EXPECT_EQ(read(path("target")), "new");
}

struct Refusal {
  const char* name;
  const char* path;  // "@x" is x in the test folder
  const char* reason;
};

class OutputFileRefusal : public OutputFileTest, public testing::WithParamInterface<Refusal> {};

// Each refusal names the path and the reason, and leaves nothing behind.
// /dev/full is written directly (a device is not replaced), so its failure
// comes at the write, as a full disk's would.
TEST_P(OutputFileRefusal, NamesThePathAndTheReason) {
  put(path("plain"), "a file");
  fs::create_directory(path("folder"));
  const Refusal& r = GetParam();
  const std::string p = r.path[0] == '@' ? path(r.path + 1) : r.path;
  std::string error;
  EXPECT_FALSE(host::write_whole_file(p, "data", 4, error));
  EXPECT_NE(error.find(p + ": cannot be written (" + r.reason), std::string::npos) << error;
  EXPECT_EQ(names(), (std::vector<std::string>{"folder", "plain"}));
  if (std::string(r.path) != "/dev/full") {
    std::string check;
    EXPECT_FALSE(host::output_can_be_created(p, check));
    EXPECT_EQ(check, error);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, OutputFileRefusal,
                         testing::Values(Refusal{"under_a_file", "@plain/x", "Not a directory"},
                                         Refusal{"a_folder", "@folder", "Is a directory"},
                                         Refusal{"missing_folder", "@none/x", "No such file"},
                                         Refusal{"proc", "/proc/dyr_no_such_file", ""},
                                         Refusal{"full_device", "/dev/full", "No space left"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(OutputFileTest, SameFileByDeviceAndInode) {
  put(path("a"), "x");
  fs::create_hard_link(path("a"), path("b"));
  put(path("c"), "x");
  EXPECT_TRUE(host::same_file(path("a"), path("b")));
  EXPECT_FALSE(host::same_file(path("a"), path("c")));
  EXPECT_FALSE(host::same_file(path("a"), path("missing")));  // a new output clashes with nothing
  EXPECT_NE(host::output_is_an_input(path("b"), {path("c"), path("a")}), "");
  EXPECT_EQ(host::output_is_an_input(path("missing"), {path("a")}), "");
}

}  // namespace
