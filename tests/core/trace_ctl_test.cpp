// The trace switches read from section "traces".

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "core/config/ini_file.h"
#include "core/diagnostics/trace_ctl.h"

namespace trace_ctl_test {

struct Configured {
  TraceCtl traces;
  std::string errors;
};

// Parses the text as an INI file and configures fresh switches from the [traces] section. Returns
// the error text alongside the switches.
Configured Configure(const std::string& text) {
  IniFile::File file;
  std::istringstream in(text);
  in >> file;
  Configured c;
  std::ostringstream errors;
  c.traces.Configure(file["traces"], errors);
  c.errors = errors.str();
  return c;
}

TEST(TraceCtl, AllSwitchesStartOff) {
  TraceCtl t;
  EXPECT_FALSE(t.hdlc || t.orvagw || t.events || t.isdn || t.internal);
}

// Each key accepts its own spelling of a true value: yes, 1, enabled, true and enable.
TEST(TraceCtl, ReadsTheFiveKeys) {
  Configured c = Configure(
      "[traces]\n"
      "signalling.hdlc = yes\n"
      "signalling.orvagw = 1\n"
      "signalling.events = enabled\n"
      "signalling.isdn = true\n"
      "monitoring.internal = enable\n");
  EXPECT_TRUE(c.traces.hdlc);
  EXPECT_TRUE(c.traces.orvagw);
  EXPECT_TRUE(c.traces.events);
  EXPECT_TRUE(c.traces.isdn);
  EXPECT_TRUE(c.traces.internal);
  EXPECT_EQ(c.errors, "");
}

TEST(TraceCtl, EachKeyDrivesItsOwnSwitch) {
  // The hdlc key under [other] is not read.
  Configured c = Configure("[traces]\nsignalling.events = yes\n[other]\nsignalling.hdlc = yes\n");
  EXPECT_TRUE(c.traces.events);
  EXPECT_FALSE(c.traces.hdlc || c.traces.orvagw || c.traces.isdn || c.traces.internal);
}

TEST(TraceCtl, InvalidValueIsReportedAndIgnored) {
  Configured c = Configure(
      "# switches\n"
      "[traces]\n"
      "signalling.hdlc = yes\n"
      "signalling.isdn = maybe\n");
  EXPECT_EQ(c.errors, "traces: optional key \"signalling.isdn\" has invalid value=\"maybe\", line 4. Key will be ignored.\n");
  EXPECT_FALSE(c.traces.isdn);
  EXPECT_TRUE(c.traces.hdlc);
}

// The second [traces] resets all switches before applying its own keys, so isdn from the first
// subsection is lost.
TEST(TraceCtl, TheLastSubsectionDecides) {
  Configured c = Configure(
      "[traces]\n"
      "signalling.isdn = yes\n"
      "signalling.hdlc = yes\n"
      "[traces]\n"
      "signalling.hdlc = yes\n");
  EXPECT_FALSE(c.traces.isdn) << "each subsection starts from all off";
  EXPECT_TRUE(c.traces.hdlc);
}

TEST(TraceCtl, ConfiguringASubsectionResetsEverySwitch) {
  TraceCtl t;
  t.hdlc = t.orvagw = t.events = t.isdn = t.internal = true;
  IniFile::File file;
  std::istringstream in("[traces]\n");
  in >> file;
  std::ostringstream errors;
  // Indexing with [0] passes a single subsection, and even an empty one clears every switch.
  t.Configure(file["traces"][0], errors);
  EXPECT_FALSE(t.hdlc || t.orvagw || t.events || t.isdn || t.internal);
}

// The file has no [traces] section, so nothing is reset and no error is written.
TEST(TraceCtl, NoSectionLeavesTheSwitchesAlone) {
  TraceCtl t;
  t.isdn = true;
  IniFile::File file;
  std::ostringstream errors;
  t.Configure(file["traces"], errors);
  EXPECT_TRUE(t.isdn);
  EXPECT_EQ(errors.str(), "");
}

}  // namespace trace_ctl_test
