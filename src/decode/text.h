// Text records (a line on the console) and pause records (wait for a key).
#pragma once

namespace dyr {

void show_text_record();
void pause_record();

}  // namespace dyr
