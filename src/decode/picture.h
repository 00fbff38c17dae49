// The full picture, the palette block and clearing the picture area.
#pragma once

namespace dyr {

void draw_full_picture();
void load_palette_block();
void clear_picture_area();

}  // namespace dyr
