// The end of playback: the console sequence of the start-up undone, the
// storage released; a quit key ends the process with status 1 here.
#include "player/end.h"

#include "anim/storage.h"
#include "decode/picture.h"
#include "display/backend.h"
#include "dos/dos.h"
#include "state/records.h"

namespace dyr {

void finish_playback() {
  if (display.machine_kind == MACHINE_STANDARD) {
    dos::console_write("\033[>5l");  // the cursor shows again
  } else if (display.machine_kind == MACHINE_HIRES) {
    dos::console_write("\033[0v");
  }
  release_storage();
}

void quit_playback() {
  finish_playback();
  if (options.clear_at_end == 1) clear_picture_area();
  // A pause record's timer may still run here: the exit stops the interval
  // timer before anything else, so no completion runs after it.
  dos::exit_process(1);
}

}  // namespace dyr
