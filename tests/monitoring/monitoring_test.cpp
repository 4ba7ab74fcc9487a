// The monitoring library's own logic: the readers of the board's texts, the
// queueing of monitoring items into the agents' buffers, and the reading of
// the "snmpagent" configuration.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <iterator>
#include <sstream>

#include "asn1/per/coder_env.h"
#include "core/config/ini_file.h"
#include "monitoring/board_readers.h"
#include "monitoring/snmp_agent_ctrl.h"
#include "monitoring/snmp_set_parts.h"
#include "monitoring/status_files.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace monitoring_test {

TEST(BoardReaders, FramerStatusFile) {
  // Values are taken from lines whose label, padding and colon match exactly.
  const auto r = Monitoring::ParseFramerStatus(
      "Framer PEB 22554 channel 1\n"
      "Current state           : No Carrier\n"
      "Loss of Signal          : yes\n"
      "Loss of Frame Alignment : no\n"
      "Receive Slip Negative   : 12\n"
      "Receive Slip Positive   : 3x\n");
  EXPECT_EQ(r.description, "No Carrier");
  EXPECT_EQ(r.lossOfSignal, true);
  EXPECT_EQ(r.lossOfFrame, false);
  EXPECT_EQ(r.negativeSlips, 12);
  // "3x" does not parse as a whole number, so the optional stays empty instead of becoming 3.
  EXPECT_EQ(r.positiveSlips, std::nullopt) << "not a number: left as it was";
  const auto empty = Monitoring::ParseFramerStatus("Current state : AIS\n");
  // With a single space before the colon the label does not match, so no description is read.
  EXPECT_EQ(empty.description, std::nullopt) << "the labels are matched with their padding";
}

TEST(BoardReaders, DriverBuildText) {
  struct Case {
    const char* line;
    const char* text;
  } cases[] = {
      {"voice driver 3.2.0 2026-03-14\n", "driver [3.2.0 2026-03-14]"},
      {"voice driver 3.2.0 2026-03-14 extra\n", "driver [3.2.0 2026-03-14]"},
      {"voice driver 3.2.0\n", "driver [3.2.0]"},
      {"voice  driver\t 3.2.0\r\n", "driver [3.2.0]"},  // runs of blanks give no tokens; tabs are trimmed
      {"voice driver\n", "none"},
      {"", "none"},
  };
  // The version is formed from at most the third and fourth tokens and anything after them is
  // dropped; a line with fewer than three tokens gives "none".
  for (const Case& c : cases) EXPECT_EQ(Monitoring::DriverBuildText(c.line), c.text) << c.line;
}

TEST(BoardReaders, ConfigurationArchiveNames) {
  // A name is config, 8 hex digits, a dot and 16 hex digits. The text joins both numbers with a
  // dash, and the first number is the major version, so 0x0a gives 10.
  const auto v = Monitoring::ParseConfigArchiveName("config.0000000a.00000000000000ff");
  ASSERT_TRUE(v);
  EXPECT_EQ(Monitoring::ConfigVersionText(*v), "0000000a-00000000000000ff");
  EXPECT_EQ(v->major, 10u);
  for (const char* other : {"config.2save.tar.bz2", "config.2save.tar.bz2.00000000000000", "server.conf",
                            "config.0000000a", "config.0000000g.00000000000000ff", "config."})
    EXPECT_FALSE(Monitoring::ParseConfigArchiveName(other)) << other;
  EXPECT_EQ(Monitoring::ConfigVersionText({}), "ffffffff-ffffffffffffffff");
}

TEST(BoardReaders, TemperatureAndPathComponents) {
  // The temperature is the text before the first blank, tab or newline; a bare newline gives an
  // empty string.
  EXPECT_EQ(Monitoring::TemperatureText("41 C\n"), "41");
  EXPECT_EQ(Monitoring::TemperatureText("41\tC"), "41");
  EXPECT_EQ(Monitoring::TemperatureText("\n"), "");
  // A path component must be non-empty, must not be "." or "..", and must contain no slash.
  for (const char* bad : {"", ".", "..", "a/b", "/"}) EXPECT_FALSE(Monitoring::SafeComponent(bad)) << bad;
  EXPECT_TRUE(Monitoring::SafeComponent("net"));
}

// Settings renders each queued setting as "uniq section.name[index]=value" so that whole buffers
// compare as lists of strings.
std::vector<std::string> Settings(const MON::Command* command) {
  std::vector<std::string> out;
  for (auto& s : command->get_snmp_set().get_commands()) {
    const auto& id = s.get_id().get_name();
    out.push_back(std::to_string(int(s.get_uniq())) + " " + static_cast<const std::string&>(id.get_section()) + "." +
                  static_cast<const std::string&>(id.get_name()) + "[" + std::to_string(int(id.get_index())) +
                  "]=" + static_cast<const std::string&>(s.get_value()));
  }
  return out;
}

TEST(SnmpAgentCtrl, ItemsLandInTheBuffersTheirMaskNames) {
  SnmpAgentCtrl ctrl;
  // Only masks 2 and 4 name buffers. The other masks give null, both before sends and after them.
  ASSERT_EQ(ctrl.pending(0), nullptr);
  ASSERT_EQ(ctrl.pending(1), nullptr);
  // The uniq counter is shared and advances once per buffered copy. powerStatus, with mask 6,
  // takes 1 in buffer 2 and 2 in buffer 4; extBoardStatus then takes 3 and sgBuildVersion takes 4.
  // Type 99 has no item, so it is dropped without using a number.
  ctrl.Send(SnmpAgentCtrl::powerStatus, "3");
  ctrl.Send(SnmpAgentCtrl::extBoardStatus, 7, "1");
  ctrl.Send(SnmpAgentCtrl::sgBuildVersion, "v1\n");
  ctrl.Send(SnmpAgentCtrl::MonitoringItemType(99), "ignored");
  EXPECT_THAT(Settings(ctrl.pending(2)),
              ElementsAre("1 gatewayCommon.powerStatus[0]=3", "3 extBoardTable.extBoardStatus[7]=1"));
  EXPECT_THAT(Settings(ctrl.pending(4)),
              ElementsAre("2 gatewayCommon.powerStatus[0]=3", "4 statusGeneral.sgBuildVersion[0]=v1\n"));
  ctrl.OnDpcSend();  // no agents: flushed and dropped
  EXPECT_TRUE(ctrl.pending(2)->get_snmp_set().get_commands().empty());
  EXPECT_TRUE(ctrl.pending(4)->get_snmp_set().get_commands().empty());
  ctrl.Send(SnmpAgentCtrl::temperature, "40");
  // After the flush the counter goes on from 5, and temperature, with mask 2, lands only in buffer
  // 2.
  EXPECT_THAT(Settings(ctrl.pending(2)), ElementsAre("5 gatewayCommon.temperature[0]=40")) << "uniq never restarts";
  EXPECT_TRUE(ctrl.pending(4)->get_snmp_set().get_commands().empty());
}

TEST(SnmpAgentCtrl, EveryItemHasItsSectionAndMask) {
  SnmpAgentCtrl ctrl;
  int masks[7] = {};
  // Every type below kItemCount must have an item whose mask is 2, 4 or 6. masks is indexed by the
  // mask value itself, hence its size of 7.
  for (int t = 0; t < SnmpAgentCtrl::kItemCount; ++t) {
    const auto* item = ctrl.item(SnmpAgentCtrl::MonitoringItemType(t));
    ASSERT_NE(item, nullptr) << t;
    ASSERT_TRUE(item->mask == 2 || item->mask == 4 || item->mask == 6) << t;
    ++masks[item->mask];
  }
  // The counts expected per mask are 12 items on both buffers, 4 on buffer 4 only and 19 on buffer
  // 2 only, 35 items in all.
  EXPECT_EQ(masks[6], 12);
  EXPECT_EQ(masks[4], 4);
  EXPECT_EQ(masks[2], 19);
  EXPECT_EQ(ctrl.item(SnmpAgentCtrl::temperature)->section, "gatewayCommon");
  EXPECT_EQ(ctrl.item(SnmpAgentCtrl::ifOperStatus)->name, "ifOperStatus");
}

TEST(SnmpAgentCtrl, PingIsOneOctet) {
  MON::Message m;
  m.get_pdu().get_command().get_ping();
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(ASN1::CoderEnv(ASN1::CoderEnv::per_Aligned).encode(m, std::back_inserter(bytes)));
  // The whole encoding of a ping is pinned to a single octet.
  EXPECT_EQ(bytes, std::vector<uint8_t>{0x18});
}

TEST(SnmpAgentCtrl, ConfigurationMakesOneInstancePerSubsection) {
  std::istringstream text(
      "[snmpagent]\nhost = 127.0.0.1:7161\nname = tarq\n"
      "[snmpagent]\nhost = 127.0.0.1\nname = tarq\n"
      "[snmpagent]\nhost = 127.0.0.1:7162\nname = other\n"
      "[snmpagent]\nhost = 127.0.0.1:7163\nname = 9\n"
      "[snmpagent]\nhost = 127.0.0.1:7164\nhost = 127.0.0.1:7165\nname = orvagw.il\n");
  IniFile::File file;
  text >> file;
  SnmpAgentCtrl ctrl;
  std::ostringstream errors;
  // Each of the five subsections yields an instance even when its values are refused, so indexes 0
  // to 4 follow the text order. Only the first one, which has a port and an accepted name, gets a
  // connection.
  ctrl.CreateInstances(file["snmpagent"], errors);
  ASSERT_EQ(ctrl.instances().size(), 5u);
  EXPECT_EQ(ctrl.instances()[0]->label(), "snmpagent.tarq 127.0.0.1:7161");
  EXPECT_EQ(ctrl.instances()[0]->address_type(), SnmpAgentInstance::tarq);
  EXPECT_NE(ctrl.instances()[0]->connection(), nullptr);
  EXPECT_EQ(ctrl.instances()[1]->connection(), nullptr) << "no port: not used";
  EXPECT_EQ(ctrl.instances()[2]->connection(), nullptr);
  // A numeric name is taken as the address type itself.
  EXPECT_EQ(ctrl.instances()[3]->address_type(), 9);
  EXPECT_EQ(ctrl.instances()[4]->connection(), nullptr);
  // The refused name is reported with its line, 9. The duplicated host is reported with both of
  // its lines, 14 and 15, and that instance gets no connection.
  EXPECT_EQ(errors.str(),
            "snmpagent: required key \"name\" has invalid value=\"other\", line 9\n"
            "snmpagent: required key \"host\" is duplicated!\n"
            "snmpagent:  first occurence at 14 line.\n"
            "snmpagent:  second occurence at 15 line.\n");
  // Sending to instances without a link drops the message quietly.
  ctrl.Send(SnmpAgentCtrl::powerStatus, "1");
  ctrl.OnDpcSend();
  ctrl.SendTrapsink({"10.0.0.1"});
}

// A message as an agent receives it: encoded, then decoded as the agent
// does; false when the agent could not read it.
bool AgentReads(const MON::Command& command, MON::Message& read) {
  // The agent only reads messages, so a false from either the encode or the decode counts as
  // unreadable.
  MON::Message message;
  message.get_pdu().set_command(command);
  std::vector<uint8_t> bytes;
  if (!ASN1::CoderEnv(ASN1::CoderEnv::per_Aligned).encode(message, std::back_inserter(bytes))) return false;
  return ASN1::CoderEnv(ASN1::CoderEnv::per_Aligned).decode(bytes.data(), bytes.data() + bytes.size(), read, true);
}

// Uniq and index both run from 1 to count, so any reordering or loss across parts shows up in
// either field.
MON::SnmpSetCommands Settings(int count) {
  MON::SnmpSetCommands settings;
  for (int uniq = 1; uniq <= count; ++uniq) {
    MON::SnmpSetCommand setting;
    setting.get_uniq() = uniq;
    MON::IniName& name = setting.get_id().get_name();
    name.get_section() = "emPhoneTable";
    name.get_name() = "emPhoneStatus";
    name.get_index() = uniq;
    setting.get_value() = std::to_string(uniq % 3);
    settings.get_commands().push_back(setting);
  }
  return settings;
}

TEST(SnmpSetParts, AListLongerThanAnAgentReadsTravelsInPartsItCanRead) {
  MON::Command whole;
  whole.set_snmp_set(Settings(300));
  MON::Message read;
  ASSERT_FALSE(AgentReads(whole, read)) << "300 settings in one command are beyond what an agent decodes";

  const struct {
    int settings;
    std::vector<size_t> part_sizes;
  } cases[] = {{0, {}}, {1, {1}}, {128, {128}}, {129, {128, 1}}, {300, {128, 128, 44}}};
  for (const auto& c : cases) {
    std::vector<size_t> sizes;
    int next_uniq = 1;
    for (const MON::Command& part : SnmpSetParts(Settings(c.settings))) {
      ASSERT_TRUE(AgentReads(part, read)) << c.settings << " settings";
      const auto& list = read.get_pdu().get_command().get_snmp_set().get_commands();
      sizes.push_back(list.size());
      // next_uniq is carried from one part to the next, so the order is also checked across part
      // boundaries.
      for (size_t i = 0; i < list.size(); ++i, ++next_uniq) {
        EXPECT_EQ(list[i].get_uniq(), next_uniq) << c.settings << " settings: order and numbers kept";
        EXPECT_EQ(list[i].get_id().get_name().get_index(), next_uniq);
      }
    }
    EXPECT_EQ(sizes, c.part_sizes) << c.settings << " settings";
    // After the last part next_uniq must equal settings plus one: for 300 settings it ends at 301.
    EXPECT_EQ(next_uniq, c.settings + 1) << "no setting lost";
  }
}

}  // namespace monitoring_test
