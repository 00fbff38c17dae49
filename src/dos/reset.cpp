// Back to the DOS side's state at power-on: no open files, all far memory
// free, the console in raw mode with nothing suppressed. The exit hook and the
// exit actions stay as they were: whoever set them owns them.
#include "dos/dos.h"
#include "dos/internal.h"

namespace dos {

void reset() {
  close_all_files();
  far_memory_reset(pc98::powered_on() ? pc98::machine().config().far_memory_bytes
                                      : pc98::DEFAULT_FAR_MEMORY);
  console_set_mode(ConsoleMode::raw);
  console_set_stdout_suppressed(false);
  console_suppress_stdout_when(nullptr);
  console_escape_file_bytes(false);
  set_warnings_quiet(false);
}

}  // namespace dos
