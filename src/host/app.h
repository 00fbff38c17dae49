// The dyrload program: host options, the simulated machine, the player on its
// own thread, the presenter, and every way out.
#pragma once

namespace host {

int dyrload_main(int argc, char** argv);

}  // namespace host
