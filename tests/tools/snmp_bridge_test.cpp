// The SNMP bridge without SNMP: item rows as OIDs, the MIB's typed objects
// rendered from item texts, the checks a set passes or fails, and the
// notifications a change raises.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tools/snmp_bridge/bridge.h"
#include "tools/snmp_bridge/mib_view.h"

namespace snmp_bridge_test {

using namespace SnmpBridge;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Appends the given arcs to the OID that Under returns for Oids::objects, so each typed object and
// the item table are named below the MIB's object subtree.
Oid Obj(std::initializer_list<uint32_t> arcs) {
  Oid oid = Under({Oids::objects});
  oid.insert(oid.end(), arcs);
  return oid;
}

// Builds the instance OID of one item-table cell: the table's entry arc 1, the column, then the
// key's index from ItemIndex. For {"e1", "ab", 3} the index arcs are 2 'e' '1' 2 'a' 'b' 3; a key
// with no index leaves only the column prefix.
Oid ColumnOid(unsigned column, const ItemKey& key) {
  Oid oid = Obj({Oids::itemTable, 1, column});
  const Oid index = ItemIndex(key);
  oid.insert(oid.end(), index.begin(), index.end());
  return oid;
}
Oid ValueOid(const ItemKey& key) { return ColumnOid(Oids::itemValue, key); }

// Builds the MON set command the bridge receives for one item; the unique number is fixed at 1
// because no test here reads it.
MON::SnmpSetCommand Setting(const std::string& section, const std::string& name, int index, const std::string& value) {
  MON::SnmpSetCommand c;
  c.get_uniq() = 1;
  c.get_id().get_name().get_section() = section;
  c.get_id().get_name().get_name() = name;
  c.get_id().get_name().get_index() = index;
  c.get_value() = value;
  return c;
}

// The board's C++ library orders vectors of 32-bit numbers by their first
// quarter only; the view's order must see every arc, on every target.
TEST(SnmpBridgeView, InstancesAreOrderedByEveryArc) {
  // A bare prefix, used to show that a shorter OID sorts before any extension of it.
  const Oid root = Under({1, 1, 1});
  const struct {
    Oid a, b;
  } ordered[] = {
      {Under({1, 1, 1, 4, 2, 'e', '1'}), Under({1, 1, 1, 5, 2, 'e', '1'})},  // differ after the first quarter
      {Under({1, 1, 1, 4, 2, 'e', '1'}), Under({1, 1, 1, 4, 2, 'e', '2'})},  // differ in the last arc
      {root, Under({1, 1, 1, 0})},                                           // a prefix comes first
      {Under({1, 1, 1, 255}), Under({1, 1, 1, 256})},                        // arcs as numbers, not octets
      {Under({1, 1, 1, 0xFFFF}), Under({1, 1, 1, 0x10000})},
  };
  // Each pair must order strictly, a before b and never b before a, which also rules out the two
  // comparing equal.
  for (const auto& c : ordered) {
    EXPECT_TRUE(OidOrder{}(c.a, c.b)) << OidText(c.a) << " < " << OidText(c.b);
    EXPECT_FALSE(OidOrder{}(c.b, c.a)) << OidText(c.b) << " !< " << OidText(c.a);
  }
  View view;
  // Ten insertions through operator[], but the first pair's a equals the second pair's a, so nine
  // distinct keys must remain; an order that ignored any arc would merge more of them.
  for (const auto& c : ordered) view[c.a], view[c.b];
  EXPECT_EQ(view.size(), 9u) << "no two instances merged";
}

TEST(SnmpBridgeItemIndex, KeysBecomeLengthPrefixedNamesAndTheRow) {
  EXPECT_EQ(ItemIndex({"e1", "ab", 3}), (Oid{2, 'e', '1', 2, 'a', 'b', 3}));
  EXPECT_EQ(ParseItemIndex({2, 'e', '1', 2, 'a', 'b', 3}), (ItemKey{"e1", "ab", 3}));
  // An empty section survives the round trip: its length arc is 0 and no name arcs follow it.
  EXPECT_EQ(ParseItemIndex(ItemIndex({"", "x", 0})), (ItemKey{"", "x", 0}));
  // Keys that cannot be an index.
  EXPECT_THAT(ItemIndex({"e1", "ab", -1}), IsEmpty());
  // A 49-octet section alone gives no index, yet two 48-octet names together do, so the limit
  // holds per name and not for the whole index.
  EXPECT_THAT(ItemIndex({std::string(49, 's'), "ab", 0}), IsEmpty());
  EXPECT_FALSE(ItemIndex({std::string(48, 's'), std::string(48, 'n'), 0}).empty());
  // Indexes that are no key.
  const Oid bad[] = {{}, {2, 'e'}, {2, 'e', '1', 2, 'a', 'b'}, {2, 'e', '1', 2, 'a', 'b', 3, 4},
                     {1, 300, 1, 'a', 0}, {49}, {1, 'e', 1, 'a', 0x80000000u}};
  // ParseItemIndex must reject each: nothing at all, a name cut short, no row arc, an arc after
  // the row, a name arc of 300 that no octet holds, a lone length arc, and a row of 0x80000000
  // beyond the largest int.
  for (const Oid& index : bad) EXPECT_FALSE(ParseItemIndex(index)) << OidText(index);
}

// One case of the rendering test: an item as stored, and the typed MIB object it should also
// appear as, with that object's type and number.
struct Typed {
  const char* section;
  const char* name;
  int index;
  const char* value;
  Oid oid;  // empty: no typed object
  VarType type;
  int64_t number;
};

TEST(SnmpBridgeView, TypedObjectsRenderTheItemsThatFitThem) {
  const Typed cases[] = {
      {"gatewayCommon", "powerStatus", 0, "3", Obj({2, 1, 0}), VarType::integer, 3},
      {"gatewayCommon", "gatewayDip", 0, "4294967295", Obj({2, 2, 0}), VarType::unsigned32, 4294967295},
      {"gatewayCommon", "controllerStatus", 0, "5", Obj({2, 4, 0}), VarType::integer, 5},
      {"e1Table", "e1Connected", 3, "0", Obj({3, 1, 2, 3}), VarType::integer, 2},
      {"e1Table", "e1Connected", 1, "1", Obj({3, 1, 2, 1}), VarType::integer, 1},
      {"e1Table", "e1SignalLoss", 2, "1", Obj({3, 1, 4, 2}), VarType::integer, 1},
      {"e1Table", "e1NegSlipCount", 4, "17", Obj({3, 1, 6, 4}), VarType::unsigned32, 17},
      {"ifTable", "ifOperStatus", 2, "2", Obj({4, 1, 4, 2}), VarType::integer, 2},
      // Texts that do not fit the typed object stay in the generic table.
      {"e1Table", "e1Connected", 2, "yes", {}, VarType::integer, 0},
      {"e1Table", "e1PosSlipCount", 2, "-1", {}, VarType::integer, 0},
      {"gatewayCommon", "gatewayDip", 0, "4294967296", {}, VarType::integer, 0},
      {"gatewayCommon", "powerStatus", 0, "", {}, VarType::integer, 0},
      {"gatewayCommon", "powerStatus", 0, "3x", {}, VarType::integer, 0},
      // Items with no typed object.
      {"gatewayCommon", "driverBuild", 0, "x", {}, VarType::integer, 0},
      {"net", "ip", 2, "10.0.0.1", {}, VarType::integer, 0},
  };
  // Each case gets a table of its own, so the view holds only this item's generic row plus, when
  // the text fits, its one typed object.
  for (const Typed& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "." + c.name + " = " + c.value);
    ItemTable table;
    // The third argument is the change stamp; only the changed column read later in this test
    // depends on it.
    table.Store({c.section, c.name, c.index}, c.value, 250);
    const View view = BuildView(table);
    const ItemKey key{c.section, c.name, c.index};
    ASSERT_TRUE(view.count(ValueOid(key)));
    EXPECT_EQ(view.at(ValueOid(key)).text, c.value);
    // Three objects are the item's generic row, one per column; a fourth is the typed object, as
    // when powerStatus "3" gives the integer 3.
    EXPECT_EQ(view.size(), c.oid.empty() ? 3u : 4u);
    if (c.oid.empty()) continue;
    ASSERT_TRUE(view.count(c.oid)) << OidText(c.oid);
    EXPECT_EQ(view.at(c.oid).type, c.type);
    // The number is not always the text read as a number: e1Connected "0" renders as 2 while "1"
    // renders as 1.
    EXPECT_EQ(view.at(c.oid).number, c.number);
  }
  // Items whose typed object is text show the text itself, while their generic row reports
  // Syntax::text as type and the Store stamp as timeticks.
  ItemTable table;
  table.Store({"gatewayCommon", "temperature", 0}, "41", 7);
  table.Store({"e1Table", "e1StatusDsc", 2}, "No Carrier", 9);
  const View view = BuildView(table);
  EXPECT_EQ(view.at(Obj({2, 3, 0})).text, "41");
  EXPECT_EQ(view.at(Obj({3, 1, 3, 2})).text, "No Carrier");
  const Oid type = ColumnOid(Oids::itemType, {"e1Table", "e1StatusDsc", 2});
  const Oid changed = ColumnOid(Oids::itemChanged, {"e1Table", "e1StatusDsc", 2});
  EXPECT_EQ(view.at(type).number, int(Syntax::text));
  EXPECT_EQ(view.at(changed).type, VarType::timeticks);
  EXPECT_EQ(view.at(changed).number, 9);
}

TEST(SnmpBridgeView, AnItemChangesItsStampOnlyWhenItsValueChanges) {
  ItemTable table;
  // Store tells a new key, a changed text and an unchanged one apart; only added and changed set
  // the stamp, so the repeat at 20 keeps 10.
  EXPECT_EQ(table.Store({"a", "b", 0}, "1", 10), ItemTable::Change::added);
  EXPECT_EQ(table.Store({"a", "b", 0}, "1", 20), ItemTable::Change::same);
  EXPECT_EQ(table.Find({"a", "b", 0})->changed, 10u);
  EXPECT_EQ(table.Store({"a", "b", 0}, "2", 30), ItemTable::Change::changed);
  EXPECT_EQ(table.Find({"a", "b", 0})->changed, 30u);
  // An ordinary item is writable while e1StatusDsc is not, though both were stored the same way,
  // so writability follows from the key.
  EXPECT_TRUE(table.Find({"a", "b", 0})->writable);
  table.Store({"e1Table", "e1StatusDsc", 1}, "x", 0);
  EXPECT_FALSE(table.Find({"e1Table", "e1StatusDsc", 1})->writable);
  // Find returns null for a key never stored, even one with the same section and row as a stored
  // item.
  EXPECT_EQ(table.Find({"e1Table", "e1Connected", 1}), nullptr);
}

// One attempted set: the target OID, the SNMP type offered, the value, and the check result
// expected.
struct SetCase {
  const char* what;
  Oid oid;
  VarType type;
  std::string value;
  SetError expected;
};

TEST(SnmpBridgeSet, OnlyTheValueOfASettableItemTakesPrintableText) {
  ItemTable table;
  const ItemKey settable{"net", "ip", 2}, reading{"gatewayCommon", "powerStatus", 0};
  table.Store(settable, "10.0.0.1", 0);
  table.Store(reading, "3", 0);
  // Only text of the right type to the value column of an existing writable item passes, up to
  // 1024 octets; readings, typed objects and other columns are not writable; unknown rows, broken
  // indexes and absent objects cannot be created; integers are the wrong type; 1025 octets is the
  // wrong length; a line end or a byte above 127 is the wrong value.
  const SetCase cases[] = {
      {"text to a settable value", ValueOid(settable), VarType::octets, "10.0.0.2", SetError::none},
      {"empty text", ValueOid(settable), VarType::octets, "", SetError::none},
      {"the longest text", ValueOid(settable), VarType::octets, std::string(1024, 'x'), SetError::none},
      {"a gateway reading", ValueOid(reading), VarType::octets, "1", SetError::notWritable},
      {"a typed object", Obj({2, 1, 0}), VarType::integer, "", SetError::notWritable},
      {"an item's type column", ColumnOid(Oids::itemType, settable), VarType::integer, "", SetError::notWritable},
      {"a row that does not exist", ValueOid({"net", "ip", 3}), VarType::octets, "x", SetError::noCreation},
      {"a broken row index", Obj({1, 1, Oids::itemValue, 9}), VarType::octets, "x", SetError::noCreation},
      {"an object the MIB lacks", Obj({9, 1}), VarType::octets, "x", SetError::noCreation},
      {"a typed object's missing row", Obj({3, 1, 2, 1}), VarType::integer, "", SetError::noCreation},
      {"an integer to text", ValueOid(settable), VarType::integer, "", SetError::wrongType},
      {"an unsigned to text", ValueOid(settable), VarType::unsigned32, "", SetError::wrongType},
      {"text too long", ValueOid(settable), VarType::octets, std::string(1025, 'x'), SetError::wrongLength},
      {"a line end", ValueOid(settable), VarType::octets, "a\nb", SetError::wrongValue},
      {"a byte past ASCII", ValueOid(settable), VarType::octets, "caf\xc3\xa9", SetError::wrongValue},
  };
  for (const SetCase& c : cases) {
    ItemKey key;
    // Errors are compared as SetErrorText strings so that a failure prints their names.
    EXPECT_EQ(SetErrorText(CheckSet(table, c.oid, c.type, c.value, key)), std::string(SetErrorText(c.expected)))
        << c.what;
    // The key is compared only on success, the one case where CheckSet is expected to name the
    // item it would write.
    if (c.expected == SetError::none) {
      EXPECT_EQ(key, settable) << c.what;
    }
  }
}

// Renders each notification as one line: the trap OID, then each object's value from the view, as
// text for octets, as a number otherwise, or ? when the view lacks the object.
class RecordingAgent : public AgentSide {
 public:
  void Notify(const Notification& n, const View& view) override {
    std::string line = OidText(n.trapOid);
    for (const Oid& o : n.objects) {
      auto at = view.find(o);
      line += " " + (at == view.end() ? "?" : at->second.type == VarType::octets ? at->second.text
                                                                                   : std::to_string(at->second.number));
    }
    notifications.push_back(line);
  }
  // Keeps every list it is given, so a test can count how often the targets were replaced.
  void SetTrapTargets(const std::vector<std::string>& hosts) { targets.push_back(hosts); }
  std::vector<std::string> notifications;
  std::vector<std::vector<std::string>> targets;
};

TEST(SnmpBridgeNotifications, AChangeNotifiesOnceAFirstValueOrTheSameValueNever) {
  RecordingAgent agent;
  std::vector<std::string> log;
  // Every stamp is 100 and log lines are collected; the test checks only what reaches the agent.
  Bridge bridge([] { return 100u; }, [&](const std::string& l) { log.push_back(l); });
  bridge.set_agent(&agent);
  const std::string framer = OidText(Under({Oids::notifications, Oids::framerStateChange}));
  const std::string power = OidText(Under({Oids::notifications, Oids::powerChange}));
  const std::string controller = OidText(Under({Oids::notifications, Oids::controllerStateChange}));

  // The first values: nothing to tell.
  bridge.OnSetting(Setting("e1Table", "e1Connected", 3, "1"));
  bridge.OnSetting(Setting("e1Table", "e1StatusDsc", 3, "Synchronized"));
  bridge.OnSetting(Setting("gatewayCommon", "powerStatus", 0, "3"));
  bridge.OnSetting(Setting("gatewayCommon", "controllerStatus", 0, "4"));
  // Changes are judged at the end of a message, and first values of items are not changes.
  bridge.EndOfMessage();
  EXPECT_THAT(agent.notifications, IsEmpty());

  // A framer's items change together: one notification with the new values.
  bridge.OnSetting(Setting("e1Table", "e1Connected", 3, "0"));
  bridge.OnSetting(Setting("e1Table", "e1StatusDsc", 3, "No Carrier"));
  bridge.OnSetting(Setting("gatewayCommon", "powerStatus", 0, "1"));
  // The same value twice in one message still yields a single power notification.
  bridge.OnSetting(Setting("gatewayCommon", "powerStatus", 0, "1"));  // the second buffer
  EXPECT_THAT(agent.notifications, IsEmpty()) << "not before the message is done";
  // The e1Connected and e1StatusDsc changes of row 3 become one framer notification carrying both
  // new values, e1Connected "0" rendered as 2; the power change follows it.
  bridge.EndOfMessage();
  EXPECT_THAT(agent.notifications, ElementsAre(framer + " 2 No Carrier", power + " 1"));

  agent.notifications.clear();
  // An unchanged status text and a changed slip count raise nothing; only the controller change is
  // reported.
  bridge.OnSetting(Setting("e1Table", "e1StatusDsc", 3, "No Carrier"));
  bridge.OnSetting(Setting("e1Table", "e1NegSlipCount", 3, "5"));
  bridge.OnSetting(Setting("gatewayCommon", "controllerStatus", 0, "5"));
  bridge.EndOfMessage();
  EXPECT_THAT(agent.notifications, ElementsAre(controller + " 5"));
}

TEST(SnmpBridgeNotifications, ANewTrapSinkListReplacesTheTargets) {
  RecordingAgent agent;
  Bridge bridge([] { return 0u; }, [](const std::string&) {});
  bridge.set_agent(&agent);
  // Builds a trap sink list; a port of 0 stands for a sink whose port field is left unset.
  auto sinks = [](std::vector<std::pair<std::string, int>> hosts) {
    MON::SnmpTrapsinks s;
    for (auto& [host, port] : hosts) {
      MON::SnmpTrapsink sink;
      sink.get_host() = host;
      if (port) sink.set_port(ASN1::INTEGER(port));
      s.get_trapsinks().push_back(sink);
    }
    return s;
  };
  bridge.OnTrapsinks(sinks({{"10.0.0.1", 0}, {"10.0.0.2", 1162}}));
  bridge.OnTrapsinks(sinks({{"10.0.0.1", 0}, {"10.0.0.2", 1162}}));  // the full resend
  bridge.OnTrapsinks(sinks({{"10.0.0.3", 0}}));
  // The identical resend never reaches the agent, so two lists are recorded; a set port appears as
  // host:port, an unset one as the bare host.
  EXPECT_THAT(agent.targets, ElementsAre(ElementsAre("10.0.0.1", "10.0.0.2:1162"), ElementsAre("10.0.0.3")));
}

TEST(SnmpBridgeNotifications, TrapReceiversBecomeTransportAddresses) {
  const std::pair<const char*, const char*> cases[] = {
      {"10.0.0.1", "udp:10.0.0.1:162"},
      {"10.0.0.1:1162", "udp:10.0.0.1:1162"},
      {"nms.example", "udp:nms.example:162"},
      {"::1", "udp6:[::1]:162"},
      {"fe80::1:2", "udp6:[fe80::1:2]:162"},
      {"[::1]", "udp6:[::1]:162"},
      {"[::1]:1162", "udp6:[::1]:1162"},
      // Not addresses.
      {"", ""},
      {"10.0.0.1:", ""},
      {":162", ""},
      {"10.0.0.1:x", ""},
      {"10.0.0.1:70000", ""},
      {"10.0.0.1:1234567", ""},
      {"a b", ""},
      {"[::1", ""},
      {"[]", ""},
      {"[::1]x", ""},
      {"[::1]:", ""},
      {"tcp:/x", ""},
  };
  // TrapPeer adds the default port 162 when none is given, brackets IPv6 hosts under udp6, and
  // returns an empty string for any host it cannot read, such as a port above 65535 or an unclosed
  // bracket.
  for (const auto& [host, peer] : cases) EXPECT_EQ(TrapPeer(host, 162), peer) << host;
}

TEST(SnmpBridgeNotifications, ItemsWithoutAnOidAreKeptOutOfTheMibWithALogLine) {
  std::vector<std::string> log;
  Bridge bridge([] { return 0u; }, [&](const std::string& l) { log.push_back(l); });
  // A negative row and a 60-octet name give no index, so these two items stay in the table but out
  // of the view, each with one log line.
  bridge.OnSetting(Setting("net", "ip", -2, "x"));
  bridge.OnSetting(Setting("net", std::string(60, 'n'), 1, "x"));
  bridge.OnSetting(Setting("net", "ip", 2, "x"));
  // Three items are stored, but only net.ip[2] reaches the MIB, as its three columns.
  EXPECT_EQ(bridge.table().items().size(), 3u);
  EXPECT_EQ(bridge.view().size(), 3u) << "one row of three columns";
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], "item net.ip[-2] has no OID (negative row or name too long): kept out of the MIB");
}

}  // namespace snmp_bridge_test
