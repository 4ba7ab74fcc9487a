/*
 * Reads the "enabled" and "socket" keys of each inspect subsection. A socket value must pass
 * ParseConfigValue.
 */
#include "daemon/inspect_config.h"

#include "core/config/ini_reader.h"

bool ParseConfigValue(const std::string& text, InspectSocketPath& out) {
  // Rejects "/", relative paths and a trailing slash; "/run/x.sock" is accepted.
  if (text.size() < 2 || text[0] != '/' || text.back() == '/') return false;
  out.path = text;
  return true;
}

void InspectConfig::Configure(IniFile::Section& section, std::ostream& errors) {
  for (IniFile::SubSection& subsection : section) Configure(subsection, errors);
}

void InspectConfig::Configure(IniFile::SubSection& subsection, std::ostream& errors) {
  IniFile::Reader reader("inspect: ", errors);
  reader.optional.add(&enabled, "enabled");
  reader.optional.add(&socket, "socket");
  reader.parse(subsection);
}
