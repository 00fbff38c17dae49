// A machine's DOS layer at power-on: no open files, all of the machine's far
// memory free, the console in raw mode with nothing suppressed, no exit
// actions and no exit hook.
#include "dos/dos.h"

#include "dos/internal.h"

namespace dos {

Dos::Dos(pc98::Machine& machine) : machine_(machine), state_(std::make_unique<State>()) {
  state_->arena = make_arena(machine.config().far_memory_bytes);
}

Dos::~Dos() {
  close_all_files(*this);
}

}  // namespace dos
