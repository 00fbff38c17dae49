// dyrload: the player on the simulated PC-9801.
#include "host/app.h"

int main(int argc, char** argv) {
  return host::dyrload_main(argc, argv);
}
