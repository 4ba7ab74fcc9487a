#pragma once
// The board's network interfaces as the socket requests of the monitoring
// see them: a table of index, name, running flag and IPv4 address, from the
// board profile ("if INDEX NAME running|down ADDRESS|-"), changed with
// "net if ...". No host interface or raw socket is involved. Beside them the
// synchronous HDLC interfaces ("hdlc NAME CHANNEL" in the profile, "net hdlc
// ..."): point-to-point, with an E1 slot map (the switch channel), a line
// protocol (hdlc or ppp) and an up flag, answering the generic HDLC requests.

#include <cstdint>
#include <map>
#include <string>

#include "platform/net_interfaces.h"
#include "platform/sim/board/device_model.h"

namespace platform::sim {

class NetInterfacesModel final : public DeviceModel, public InterfaceIo {
 public:
  struct Interface {
    std::string name;
    bool running = false;
    uint32_t address = 0;  // host order, 0 for none
  };

  NetInterfacesModel();

  // Not a device: nothing opens it by path.
  std::string_view path() const override { return ""; }
  std::string_view name() const override { return "net"; }
  std::string command(const Args& args) override;
  std::vector<std::string> help() const override;

  int socket(int domain, int type, int protocol) override;
  int ioctl(int fd, unsigned long request, void* arg) override;
  int close(int fd) override;

  const std::map<int, Interface>& table() const { return table_; }

  struct Hdlc {
    int channel = 0;
    bool ppp = false;
    bool up = false;
  };

 private:
  std::string show() const;
  std::string show_hdlc() const;
  std::string hdlc_command(const Args& args);
  int hdlc_ioctl(unsigned long request, void* arg);
  std::map<std::string, Hdlc> hdlc_;
  std::map<int, Interface> table_;
  unsigned failSocket_ = 0;
  unsigned failIoctl_ = 0;
};

// The model of the board of this process.
InterfaceIo& board_interfaces();

}  // namespace platform::sim
