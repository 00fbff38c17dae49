// The smallest delta record between two screens.
//
// Every changed byte position gets exactly one run whose plane mask holds
// exactly the planes that change there: the data bytes cannot be fewer, and
// no chain of runs reaches a gap in fewer bytes than the one advance form
// that dyrfile::DeltaBuilder chooses (1..14: in the control byte; 15..255,
// and 0 at the very first position: one operand byte; 256 and more: the word
// form). A move-only run is never needed, which also keeps clear of the
// control byte 0x00 that would end the list.
#pragma once

#include <cstdint>
#include <vector>

#include "format/dyr_writer.h"
#include "lib/planes.h"

namespace dyr::lib {

// The run list, without its terminating control byte, that XORs from into to.
std::vector<uint8_t> smallest_run_list(const Planes& from, const Planes& to);

// A whole delta payload: the run list, its end, the palette flag and, when
// new_palette is given, the palette block.
std::vector<uint8_t> delta_payload(const Planes& from, const Planes& to,
                                   const dyrfile::Palette* new_palette);

}  // namespace dyr::lib
