#pragma once
// kelvad-ctl's end of one message connection: the project's TPKT-over-TCP
// stack (Control::ServiceNet) on a socket the console connected itself. It
// never listens and never reconnects: when the peer goes, it stays gone.

#include <string>

#include "transport/control_service.h"

namespace ctl {

class ConsoleLink final : public Control::ServiceNet {
 public:
  ConsoleLink() : Control::ServiceNet(false) {}
  ~ConsoleLink() override { Deactivate(); }

  bool ImplActivate() override { return true; }
  void ImplDeactivate() override {}
  void ImplOnDisconnect() override {}
};

// "[HOST:]PORT" as "A.B.C.D:PORT": HOST is an IPv4 address or "localhost"
// (the default). False, with the reason, when it is neither.
bool ParseTarget(const std::string& text, std::string& address, std::string& error);

}  // namespace ctl
