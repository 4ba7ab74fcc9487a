// Bytes a gateway link brings to kelvad-snmp: TPKT frames of MON messages,
// cut at any point, into the item table, its MIB view, the set checks over
// every instance it shows and the notifications a change raises.

#include <cstddef>
#include <cstdint>

#include "tools/mon_agent/mon_agent_session.h"
#include "tools/snmp_bridge/bridge.h"

namespace snmp_bridge_fuzz {

class Sink : public SnmpBridge::AgentSide {
 public:
  void Notify(const SnmpBridge::Notification& n, const SnmpBridge::View& view) override {
    for (const SnmpBridge::Oid& o : n.objects) seen += view.count(o);
  }
  void SetTrapTargets(const std::vector<std::string>& hosts) override { seen += hosts.size(); }
  size_t seen = 0;
};

}  // namespace snmp_bridge_fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace SnmpBridge;
  snmp_bridge_fuzz::Sink sink;
  Bridge bridge([] { return 0u; }, [](const std::string&) {});
  bridge.set_agent(&sink);
  MonAgent::Session session([](const std::string&) {});
  session.set_observer(&bridge);
  MonAgent::Bytes reply;
  const size_t half = size / 2;
  if (session.Feed(data, half, reply)) {
    bridge.EndOfMessage();
    session.Feed(data + half, size - half, reply);
  }
  bridge.EndOfMessage();
  for (const auto& [oid, variable] : bridge.view()) {
    ItemKey key;
    CheckSet(bridge.table(), oid, VarType::octets, variable.text, key);
  }
  // The same bytes as a row index.
  ParseItemIndex(Oid(data, data + size));
  return 0;
}
