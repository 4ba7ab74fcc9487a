/*
 * Turns "[HOST:]PORT" into the "A.B.C.D:PORT" form. It checks the port itself and leaves the host
 * to INet4::Addr.
 */
#include "tools/ctl/lgcp_link.h"

#include "core/config/inet4_addr.h"

namespace ctl {

bool ParseTarget(const std::string& text, std::string& address, std::string& error) {
  // The last colon splits off the port; with no colon the whole text is the port and the host is
  // 127.0.0.1.
  const size_t colon = text.rfind(':');
  std::string host = colon == std::string::npos ? "127.0.0.1" : text.substr(0, colon);
  const std::string port = colon == std::string::npos ? text : text.substr(colon + 1);
  if (host == "localhost") host = "127.0.0.1";
  bool digits = !port.empty() && port.size() <= 5;
  for (char c : port) digits = digits && c >= '0' && c <= '9';
  // stoul runs only after one to five digits are confirmed, so it cannot throw; "0" and "99999"
  // are refused.
  if (!digits || std::stoul(port) == 0 || std::stoul(port) > 65535) {
    error = "\"" + text + "\" names no port: give [HOST:]PORT, PORT 1 to 65535";
    return false;
  }
  INet4::Addr addr;
  int parsed_port = -1;
  if (!addr.Assign(host + ":" + port, &parsed_port)) {
    error = "\"" + host + "\" is no IPv4 address (A.B.C.D or localhost)";
    return false;
  }
  // The address is written out by Addr, not copied from the input.
  address = addr.GetString();
  return true;
}

}  // namespace ctl
