// The playback: a machine powered on, its DOS layer, and every record at its
// initial value.
#include "state/records.h"

#include "pc98/timer.h"

namespace dyr {

Playback::Playback(const pc98::Config& config) : machine(config), dos(machine) {}

// The timer's completion works on this playback's records, so the timer is
// stopped (waiting for a completion that is running) before any of them goes.
Playback::~Playback() {
  machine.timer().stop();
}

}  // namespace dyr
