/*
 * Turns the session's callbacks into item-table updates, queued notifications and trap targets for
 * the SNMP side. OnSetting stores named settings and queues a notification when a stored value
 * changed. EndOfMessage hands the queued notifications to the agent together with the current
 * view, and view() rebuilds the MIB view only when the table's generation has moved. TrapPeer
 * turns the gateway's host text into an SNMP transport address.
 */
#include "tools/snmp_bridge/bridge.h"

#include <algorithm>

namespace SnmpBridge {

namespace {
const std::string& Text(const ASN1::AbstractString& s) { return s; }
}  // namespace

std::string TrapPeer(const std::string& host, int defaultPort) {
  const std::string port = ":" + std::to_string(defaultPort);
  // Whitespace or a slash means the text is no address.
  if (host.empty() || host.find_first_of(" \t\r\n/") != std::string::npos) return {};
  if (host.front() == '[') {
    const size_t close = host.find(']');
    // "[]" with nothing inside is rejected.
    if (close == std::string::npos || close == 1) return {};
    const std::string rest = host.substr(close + 1);
    if (!rest.empty() && (rest.size() < 2 || rest[0] != ':' || rest.find_first_not_of("0123456789", 1) != std::string::npos))
      return {};
    // "[fe80::1]:1162" gives "udp6:[fe80::1]:1162"; "[fe80::1]" with default 162 gives
    // "udp6:[fe80::1]:162".
    return "udp6:" + host.substr(0, close + 1) + (rest.empty() ? port : rest);
  }
  const size_t colons = std::count(host.begin(), host.end(), ':');
  // Two or more colons without brackets are taken as a bare IPv6 address and bracketed before the
  // default port.
  if (colons > 1) return "udp6:[" + host + "]" + port;
  if (colons == 1) {
    const size_t at = host.find(':');
    const std::string number = host.substr(at + 1);
    if (at == 0 || number.empty() || number.find_first_not_of("0123456789") != std::string::npos ||
        number.size() > 5 || std::stoi(number) > 65535)
      return {};
    return "udp:" + host;
  }
  return "udp:" + host + port;
}

void Bridge::OnSetting(const MON::SnmpSetCommand& setting) {
  if (!setting.get_id().is_name()) {
    log_("setting by oid " + MonAgent::SettingName(setting.get_id()) + " ignored: items are named");
    return;
  }
  const MON::IniName& name = setting.get_id().get_name();
  ItemKey key{Text(name.get_section()), Text(name.get_name()), int(name.get_index())};
  // The setting is still stored; the log only warns that no MIB row will show it.
  if (ItemIndex(key).empty() && !table_.Find(key))
    log_("item " + ItemText(key) + " has no OID (negative row or name too long): kept out of the MIB");
  if (table_.Store(key, Text(setting.get_value()), clock_()) != ItemTable::Change::changed) return;
  auto notification = NotificationFor(key);
  if (!notification) return;
  // A notification with the same objects as one already pending is not queued again, so several
  // items of one message raise one.
  const bool queued = std::any_of(pending_.begin(), pending_.end(),
                                  [&](const Notification& n) { return n.objects == notification->objects; });
  if (!queued) pending_.push_back(*notification);
}

void Bridge::OnTrapsinks(const MON::SnmpTrapsinks& sinks) {
  std::vector<std::string> hosts;
  for (const MON::SnmpTrapsink& sink : sinks.get_trapsinks()) {
    std::string host = Text(sink.get_host());
    if (sink.has_port()) host += ":" + std::to_string(int(sink.get_port()));
    hosts.push_back(host);
  }
  // An unchanged list does not re-tell the agent.
  if (hosts == trapTargets_) return;
  trapTargets_ = hosts;
  if (agent_) agent_->SetTrapTargets(trapTargets_);
}

void Bridge::EndOfMessage() {
  if (pending_.empty()) return;
  std::vector<Notification> due;
  // Swapping empties the queue first, so without an agent the notifications are dropped, not kept.
  due.swap(pending_);
  if (!agent_) return;
  const View& current = view();
  for (const Notification& n : due) agent_->Notify(n, current);
}

const View& Bridge::view() {
  // The view is rebuilt only when the table's generation differs from the one the cached view was
  // built from.
  if (viewGeneration_ != table_.generation()) {
    view_ = BuildView(table_);
    viewGeneration_ = table_.generation();
  }
  return view_;
}

}  // namespace SnmpBridge
