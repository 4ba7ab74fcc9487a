#pragma once
// A test SNMP agent: listens on a free loopback port, accepts the gateway's
// link, answers its MON commands (unless told to keep silent), and keeps
// every frame and every setting line it received. Blocking, driven by the
// test: pump() reads for a while.

#include <memory>
#include <string>
#include <vector>

#include "core/loop/fd.h"
#include "tools/mon_agent/mon_agent_session.h"

namespace e2e {

class TestAgent {
 public:
  TestAgent();
  int port() const { return port_; }

  // Accepts the gateway's next connection within the time.
  bool accept(int timeout_ms = 5000);
  bool connected() const { return link_.valid(); }
  // Reads and answers for the time given (returns early once `until`
  // frames were received in all, when until > 0). False when the link closed.
  bool pump(int timeout_ms, size_t until = 0);
  void set_answering(bool answering) { answering_ = answering; }
  bool send_raw(const MonAgent::Bytes& bytes);

  // Everything received on the current link, and the settings as lines.
  std::vector<MonAgent::Bytes> frames;
  std::vector<std::string> lines;
  bool closed = false;

  void clear() {
    frames.clear();
    lines.clear();
  }
  // The lines that are settings "section.name[index] = value".
  std::vector<std::string> settings() const;

 private:
  Fd listener_;
  Fd link_;
  int port_ = -1;
  bool answering_ = true;
  std::unique_ptr<MonAgent::Session> session_;
  MonAgent::Bytes pending_;
};

}  // namespace e2e
