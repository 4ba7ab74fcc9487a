/*
 * Chooses the device back-end from KELVAD_BOARD once, at first use, and sends devices() and
 * descriptor closes to the simulated board when it is chosen, else to the kernel.
 */
#include "platform/device_io.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "platform/sim/board/board.h"

namespace platform {
namespace {
bool& sim_selected() {
  // Read once; later changes to the environment are not seen, only use_simulated_board() changes
  // the choice.
  static bool selected = [] {
    const char* env = std::getenv("KELVAD_BOARD");
    return env && std::strcmp(env, "sim") == 0;
  }();
  return selected;
}
}  // namespace

bool simulated_board() { return sim_selected(); }

void use_simulated_board() { sim_selected() = true; }

int close_descriptor(int fd) {
  return sim_selected() ? sim::SimBoard::close_descriptor(fd) : ::close(fd);
}

DeviceIo& devices() {
  if (sim_selected()) return sim::SimBoard::instance();
  return kernel_devices();
}

}  // namespace platform
