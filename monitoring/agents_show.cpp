/*
 * Registers "show agents", which lists each SNMP agent link by label, or else by name and address,
 * with its state and the number of items pending for its address type.
 */
#include "monitoring/agents_show.h"

#include <ostream>

#include "core/inspect/show_registry.h"
#include "monitoring/monitoring_ctl.h"
#include "monitoring/snmp_agent_ctrl.h"

namespace {

// Items waiting in the batch for agents of this address type.
size_t PendingItems(const SnmpAgentCtrl& agents, int address_type) {
  const MON::Command* batch = agents.pending(address_type);
  // Only a pending snmp_set batch counts; no batch, or another kind of batch, gives 0.
  return batch && batch->is_snmp_set() ? batch->get_snmp_set().get_commands().size() : 0;
}

bool ShowAgents(const std::vector<std::string>& args, std::ostream& out) {
  // The command takes no arguments; any argument is echoed back and the command fails.
  if (!args.empty()) {
    out << "unexpected \"" << args[0] << "\"";
    return false;
  }
  const SnmpAgentCtrl& agents = MonitoringCtl::instance()->agents();
  out << "snmp agents: " << agents.instances().size() << '\n';
  for (const auto& agent : agents.instances()) {
    const Control::ConnectorNet* c = agent->connection();
    out << "  " << (agent->label().empty() ? agent->name() + " " + agent->address().GetString() : agent->label())
        << ": ";
    if (!c)
      out << "not used";
    else if (agent->connected())
      out << "connected";
    else
      out << Control::GetTextNotation(c->state());
    out << ", items pending " << PendingItems(agents, agent->address_type()) << '\n';
  }
  return true;
}

}  // namespace

void AddAgentsShowCommands(Inspect::Registry& registry) {
  registry.Add("show agents", "", "the SNMP agent links: state, items pending", ShowAgents);
}
