// Section "control": which local address the control port listens on and
// which peers it admits, with the reader's own diagnostics for bad values.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core/config/ini_file.h"
#include "daemon/control_config.h"

namespace control_config_test {

// One row of the table: the text of an ini file, the listen address and allow list that Configure
// should leave behind, and the exact text it should write to the error stream, with `what` naming
// the row in failure messages.
struct ConfigCase {
  const char* what;
  const char* file;
  const char* listen;  // dotted quad of the result
  const char* allow;   // PrefixList::Text() of the result; "" for everyone
  const char* errors;
};

const ConfigCase kCases[] = {
    {"no section", "[traces]\nsignalling.isdn = yes\n", "0.0.0.0", "", ""},
    {"empty section", "[control]\n", "0.0.0.0", "", ""},
    {"both keys", "[control]\nlisten = 127.0.0.1\nallow = 10.0.0.5, 192.168.0.0/16\n", "127.0.0.1",
     "10.0.0.5/32 192.168.0.0/16", ""},
    {"unknown keys are ignored", "[control]\nport = 3\nallow = 10.0.0.5\n", "0.0.0.0", "10.0.0.5/32", ""},
    {"bad listen", "[control]\nlisten = localhost\nallow = 10.0.0.5\n", "0.0.0.0", "10.0.0.5/32",
     "control: optional key \"listen\" has invalid value=\"localhost\", line 2. Key will be ignored.\n"},
    {"a prefix is no listen address", "[control]\nlisten = 10.0.0.0/8\n", "0.0.0.0", "",
     "control: optional key \"listen\" has invalid value=\"10.0.0.0/8\", line 2. Key will be ignored.\n"},
    {"one bad entry spoils the list", "[control]\n\nallow = 10.0.0.5 10.0.0.300\n", "0.0.0.0", "",
     "control: optional key \"allow\" has invalid value=\"10.0.0.5 10.0.0.300\", line 3. Key will be ignored.\n"},
    {"empty allow", "[control]\nallow =\n", "0.0.0.0", "",
     "control: optional key \"allow\" has invalid value=\"\", line 2. Key will be ignored.\n"},
    {"allow twice", "[control]\nallow = 10.0.0.1\nallow = 10.0.0.2\n", "0.0.0.0", "",
     "control: optional key \"allow\" is duplicated!\n"
     "control:  first occurence at 2 line.\n"
     "control:  second occurence at 3 line. Both keys will be ignored.\n"},
    {"listen three times", "[control]\nlisten = 1.1.1.1\nlisten = 1.1.1.2\nlisten = 1.1.1.3\n", "0.0.0.0", "",
     "control: optional key \"listen\" specified more than once: 2 3 4 lines. All keys will be ignored.\n"},
    {"a later section replaces only the keys it gives",
     "[control]\nlisten = 127.0.0.1\nallow = 10.0.0.1\n[control]\nallow = 10.0.0.2\n", "127.0.0.1", "10.0.0.2/32",
     ""},
    {"a bad value in a later section keeps the earlier one",
     "[control]\nallow = 10.0.0.1\n[control]\nallow = nobody\n", "0.0.0.0", "10.0.0.1/32",
     "control: optional key \"allow\" has invalid value=\"nobody\", line 4. Key will be ignored.\n"},
};

TEST(ControlConfig, ReadsListenAndAllowWithTheReadersDiagnostics) {
  // Each row gets a fresh File, error stream and ControlConfig, so no value or message carries
  // over from the row before.
  for (const ConfigCase& c : kCases) {
    IniFile::File file;
    std::istringstream in(c.file);
    in >> file;
    std::ostringstream errors;
    ControlConfig config;
    // The "no section" row expects the defaults and no diagnostics, so looking up an absent
    // section is not an error.
    config.Configure(file["control"], errors);
    EXPECT_EQ(INet4::DottedQuad(config.listen.address), c.listen) << c.what;
    EXPECT_EQ(config.allow.Text(), c.allow) << c.what;
    EXPECT_EQ(errors.str(), c.errors) << c.what;
  }
}

// The sample in the repository reads cleanly as shipped (all commented out)
// and once its example lines are uncommented.
TEST(ControlConfig, SampleFileReadsCleanly) {
  // The path is built from the KELVAD_SOURCE_DIR macro; the ASSERT stops the test if the sample
  // cannot be opened.
  std::ifstream sample(KELVAD_SOURCE_DIR "/etc/server.conf");
  ASSERT_TRUE(sample);
  std::string shipped, uncommented, line;
  while (std::getline(sample, line)) {
    shipped += line + "\n";
    // An example line starts with "#[" (a commented section header) or contains " = " (a key). For
    // example, "#allow = ..." loses its '#'. A plain "# note" keeps it, and so does a key line
    // that is already uncommented. An empty line matches neither test, so line[0] is never read on
    // it.
    const bool example = line.rfind("#[", 0) == 0 || line.find(" = ") != std::string::npos;
    uncommented += (example && line[0] == '#' ? line.substr(1) : line) + "\n";
  }
  // Holds references to shipped and uncommented, which live until the end of the test.
  struct Case {
    const std::string& text;
    const char* listen;
    const char* allow;
  } cases[] = {{shipped, "0.0.0.0", ""}, {uncommented, "192.168.10.1", "192.168.10.5/32 192.168.20.0/24"}};
  for (const Case& c : cases) {
    IniFile::File file;
    std::istringstream in(c.text);
    in >> file;
    std::ostringstream errors;
    ControlConfig config;
    config.Configure(file["control"], errors);
    // Both the shipped and the uncommented sample must read without a single diagnostic.
    EXPECT_EQ(errors.str(), "");
    EXPECT_EQ(INet4::DottedQuad(config.listen.address), c.listen);
    EXPECT_EQ(config.allow.Text(), c.allow);
  }
}

}  // namespace control_config_test
