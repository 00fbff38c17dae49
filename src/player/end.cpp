// The end of playback: the console sequence of the start-up undone, the
// storage released; a quit key ends the process with status 1 here.
#include "player/end.h"

#include "anim/storage.h"
#include "decode/picture.h"
#include "display/backend.h"
#include "dos/dos.h"
#include "state/records.h"

namespace dyr {

void finish_playback(Playback& pb) {
  if (pb.display.machine_kind == MACHINE_STANDARD) {
    dos::console_write(pb.dos, "\033[>5l");  // the cursor shows again
  } else if (pb.display.machine_kind == MACHINE_HIRES) {
    dos::console_write(pb.dos, "\033[0v");
  }
  release_storage(pb);
}

void quit_playback(Playback& pb) {
  finish_playback(pb);
  if (pb.options.clear_at_end == 1) clear_picture_area(pb);
  // A pause record's timer may still run here: the exit stops the interval
  // timer before anything else, so no completion runs after it.
  dos::exit_process(pb.dos, 1);
}

}  // namespace dyr
