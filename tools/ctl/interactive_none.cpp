// Builds without the line-editing library (the board's cross build when it
// lacks it): one-shot commands only.

#include <ostream>

#include "tools/ctl/interactive.h"

namespace ctl {

int RunInteractive(const Context& context) {
  context.err << "kelvad-ctl: this build has no interactive mode; give a command, e.g. kelvad-ctl show slots"
              << std::endl;
  return 2;
}

std::unique_ptr<LineEditor> MakeLineEditor(const std::string&, const std::string&,
                                           std::function<void(const char*)>) {
  return nullptr;
}

}  // namespace ctl
