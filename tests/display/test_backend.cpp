// Machine detection and the start-up dispatch.
#include <gtest/gtest.h>

#include "display/backend.h"
#include "display/backend_fixture.h"
#include "pc98/text_screen.h"
#include "support/playback.h"

namespace {

using dyr_test::fresh_machine;
using dyr_test::machine_config;

struct DetectCase {
  pc98::MachineKind kind;
  uint8_t expected;
  const char* console;  // what the start-up routine writes; nullptr: it exits
};

class StartDisplayTest : public testing::TestWithParam<DetectCase> {
 protected:
  void SetUp() override { fresh_machine(machine_config(GetParam().kind)); }
  void TearDown() override { dos::set_exit_hook(dyrtest::pb().dos, nullptr); }
};

// The word at FFFF:0003 decides the kind: FD80h and F8F0h are the standard
// machine, FC00h the high-resolution one, anything else is unsupported.
TEST_P(StartDisplayTest, DetectsTheKindFromTheResetJumpAndKeepsIt) {
  EXPECT_EQ(dyrtest::pb().machine.peek16(pc98::FarPtr{0xFFFF, 3}),
            pc98::reset_segment(GetParam().kind));
  EXPECT_EQ(dyr::detect_machine(dyrtest::pb()), GetParam().expected);
  EXPECT_EQ(dyrtest::pb().display.machine_kind, GetParam().expected);
}

// A supported machine gets all four slots filled and its console sequence;
// an unsupported one ends with status 1 and nothing at all on the console.
TEST_P(StartDisplayTest, StartUpFillsTheSlotsOrEndsSilently) {
  dos::console_set_mode(dyrtest::pb().dos, dos::ConsoleMode::raw);
  dos::set_exit_hook(dyrtest::pb().dos, [](int status) { throw dos::ProcessExit{status}; });
  testing::internal::CaptureStdout();
  int status = -1;
  try {
    dyr::start_display(dyrtest::pb());
  } catch (const dos::ProcessExit& e) {
    status = e.status;
  }
  const std::string out = testing::internal::GetCapturedStdout();
  const dyr::OperationSlots& slots = dyrtest::pb().display.slots;
  if (GetParam().console == nullptr) {
    EXPECT_EQ(status, 1);
    EXPECT_EQ(out, "");
    EXPECT_EQ(dyrtest::pb().machine.text().snapshot().cells, pc98::TextSnapshot{}.cells);
    for (const std::string& e : dyr_test::trace_events()) {
      EXPECT_EQ(e.rfind("OUT", 0), std::string::npos) << e;
      EXPECT_EQ(e.rfind("INT", 0), std::string::npos) << e;
      EXPECT_EQ(e.rfind("POKE", 0), std::string::npos) << e;
    }
    EXPECT_EQ(slots.put_plane_byte, nullptr);
    EXPECT_EQ(slots.start_frame_timer, nullptr);
  } else {
    EXPECT_EQ(status, -1);
    EXPECT_EQ(out, GetParam().console);
    EXPECT_NE(slots.put_plane_byte, nullptr);
    EXPECT_NE(slots.xor_plane_byte, nullptr);
    EXPECT_NE(slots.set_palette_entry, nullptr);
    EXPECT_NE(slots.start_frame_timer, nullptr);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, StartDisplayTest,
    testing::Values(DetectCase{pc98::MachineKind::standard, dyr::MACHINE_STANDARD, "\033[>5h"},
                    DetectCase{pc98::MachineKind::standard_f8f0, dyr::MACHINE_STANDARD, "\033[>5h"},
                    DetectCase{pc98::MachineKind::hires, dyr::MACHINE_HIRES, "\033[1v"},
                    DetectCase{pc98::MachineKind::other, dyr::MACHINE_UNSUPPORTED, nullptr}),
    [](const testing::TestParamInfo<DetectCase>& info) {
      return std::string(dyr_test::kind_name(info.param.kind));
    });

}  // namespace
