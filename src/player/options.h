// The command line: it sets the playback options and the picture origin
// (their records are in state/records.h) and opens the animation file.
#pragma once

#include <cstdint>
#include <string>

#include "state/records.h"

namespace dyr {

// Sets the options, builds pb.animation_path and opens the file (into the byte
// source's stream). Ends the process with status 1 on the usage text or when
// the file cannot be opened.
void parse_command_line(Playback& pb, int16_t argument_count, char** arguments);

// The path rule alone: the first "." of the last path component ends the
// name, and ".DYR" is appended.
std::string make_animation_path(const char* argument);

}  // namespace dyr
