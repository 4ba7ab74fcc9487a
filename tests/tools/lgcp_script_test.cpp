// kelvad-ctl lgcp: the step language, where a bad line is reported, how
// expectations take messages, and printed messages reading back.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/lgcp/LGCP.h"
#include "protocol/mon/MON.h"
#include "tools/ctl/lgcp_link.h"
#include "tools/ctl/lgcp_script.h"

namespace lgcp_script_test {

using ctl::ScriptStep;
using Kind = ctl::ScriptStep::Kind;

// Encodes with the tool's own encoder, so step octets are compared with encoder output rather than
// hand-written bytes. A failed encode fails the calling test and returns whatever out holds.
std::vector<uint8_t> Octets(const ASN1::AbstractData& value) {
  std::vector<uint8_t> out;
  EXPECT_TRUE(ctl::EncodeMessage(value, out));
  return out;
}

LGCP::Message Ping(int seq) {
  LGCP::Message m;
  m.set_seq(ASN1::INTEGER(seq));
  // The get_ calls are made only to choose the command and ping alternatives; the returned
  // reference is not used.
  m.get_pdu().get_command().get_ping();
  return m;
}

TEST(LgcpScript, StepsAndWhereEachStarts) {
  // Comment lines and blank lines yield no step, and a step's line is where it starts. A bare
  // value beginning with { is a send, and a value runs across lines until its braces balance,
  // ignoring braces and quotes inside strings. An expect without a timeout gets 5000 ms, and
  // unquoted text has its runs of spaces collapsed. In quoted text a doubled quote stands for one
  // quote.
  const std::string script =
      "# the quick start\n"
      "\n"
      "send { seq 1, pdu command : ping : NULL }\n"
      "  wait 250\n"
      "{\n"
      "  seq 2,\n"
      "  pdu command : display : snmpTrapReceivers : { \"a}b{\", \"it's\" }\n"
      "}\n"
      "expect pdu   response : success\n"
      "expect \"slot 10\" 2000\n"
      "expect \"say \"\"hi\"\"\"\n"
      "send\t{ seq 3,\n"
      "  pdu command : ping : NULL }\n";
  std::vector<ScriptStep> steps;
  ctl::ScriptError error;
  ASSERT_TRUE(ctl::ReadScript(script, ctl::LgcpDialect(), steps, error)) << error.text();
  ASSERT_EQ(steps.size(), 7u);
  const struct {
    Kind kind;
    unsigned line;
    unsigned ms;
    const char* text;
  } want[] = {
      {Kind::send, 3, 0, ""},
      {Kind::wait, 4, 250, ""},
      {Kind::send, 5, 0, ""},
      {Kind::expect, 9, 5000, "pdu response : success"},
      {Kind::expect, 10, 2000, "slot 10"},
      {Kind::expect, 11, 5000, "say \"hi\""},
      {Kind::send, 12, 0, ""},
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(steps[i].kind, want[i].kind);
    EXPECT_EQ(steps[i].line, want[i].line);
    EXPECT_EQ(steps[i].ms, want[i].ms);
    EXPECT_EQ(steps[i].text, want[i].text);
  }
  // Steps 0 and 6 are written on one line and split across two lines after a tab, so both must
  // encode exactly like directly built pings.
  EXPECT_EQ(steps[0].octets, Octets(Ping(1)));
  EXPECT_EQ(steps[6].octets, Octets(Ping(3)));
  // The braces and the apostrophe inside the strings did not end the value.
  const auto& display = dynamic_cast<const LGCP::Message&>(*steps[2].message);
  const auto& receivers = display.get_pdu().get_command().get_display().get_snmpTrapReceivers();
  ASSERT_EQ(receivers.size(), 2u);
  EXPECT_EQ(std::string(receivers[0]), "a}b{");
  EXPECT_EQ(std::string(receivers[1]), "it's");
}

TEST(LgcpScript, ABadLineSaysItsLineAndColumn) {
  const struct {
    const char* script;
    unsigned line, column;
    const char* says;
  } cases[] = {
      {"send { seq 1, pdu command : pnig : NULL }", 1, 29, "expected"},
      {"wait 1\n{\n  seq 1,\n  slot 2000,\n  pdu command : ping : NULL\n}\n", 4, 8, "expected"},
      {"{ seq 1,\n  pdu command : ping : NULL }}\n", 2, 30, "expected"},
      {"\n   { seq 1 pdu command : ping : NULL }", 2, 12, "expected"},
      {"send { seq 1,\n pdu command : ping : NULL\n", 1, 6, "no closing '}'"},
      {"send { seq 1, pdu command : display : snmpTrapReceivers : { \"}\n", 1, 6, "no closing '}'"},
      {"wait soon", 1, 6, "milliseconds"},
      {"wait 3600001", 1, 6, "milliseconds"},
      {"wait 10 more", 1, 9, "end of line"},
      {"  frobnicate 3", 1, 3, "\"frobnicate\""},
      {"send", 1, 5, "needs a value"},
      {"expect", 1, 7, "needs the text"},
      {"expect \"slot 10", 1, 8, "no closing '\"'"},
      {"expect \"slot 10\" soon", 1, 18, "milliseconds"},
      {"expect \"slot 10\" 20 x", 1, 21, "end of line"},
  };
  // One frame holds at most 65531 octets of message.
  auto receivers = [](int count) {
    // Each string holds 15000 octets, so four strings come to just over 60000 octets and fit in
    // one frame, while five come to over 75000 and do not.
    std::string list;
    for (int i = 0; i < count; ++i) list += (i ? ", \"" : "\"") + std::string(15000, 'a') + "\"";
    return "send { pdu command : display : snmpTrapReceivers : { " + list + " } }";
  };
  const std::string fits = receivers(4), big = receivers(5);
  // taken receives the steps of both reads; only the results and the second read's error are
  // checked.
  std::vector<ScriptStep> taken;
  ctl::ScriptError error;
  EXPECT_TRUE(ctl::ReadScript(fits, ctl::LgcpDialect(), taken, error)) << error.text();
  EXPECT_FALSE(ctl::ReadScript(big, ctl::LgcpDialect(), taken, error));
  // The oversize refusal points at the value's opening brace, column 6 after "send ".
  EXPECT_EQ(error.column, 6u);
  EXPECT_NE(error.text().find("more than one frame carries (65531)"), std::string::npos) << error.text();

  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    std::vector<ScriptStep> steps;
    ctl::ScriptError error;
    ASSERT_FALSE(ctl::ReadScript(c.script, ctl::LgcpDialect(), steps, error));
    EXPECT_EQ(error.line, c.line) << error.text();
    EXPECT_EQ(error.column, c.column) << error.text();
    EXPECT_NE(error.text().find(c.says), std::string::npos) << error.text();
  }
}

TEST(LgcpScript, TypedLinesGoOnAfterARefusedOne) {
  // Feed returns nothing while a value is still open, as in_value shows.
  ctl::ScriptReader reader(ctl::LgcpDialect());
  EXPECT_EQ(reader.Feed("{ seq 1,"), ctl::ScriptReader::Result::nothing);
  EXPECT_TRUE(reader.in_value());
  EXPECT_EQ(reader.Feed("  pdu command : ping : NUL }"), ctl::ScriptReader::Result::error);
  EXPECT_EQ(reader.error().line, 2u);
  EXPECT_EQ(reader.error().column, 24u);
  EXPECT_FALSE(reader.in_value());
  EXPECT_EQ(reader.Feed("{ seq 2, pdu command : ping : NULL }"), ctl::ScriptReader::Result::step);
  EXPECT_EQ(reader.step().octets, Octets(Ping(2)));
  EXPECT_EQ(reader.step().line, 3u);
  // With nothing pending, Finish reports nothing.
  EXPECT_EQ(reader.Finish(), ctl::ScriptReader::Result::nothing);
}

TEST(LgcpScript, AnExpectationSkipsOnlyTheSignalsItDoesNotName) {
  // In every matched case below, the expected text appears inside the one-line message. Otherwise
  // a signal is skipped, while a response or undecodable message fails; for example, an
  // expectation of success fails on an error response but skips a power signal.
  const std::string power = "{ pdu signal : power : both }";
  const std::string success = "{ seq 4, slot 10, pdu response : success : NULL }";
  const std::string error = "{ seq 4, slot 10, pdu response : error : slotNotExists }";
  const struct {
    const char* expected;
    ctl::PduKind kind;
    const std::string& message;
    ctl::Verdict verdict;
  } cases[] = {
      {"seq 4, slot 10, pdu response : success", ctl::PduKind::response, success, ctl::Verdict::matched},
      {"pdu response : success", ctl::PduKind::response, error, ctl::Verdict::failed},
      {"pdu response : success", ctl::PduKind::signal, power, ctl::Verdict::skipped},
      {"power : both", ctl::PduKind::signal, power, ctl::Verdict::matched},
      {"power : main", ctl::PduKind::signal, power, ctl::Verdict::skipped},
      {"error : slotNotExists", ctl::PduKind::response, error, ctl::Verdict::matched},
      {"(undecodable", ctl::PduKind::other, "(undecodable: 00)", ctl::Verdict::matched},
      {"ping", ctl::PduKind::other, "(undecodable: 00)", ctl::Verdict::failed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(ctl::JudgeMessage(c.expected, c.kind, c.message), c.verdict);
  }
  // Both sides are compared in one-line form.
  LGCP::Message m;
  m.set_seq(ASN1::INTEGER(4));
  m.set_slot(10u);
  m.get_pdu().get_response().get_success();
  EXPECT_EQ(ctl::OneLine(m.asValueNotation()), success);
}

// What the tool prints reads back as the same octets, in both protocols.
TEST(LgcpScript, PrintedMessagesReadBackToTheSameOctets) {
  std::vector<std::pair<const ctl::Dialect*, ASN1::AbstractData*>> values;
  // The values exercise the notation's edges: a negative seq, slot 1023, octets 00 and ff, a
  // nested create, and a MON string holding spaces and braces.
  auto* signal = new LGCP::Message;
  signal->set_slot(11u);
  signal->get_pdu().get_signal().get_transmitter().set_active(ASN1::INTEGER(1030));
  values.push_back({&ctl::LgcpDialect(), signal});
  auto* user = new LGCP::Message;
  user->set_seq(ASN1::INTEGER(-7));
  user->set_slot(1023u);
  user->get_pdu().get_command().get_userData() = std::vector<uint8_t>{0x00, 0x7b, 0xff};
  values.push_back({&ctl::LgcpDialect(), user});
  auto* trunk = new LGCP::Message;
  trunk->set_seq(ASN1::INTEGER(3));
  trunk->set_slot(10u);
  trunk->get_pdu().get_command().get_create().get_trunk().get_timeslot() = 5u;
  values.push_back({&ctl::LgcpDialect(), trunk});
  auto* mon = new MON::Message;
  MON::SnmpSetCommand setting;
  setting.get_uniq() = 1;
  setting.get_id().get_name().get_section() = "gatewayCommon";
  setting.get_id().get_name().get_name() = "powerStatus";
  setting.get_value() = "3 {x}";
  mon->get_pdu().get_command().get_snmp_set().get_commands().push_back(setting);
  values.push_back({&ctl::MonDialect(), mon});
  for (auto& [dialect, value] : values) {
    const std::string printed = value->asValueNotation();
    SCOPED_TRACE(printed);
    std::vector<ScriptStep> steps;
    ctl::ScriptError error;
    // A comment line in front, like a heading with a time, must be skipped so that the printed
    // value reads back as exactly one send step.
    ASSERT_TRUE(ctl::ReadScript("# 10:00:00.000 received\n" + printed + "\n", *dialect, steps, error))
        << error.text();
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].octets, Octets(*value));
    delete value;
  }
}

TEST(LgcpScript, TargetsNameAnAddressAndAPort) {
  const struct {
    const char* text;
    const char* address;  // "" when refused
  } cases[] = {
      {"20001", "127.0.0.1:20001"},
      {"localhost:7161", "127.0.0.1:7161"},
      {"192.168.10.1:20001", "192.168.10.1:20001"},
      {"0", ""},
      {"65536", ""},
      {"gateway:20001", ""},
      {"10.0.0.1:", ""},
      {"10.0.0.1:x1", ""},
  };
  for (const auto& c : cases) {
    std::string address, error;
    // An empty expected address marks a refused text, so its first character decides which return
    // value is expected.
    EXPECT_EQ(ctl::ParseTarget(c.text, address, error), *c.address != '\0') << c.text << ": " << error;
    if (*c.address) {
      EXPECT_EQ(address, c.address);
    }
  }
}

}  // namespace lgcp_script_test
