/*
 * Cuts a gateway's byte stream into TPKT frames, decodes each as an aligned-PER MON message and
 * builds the agent's response to it. Feed buffers the bytes and hands each complete frame to
 * Handle. Handle records settings in latest_, passes settings and trap-sink lists to the observer,
 * writes a line for each, and appends the encoded response to reply unless answering is off. Frame
 * and SetSignalFrame wrap an encoded message in the four-byte header.
 */
#include "tools/mon_agent/mon_agent_session.h"

#include <iterator>

#include "asn1/per/coder_env.h"

namespace MonAgent {

namespace {
const std::string& Str(const ASN1::AbstractString& s) { return s; }
}  // namespace

Bytes Frame(const MON::Message& message) {
  Bytes payload;
  if (!ASN1::CoderEnv(ASN1::CoderEnv::per_Aligned).encode(message, std::back_inserter(payload))) return {};
  // The cap keeps payload plus header within the 16-bit length field: 65531 + 4 = 65535.
  if (payload.size() > 65531) return {};
  // Header is version 3, a zero byte, then the big-endian total length counting these four bytes;
  // a 100-byte payload gives 0x00 0x68 (104).
  Bytes out{3, 0, uint8_t((payload.size() + 4) >> 8), uint8_t(payload.size() + 4)};
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

std::string SettingName(const MON::SnmpSetCommandId& id) {
  if (id.is_oid()) return Str(id.get_oid());
  if (!id.is_name()) return "?";
  const MON::IniName& name = id.get_name();
  // Section "net", name "ip", index 2 gives "net.ip[2]".
  return Str(name.get_section()) + "." + Str(name.get_name()) + "[" + std::to_string(int(name.get_index())) + "]";
}

Bytes SetSignalFrame(const std::string& oid, const std::string& section, const std::string& name, int index,
                     const std::string& value) {
  MON::Message message;
  MON::SnmpSetSignal& set = message.get_pdu().get_signal().get_snmp_set();
  set.get_oid() = oid;
  set.get_name().get_section() = section;
  set.get_name().get_name() = name;
  set.get_name().get_index() = index;
  set.get_value() = value;
  return Frame(message);
}

bool Session::Feed(const uint8_t* data, size_t length, Bytes& reply) {
  input_.insert(input_.end(), data, data + length);
  for (;;) {
    if (input_.size() < 4) return true;
    // The length counts the header, so anything below 4, or a first byte other than 3, means the
    // stream is not TPKT. Bytes of an unfinished frame stay in input_ until more arrive.
    const size_t frame = size_t(input_[2]) << 8 | input_[3];
    if (input_[0] != 3 || frame < 4) return false;
    if (input_.size() < frame) return true;
    Handle(input_.data() + 4, frame - 4, reply);
    input_.erase(input_.begin(), input_.begin() + long(frame));
  }
}

void Session::Handle(const uint8_t* payload, size_t length, Bytes& reply) {
  ++messages_;
  MON::Message message;
  // An undecodable frame gets no response, but the stream goes on, since the frame's length
  // already marks where the next one starts.
  if (!ASN1::CoderEnv(ASN1::CoderEnv::per_Aligned).decode(payload, payload + length, message, true)) {
    line_("undecodable message of " + std::to_string(length) + " bytes");
    return;
  }
  if (!message.get_pdu().is_command()) {
    line_("unexpected message: not a command");
    return;
  }
  const MON::Command& command = message.get_pdu().get_command();
  MON::Message answer;
  MON::Response& response = answer.get_pdu().get_response();
  if (command.is_snmp_set()) {
    auto& responses = response.get_snmp_set().get_responses();
    for (const MON::SnmpSetCommand& setting : command.get_snmp_set().get_commands()) {
      const std::string name = SettingName(setting.get_id());
      // A later setting of the same name overwrites the earlier value.
      latest_[name] = Str(setting.get_value());
      if (observer_) observer_->OnSetting(setting);
      line_(name + " = " + Str(setting.get_value()));
      MON::SnmpSetResponse r;
      r.get_uniq() = setting.get_uniq();
      // Each setting is answered as succeeded under its own uniq.
      r.get_response().get_success();
      responses.push_back(r);
    }
  } else if (command.is_snmp_trapsink_set()) {
    for (const MON::SnmpTrapsink& sink : command.get_snmp_trapsink_set().get_trapsinks())
      line_("trapsink " + Str(sink.get_host()) + (sink.has_port() ? ":" + std::to_string(int(sink.get_port())) : ""));
    if (observer_) observer_->OnTrapsinks(command.get_snmp_trapsink_set());
    response.get_snmp_trapsink_set().get_success();
  } else if (command.is_snmp_trap_send()) {
    line_("trap send");
    response.get_snmp_trap_send().get_success();
  } else if (command.is_ping()) {
    line_("ping");
    response.get_ping().get_success();
  } else {
    // An unknown command gets no response at all.
    line_("unknown command");
    return;
  }
  // A mute session still records and reports everything; only the reply is withheld.
  if (!answering_) return;
  const Bytes framed = Frame(answer);
  reply.insert(reply.end(), framed.begin(), framed.end());
}

}  // namespace MonAgent
