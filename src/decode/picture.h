// The full picture, the palette block and clearing the picture area.
#pragma once

#include "state/records.h"

namespace dyr {

void draw_full_picture(Playback& pb);
void load_palette_block(Playback& pb);
void clear_picture_area(Playback& pb);

}  // namespace dyr
