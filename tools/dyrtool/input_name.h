// How dyrtool opens the file a command line names: "-" is standard input,
// and a DYR file's name that does not exist as given is found as the player
// finds it (anim, anim.dyr and ANIM.DYR all open anim.DYR or ANIM.DYR).
#pragma once

#include <string>

namespace dyrtool {

// A descriptor for reading the input (close it), or -1 with errno set.
// dyr_rule: a DYR file, found by the player's rule when the name does not
// exist as given.
int open_named_input(const std::string& name, bool dyr_rule);

}  // namespace dyrtool
