// How the library opens the file a path names: "-" is standard input, and a
// DYR file's name that does not exist as given is found as the player finds
// it (anim, anim.dyr and ANIM.DYR all open anim.DYR or ANIM.DYR).
#pragma once

#include <string>

namespace dyr::lib {

// A descriptor for reading the input (close it), or -1 with errno set.
// dyr_rule: a DYR file, found by the player's rule when the name does not
// exist as given. extra_flags are added to O_RDONLY | O_CLOEXEC (O_NONBLOCK,
// say).
int open_named_input(const std::string& name, bool dyr_rule, int extra_flags = 0);

}  // namespace dyr::lib
