/*
 * Connects the bridge to the SNMP library as an AgentX subagent. Start registers one handler on
 * the module root, which answers gets and getnexts from the bridge's view. The handler walks sets
 * through the library's reserve and action phases and passes accepted values to the gateway. The
 * tool's select loop drives the library through AddFds and Process. SetTrapTargets holds one
 * library session per trap receiver, and Notify sends each notification over them as a v2c trap.
 */
#include "tools/snmp_bridge/snmp_subagent.h"

#include <cstdlib>

// clang-format off
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>
#include <net-snmp/agent/agent_callbacks.h>
// clang-format on

namespace SnmpBridge {

namespace {

using NetOid = ::oid;

std::vector<NetOid> ToNet(const Oid& o) { return std::vector<NetOid>(o.begin(), o.end()); }

// Numbers go in as long or u_long, the width the library reads for integer, unsigned and timeticks
// values.
void SetValue(netsnmp_variable_list* vb, const Variable& v) {
  switch (v.type) {
    case VarType::integer: {
      long n = long(v.number);
      snmp_set_var_typed_value(vb, ASN_INTEGER, &n, sizeof n);
      break;
    }
    case VarType::unsigned32: {
      u_long n = u_long(v.number);
      snmp_set_var_typed_value(vb, ASN_UNSIGNED, &n, sizeof n);
      break;
    }
    case VarType::timeticks: {
      u_long n = u_long(v.number);
      snmp_set_var_typed_value(vb, ASN_TIMETICKS, &n, sizeof n);
      break;
    }
    case VarType::octets:
      snmp_set_var_typed_value(vb, ASN_OCTET_STR, v.text.data(), v.text.size());
      break;
  }
}

int SnmpError(SetError e) {
  switch (e) {
    case SetError::none: return SNMP_ERR_NOERROR;
    case SetError::notWritable: return SNMP_ERR_NOTWRITABLE;
    case SetError::noCreation: return SNMP_ERR_NOCREATION;
    case SetError::wrongType: return SNMP_ERR_WRONGTYPE;
    case SetError::wrongLength: return SNMP_ERR_WRONGLENGTH;
    case SetError::wrongValue: return SNMP_ERR_WRONGVALUE;
  }
  return SNMP_ERR_GENERR;
}

VarType TypeOf(const netsnmp_variable_list* vb) {
  switch (vb->type) {
    case ASN_OCTET_STR: return VarType::octets;
    case ASN_UNSIGNED: return VarType::unsigned32;
    case ASN_TIMETICKS: return VarType::timeticks;
    default: return VarType::integer;  // anything not text is refused alike
  }
}

// Empty for any non-text varbind; CheckSet then refuses it as wrongType before the value matters.
std::string Bytes(const netsnmp_variable_list* vb) {
  if (vb->type != ASN_OCTET_STR || !vb->val.string) return {};
  return std::string(reinterpret_cast<const char*>(vb->val.string), vb->val_len);
}

// Runs once per phase of the same set. Nothing is kept between phases, so each phase reads the OID
// and value again from the varbind.
void HandleSet(SnmpSubagent& self, netsnmp_agent_request_info* info, netsnmp_request_info* r, int mode) {
  netsnmp_variable_list* vb = r->requestvb;
  const Oid oid(vb->name, vb->name + vb->name_length);
  ItemKey key;
  const std::string value = Bytes(vb);
  // RESERVE1 applies the MIB's checks; an error here makes the library abandon the whole set.
  if (mode == MODE_SET_RESERVE1) {
    const SetError e = CheckSet(self.bridge().table(), oid, TypeOf(vb), value, key);
    if (e != SetError::none) {
      self.Log("set of " + OidText(oid) + " refused: " + SetErrorText(e));
      netsnmp_set_request_error(info, r, SnmpError(e));
    }
  } else if (mode == MODE_SET_RESERVE2) {
    // RESERVE2 refuses while no gateway link is up, so a set that could not be delivered is never
    // accepted.
    if (!self.gateway().connected()) {
      self.Log("set of " + OidText(oid) + " refused: no gateway linked");
      netsnmp_set_request_error(info, r, SNMP_ERR_RESOURCEUNAVAILABLE);
    }
  } else if (mode == MODE_SET_ACTION) {
    // Runs the checks again only to recover key, which the earlier phase did not keep.
    CheckSet(self.bridge().table(), oid, TypeOf(vb), value, key);
    // A failed send fails the set with commitFailed; a successful one changes nothing locally.
    if (self.gateway().SendSetting(key, value, OidText(oid))) {
      self.Log("set " + ItemText(key) + " = " + value + " sent to the gateway");
    } else {
      self.Log("set " + ItemText(key) + " failed: the gateway link went");
      netsnmp_set_request_error(info, r, SNMP_ERR_COMMITFAILED);
    }
  }
}

int Handle(netsnmp_mib_handler* handler, netsnmp_handler_registration*, netsnmp_agent_request_info* info,
           netsnmp_request_info* requests) {
  auto& self = *static_cast<SnmpSubagent*>(handler->myvoid);
  const View& view = self.bridge().view();
  for (netsnmp_request_info* r = requests; r; r = r->next) {
    if (r->processed) continue;
    netsnmp_variable_list* vb = r->requestvb;
    const Oid oid(vb->name, vb->name + vb->name_length);
    switch (info->mode) {
      case MODE_GET: {
        auto at = view.find(oid);
        // A get of an OID the view lacks answers noSuchInstance.
        if (at == view.end())
          netsnmp_set_request_error(info, r, SNMP_NOSUCHINSTANCE);
        else
          SetValue(vb, at->second);
        break;
      }
      case MODE_GETNEXT: {
        // Nothing after it here: the agent asks the next registration.
        auto at = r->inclusive ? view.lower_bound(oid) : view.upper_bound(oid);
        if (at == view.end()) break;
        const auto name = ToNet(at->first);
        snmp_set_var_objid(vb, name.data(), name.size());
        SetValue(vb, at->second);
        break;
      }
      case MODE_SET_RESERVE1:
      case MODE_SET_RESERVE2:
      case MODE_SET_ACTION:
        HandleSet(self, info, r, info->mode);
        break;
      default:  // commit, free, undo: the gateway's answer is the new value it sends back
        break;
    }
  }
  // Errors travel per varbind through netsnmp_set_request_error, so the handler itself always
  // reports success.
  return SNMP_ERR_NOERROR;
}

// Registered for both index start and stop; every event that is not a start is logged as a loss.
int OnMasterEvent(int, int minor, void*, void* client) {
  auto& self = *static_cast<SnmpSubagent*>(client);
  self.Log(minor == SNMPD_CALLBACK_INDEX_START ? "AgentX master connected: the MIB is registered"
                                               : "AgentX master lost: trying again");
  return 0;
}

}  // namespace

SnmpSubagent::SnmpSubagent(Bridge& bridge, GatewayLinks& gateway, SubagentOptions options, Bridge::Log log)
    : bridge_(bridge), gateway_(gateway), options_(std::move(options)), log_(std::move(log)) {}

SnmpSubagent::~SnmpSubagent() {
  CloseTrapSessions();
  // The library frees the argument of a callback still registered at shutdown.
  snmp_unregister_callback(SNMP_CALLBACK_APPLICATION, SNMPD_CALLBACK_INDEX_START, OnMasterEvent, this, 1);
  snmp_unregister_callback(SNMP_CALLBACK_APPLICATION, SNMPD_CALLBACK_INDEX_STOP, OnMasterEvent, this, 1);
  // Shuts the library down only after the sessions and callbacks that refer to this object are
  // gone.
  snmp_shutdown("kelvad-snmp");
}

// Order matters: the settings and the subagent role go into the library's store before init_agent,
// and the handler is registered before init_snmp.
void SnmpSubagent::Start() {
  // The subagent serves numbers; loading the system's MIB files would only
  // cost time and warnings.
  ::setenv("MIBS", "", 1);
  snmp_enable_stderrlog();
  // Agent role 1 makes this process an AgentX subagent rather than a master.
  netsnmp_ds_set_boolean(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_ROLE, 1);
  if (!options_.agentxSocket.empty())
    netsnmp_ds_set_string(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_X_SOCKET, options_.agentxSocket.c_str());
  // Timers run from the select loop, not from SIGALRM.
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_ALARM_DONT_USE_SIG, 1);
  // The bridge keeps no state of the library's on disk.
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_PERSIST_STATE, 1);
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
  snmp_register_callback(SNMP_CALLBACK_APPLICATION, SNMPD_CALLBACK_INDEX_START, OnMasterEvent, this);
  snmp_register_callback(SNMP_CALLBACK_APPLICATION, SNMPD_CALLBACK_INDEX_STOP, OnMasterEvent, this);
  init_agent("kelvad-snmp");
  // After init_agent, which sets its own default; read at start-up and at
  // each loss of the master.
  netsnmp_ds_set_int(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_AGENTX_PING_INTERVAL, options_.reconnectSeconds);

  // One registration covers the whole module subtree; HANDLER_CAN_RWRITE lets sets reach Handle.
  const auto root = ToNet(Oids::module);
  netsnmp_handler_registration* reg =
      netsnmp_create_handler_registration("kelvad", Handle, root.data(), root.size(), HANDLER_CAN_RWRITE);
  reg->handler->myvoid = this;
  netsnmp_register_handler(reg);
  init_snmp("kelvad-snmp");
}

// Truncated to 32 bits, the width of timeticks, so the value wraps after about 497 days.
uint32_t SnmpSubagent::Uptime() { return uint32_t(netsnmp_get_agent_uptime()); }

void SnmpSubagent::AddFds(fd_set& read, int& maxFd, timeval& timeout) const {
  // select takes a count, one above the highest descriptor, and the library raises it if its own
  // descriptors are higher.
  int numFds = maxFd + 1;
  int block = 0;
  timeval mine = timeout;
  snmp_select_info(&numFds, &read, &mine, &block);
  maxFd = numFds - 1;
  // block set means the library has no timer pending. Otherwise its timeout replaces the caller's
  // only when sooner, e.g. 2 s against 5 s gives 2 s.
  if (!block && timercmp(&mine, &timeout, <)) timeout = mine;
}

void SnmpSubagent::Process(fd_set& read, int count) {
  // A negative count, from a failed select, reads nothing and runs no timeouts but still runs
  // alarms.
  if (count > 0)
    snmp_read(&read);
  else if (count == 0)
    snmp_timeout();
  // Alarms are not signal-driven here, so they run only from this call.
  run_alarms();
  netsnmp_check_outstanding_agent_requests();
}

void SnmpSubagent::CloseTrapSessions() {
  for (void* s : trapSessions_) snmp_close(static_cast<netsnmp_session*>(s));
  trapSessions_.clear();
  trapPeers_.clear();
}

void SnmpSubagent::SetTrapTargets(const std::vector<std::string>& hosts) {
  CloseTrapSessions();
  std::string list;
  for (const std::string& host : hosts) {
    // A receiver without a port gets the standard one, or the configured one.
    const std::string peer = TrapPeer(host, options_.trapPort);
    if (peer.empty()) {
      log_("trap receiver \"" + host + "\" is no address: left out");
      continue;
    }
    netsnmp_session s;
    snmp_sess_init(&s);
    s.version = SNMP_VERSION_2c;
    s.peername = const_cast<char*>(peer.c_str());
    s.community = reinterpret_cast<u_char*>(const_cast<char*>(options_.trapCommunity.c_str()));
    s.community_len = options_.trapCommunity.size();
    s.callback = nullptr;
    netsnmp_session* opened = snmp_open(&s);
    if (!opened) {
      log_("trap receiver " + host + " unusable: " + snmp_api_errstring(snmp_errno));
      continue;
    }
    trapSessions_.push_back(opened);
    trapPeers_.push_back(peer);
    // Logs the peer from after its first colon. Without a colon, find gives npos, and npos + 1
    // wraps to 0, so the whole peer is logged.
    list += (list.empty() ? "" : ", ") + peer.substr(peer.find(':') + 1);
  }
  log_("trap receivers: " + (list.empty() ? std::string("none") : list));
}

void SnmpSubagent::Notify(const Notification& notification, const View& view) {
  // Builds the trap once, with the two varbinds SNMPv2 requires first, sysUpTime.0 and then
  // snmpTrapOID.0, followed by the notification's objects.
  netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_TRAP2);
  static const NetOid sysUpTime[] = {1, 3, 6, 1, 2, 1, 1, 3, 0};
  static const NetOid snmpTrapOid[] = {1, 3, 6, 1, 6, 3, 1, 1, 4, 1, 0};
  u_long up = Uptime();
  snmp_pdu_add_variable(pdu, sysUpTime, OID_LENGTH(sysUpTime), ASN_TIMETICKS, &up, sizeof up);
  const auto trap = ToNet(notification.trapOid);
  snmp_pdu_add_variable(pdu, snmpTrapOid, OID_LENGTH(snmpTrapOid), ASN_OBJECT_ID, trap.data(),
                        trap.size() * sizeof(NetOid));
  std::string values;
  for (const Oid& object : notification.objects) {
    auto at = view.find(object);
    // Objects missing from the view, such as a typed instance whose text did not render, are left
    // out of the trap.
    if (at == view.end()) continue;
    const auto name = ToNet(object);
    netsnmp_variable_list* vb = snmp_pdu_add_variable(pdu, name.data(), name.size(), ASN_NULL, nullptr, 0);
    SetValue(vb, at->second);
    values += " " + (at->second.type == VarType::octets ? at->second.text : std::to_string(at->second.number));
  }
  unsigned sent = 0;
  for (void* s : trapSessions_) {
    // snmp_send takes ownership of a PDU it sends, so each session gets its own clone, and a clone
    // it refused is freed here.
    netsnmp_pdu* copy = snmp_clone_pdu(pdu);
    if (snmp_send(static_cast<netsnmp_session*>(s), copy))
      ++sent;
    else
      snmp_free_pdu(copy);
  }
  snmp_free_pdu(pdu);
  log_("notification " + OidText(notification.trapOid) + values + " sent to " + std::to_string(sent) +
       " receiver(s)");
}

}  // namespace SnmpBridge
