// What the parts of the DOS layer share among themselves and nobody else uses.
#pragma once

namespace dos {

// Closes every open stream and low-level handle (reset).
void close_all_files();

}  // namespace dos
