#pragma once
// The agent's end of the gateway's MON links: a TCP listener the gateway
// connects to (it reconnects on its own after a loss), one shared MON
// session per link, fed from a select loop.

#include <sys/select.h>

#include <memory>
#include <string>
#include <vector>

#include "core/loop/fd.h"
#include "tools/snmp_bridge/bridge.h"

namespace SnmpBridge {

class GatewayLinks {
 public:
  GatewayLinks(Bridge& bridge, Bridge::Log log) : bridge_(bridge), log_(std::move(log)) {}

  // Listens on address:port (port 0: any); false with a message when it cannot.
  bool Listen(const std::string& address, int port, std::string& error);
  int port() const { return port_; }

  void AddFds(fd_set& read, int& maxFd) const;
  void Process(const fd_set& read);

  size_t connected() const { return links_.size(); }
  // Sends the agent's setting of an item to every linked gateway; false when
  // none is linked.
  bool SendSetting(const ItemKey& key, const std::string& value, const std::string& oid);

 private:
  struct Link {
    Fd fd;
    std::string peer;
    std::unique_ptr<MonAgent::Session> session;
  };
  void Accept();
  bool Read(Link& link);

  Bridge& bridge_;
  Bridge::Log log_;
  Fd listener_;
  int port_ = -1;
  std::vector<Link> links_;
};

}  // namespace SnmpBridge
