#include "monitoring/snmp_agent_instance.h"

#include <iostream>
#include <iterator>
#include <vector>

#include "asn1/per/coder_env.h"
#include "core/config/ini_reader.h"
#include "core/loop/mux_clock.h"

namespace {

const IniFile::Symbol<int> addressTypes[] = {
    {"orvagw", SnmpAgentInstance::orvagw},
    {"tarq", SnmpAgentInstance::tarq},
    {"orvagw.il", SnmpAgentInstance::orvagw_il},
    {nullptr, 0},
};

}  // namespace

SnmpAgentInstance::~SnmpAgentInstance() {
  pingTimer_.reset();
  if (connection_) {
    connection_->Deactivate();
    connection_->UnBind();
    delete connection_;
  }
}

bool SnmpAgentInstance::Activate(IniFile::SubSection& subsection, std::ostream& errors) {
  std::string host;
  std::string name;
  int type = 0;
  IniFile::Reader reader("snmpagent: ", errors);
  reader.required.add(&host, "host");
  reader.required.add(&name, "name");
  reader.required.add(&type, "name", addressTypes);
  if (!reader.parse(subsection)) return false;

  int port = -1;
  // Only a missing port stops the agent; an address that does not parse
  // leaves the connector with whatever it makes of the text.
  address_.Assign(host, &port);
  if (port < 0) return false;

  name_ = name;
  addressType_ = type;
  address_.SetPort(uint16_t(port));
  const std::string withPort = address_.GetString();
  connection_ = new Control::ConnectorNet(withPort.substr(0, withPort.rfind(':')), uint16_t(port));
  label_ = "snmpagent." + name_ + " " + withPort;
  connection_->socket_layer().set_display_name(label_);
  connection_->Bind(this);
  connection_->Activate();
  return true;
}

bool SnmpAgentInstance::connected() const {
  return connection_ && connection_->state() == Control::Service::State::Connected;
}

void SnmpAgentInstance::Command(const MON::Command& command) {
  MON::Message message;
  message.get_pdu().set_command(command);
  Send(message);
}

void SnmpAgentInstance::Send(const MON::Message& message) {
  if (!connected()) return;
  std::vector<uint8_t> bytes;
  if (!ASN1::CoderEnv(ASN1::CoderEnv::per_Aligned).encode(message, std::back_inserter(bytes))) {
    std::clog << label_ << ": encode MON message fail!!!" << std::endl;
    return;
  }
  // One TPKT frame holds at most 65531 octets of payload.
  if (bytes.size() > 65531) {
    std::clog << label_ << ": encode MON message fail!!!" << std::endl;
    return;
  }
  connection_->Send(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
  SetPingTimer();
  const uint32_t now = Mux::milliseconds();
  if (int32_t(now - stamp_) > kSilenceMs) {
    std::clog << label_ << ": ping timeout !!!" << " now=" << now << " stamp=" << stamp_ << std::endl;
    connection_->Disconnect();
  }
}

void SnmpAgentInstance::OnConnect() {
  std::clog << label_ << ": connected." << std::endl;
  stamp_ = Mux::milliseconds();
  if (notify_) notify_->OnSnmpAgentConnect(name_);
}

void SnmpAgentInstance::OnDisconnect() {
  std::clog << label_ << ": connection lost, reset snmpagent instance" << std::endl;
  pingTimer_.reset();
}

void SnmpAgentInstance::OnMessage(const char* data, int length) {
  stamp_ = Mux::milliseconds();
  const auto* bytes = reinterpret_cast<const uint8_t*>(data);
  MON::Message message;
  if (!ASN1::CoderEnv(ASN1::CoderEnv::per_Aligned).decode(bytes, bytes + (length > 0 ? length : 0), message, true)) {
    std::cerr << label_ << ": receive : decode error!" << std::endl;
    return;
  }
  OnMessage(message);
}

void SnmpAgentInstance::OnMessage(const MON::Message& message) {
  const MON::PDU& pdu = message.get_pdu();
  if (pdu.is_response())
    OnResponse(pdu.get_response());
  else if (pdu.is_signal())
    OnSignal(pdu.get_signal());
  else
    std::cerr << label_ << ": receive unknown message type" << std::endl;
}

void SnmpAgentInstance::OnSignal(const MON::Signal& signal) {
  if (signal.is_snmp_set() && notify_) notify_->OnSnmpAgentSet(label_, signal.get_snmp_set());
}

void SnmpAgentInstance::SetPingTimer() { pingTimer_.set(kPingMs, &SnmpAgentInstance::OnPingTimer, this); }

void SnmpAgentInstance::OnPingTimer(Timer*) {
  MON::Command command;
  command.get_ping();
  Command(command);
}
