#pragma once
// One gateway connection as an SNMP agent sees it: bytes in, TPKT frames cut
// out, each MON message decoded and answered as an agent answers (every
// command gets its response), every setting noted as
// "section.name[index] = value".

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "protocol/mon/MON.h"

namespace MonAgent {

using Bytes = std::vector<uint8_t>;

// One TPKT frame around a MON message in aligned PER; empty when it does not encode.
Bytes Frame(const MON::Message& message);

// What a program built on the session wants to hear beside the lines: each
// setting and each trap-sink list as received.
class SessionObserver {
 public:
  virtual ~SessionObserver() = default;
  virtual void OnSetting(const MON::SnmpSetCommand& setting) = 0;
  virtual void OnTrapsinks(const MON::SnmpTrapsinks& sinks) = 0;
};

class Session {
 public:
  // Lines: what the gateway said, one per setting, trap sink or ping.
  explicit Session(std::function<void(const std::string&)> line) : line_(std::move(line)) {}

  // Takes received bytes; returns what to send back (the answers). False
  // when the stream is broken (not TPKT); the connection should then close.
  bool Feed(const uint8_t* data, size_t length, Bytes& reply);

  // The latest value of every setting, by "section.name[index]".
  const std::map<std::string, std::string>& latest() const { return latest_; }
  unsigned messages() const { return messages_; }
  // Whether to answer at all (an agent that went mute).
  void set_answering(bool answering) { answering_ = answering; }
  void set_observer(SessionObserver* observer) { observer_ = observer; }

 private:
  void Handle(const uint8_t* payload, size_t length, Bytes& reply);

  std::function<void(const std::string&)> line_;
  Bytes input_;
  std::map<std::string, std::string> latest_;
  unsigned messages_ = 0;
  bool answering_ = true;
  SessionObserver* observer_ = nullptr;
};

// "section.name[index]" of a setting's identifier, or the oid.
std::string SettingName(const MON::SnmpSetCommandId& id);

// An agent's own setting of a named variable, framed for the gateway.
Bytes SetSignalFrame(const std::string& oid, const std::string& section, const std::string& name, int index,
                     const std::string& value);

}  // namespace MonAgent
