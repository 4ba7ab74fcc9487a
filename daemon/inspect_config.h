#pragma once
// The inspection socket (kelvad-ctl's): section "inspect" of the
// configuration file. Without the section it is on, at
// /var/run/kelvad.sock under the root.

#include <ostream>
#include <string>

#include "core/config/ini_file.h"

struct InspectSocketPath {
  std::string path;  // absolute, resolved under the root when used
};
// Valid: an absolute path.
bool ParseConfigValue(const std::string& text, InspectSocketPath& out);

struct InspectConfig {
  static constexpr const char* kDefaultPath = "/var/run/kelvad.sock";

  bool enabled = true;                   // "enabled"
  InspectSocketPath socket{kDefaultPath};  // "socket"

  // Every subsection in file order; a key given later replaces what an
  // earlier subsection set. A bad value is reported and the key ignored.
  void Configure(IniFile::Section& section, std::ostream& errors);
  void Configure(IniFile::SubSection& subsection, std::ostream& errors);
};
