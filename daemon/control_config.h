#pragma once
// Who may reach the control port: section "control" of the configuration
// file. Without the section the port listens on every address and any peer
// may become the controller.

#include <ostream>

#include "core/config/ini_file.h"
#include "core/config/inet4_prefix.h"

namespace Control {
class AcceptorNet;
}

struct ControlConfig {
  INet4::Host listen;       // "listen": the local address to bind; default every address
  INet4::PrefixList allow;  // "allow": peers admitted; empty, the default, admits everyone

  // Every subsection in file order; a key given later replaces what an
  // earlier subsection set. A bad value is reported and the key ignored.
  void Configure(IniFile::Section& section, std::ostream& errors);
  void Configure(IniFile::SubSection& subsection, std::ostream& errors);
  void ApplyTo(Control::AcceptorNet& acceptor) const;
};
