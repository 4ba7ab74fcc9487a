/*
 * Reads the "listen" and "allow" keys of each control subsection through an IniFile::Reader whose
 * messages begin "control: ". ApplyTo passes the result to the acceptor.
 */
#include "daemon/control_config.h"

#include "core/config/ini_reader.h"
#include "transport/acceptor_net.h"

void ControlConfig::Configure(IniFile::Section& section, std::ostream& errors) {
  for (IniFile::SubSection& subsection : section) Configure(subsection, errors);
}

void ControlConfig::Configure(IniFile::SubSection& subsection, std::ostream& errors) {
  IniFile::Reader reader("control: ", errors);
  reader.optional.add(&listen, "listen");
  reader.optional.add(&allow, "allow");
  reader.parse(subsection);
}

void ControlConfig::ApplyTo(Control::AcceptorNet& acceptor) const {
  acceptor.SetListenAddress(listen.address);
  acceptor.SetAllowed(allow);
}
