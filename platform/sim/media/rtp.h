#pragma once
// "/dev/rtp": the kernel RTP engine. Each open file description holds at most
// one session: the decoded 68-byte session-begin record, the switch channel
// the channel-add request handed out (from the board's resource channels),
// whether reception runs, the packet-detection event set, and the teardown
// steps seen. A packet-detection event injected on the board is one 36-byte
// record (type 1, value, timeout, six zero words) for the daemon to read.
//
// The number of channels is capped by the profile's "rtp-channels"; each kind
// of request can be refused on demand (EIO).

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/sim/board/device_model.h"
#include "platform/sim/board/fault_switches.h"

namespace platform::sim {

class ResourceChannels;

class RtpModel final : public DeviceModel {
 public:
  static constexpr uint32_t kBegin = 0xC0445200;
  static constexpr uint32_t kAddChannel = 0xC0105202;
  static constexpr uint32_t kTeardown1 = 0x2000520A;
  static constexpr uint32_t kTeardown2 = 0x20005203;
  static constexpr uint32_t kTeardown3 = 0x2000520B;
  static constexpr uint32_t kReceiveStart = 0x20005204;
  static constexpr uint32_t kReceiveStop = 0x20005205;
  static constexpr uint32_t kAttach = 0xC0085209;
  static constexpr uint32_t kEventSet = 0xC024520C;
  static constexpr uint32_t kEventReset = 0x8004520D;

  enum class Request { begin, add, teardown, receive, event, attach, count_ };

  // The session-begin record, field by field.
  struct Record {
    uint32_t remote_addr = 0;
    uint16_t remote_port = 0;
    uint32_t local_addr = 0;
    uint16_t local_port = 0;
    uint16_t rx_pt = 0, tx_pt = 0, packet_factor = 0;
    uint8_t vad = 0, crate = 0;
    uint32_t ssrc = 0;
    int32_t ttl = 0, tos = 0;
    uint16_t rx_static_pt = 0;
    uint32_t rx_clock_rate = 0, rx_dynamic = 0;
    uint16_t tx_static_pt = 0;
    uint32_t tx_clock_rate = 0, tx_dynamic = 0;
    static Record decode(const uint8_t* bytes);  // 68 bytes
  };

  struct Session final : FileState {
    bool begun = false;
    Record record;
    int channel = -1;
    bool receiving = false;
    bool pd = false;
    uint32_t pd_timeout = 0;
    std::vector<int> teardown;  // 1, 2, 3 in the order received
    const OpenFile* file = nullptr;
  };

  // Hears of every session that got its channel and of every such session
  // whose open file went (the media of the sessions).
  class Watcher {
   public:
    virtual ~Watcher() = default;
    virtual void session_started(const Session&) = 0;
    virtual void session_ended(const Session&) = 0;
  };

  RtpModel(ResourceChannels& channels, long channel_limit);
  void watch(Watcher* watcher) { watcher_ = watcher; }

  std::string_view path() const override { return "/dev/rtp"; }
  std::string_view name() const override { return "rtp"; }
  int open(OpenFile&) override;
  void release(OpenFile&) override;
  int ioctl(OpenFile&, uint32_t request, uintptr_t arg) override;
  std::string command(const Args& args) override;
  std::vector<std::string> help() const override;

  // Sessions still open that hold a channel, oldest first.
  std::vector<const Session*> sessions() const;
  // Channels in use by the engine, and how many it may have at most.
  size_t channels_in_use() const;
  long channel_limit() const { return limit_; }
  void reset();

 private:
  int handle(Session& s, uint32_t request, uintptr_t arg);
  bool refused(Request kind);
  std::string show(int channel) const;
  std::string inject_pd(const Args& args);

  ResourceChannels& channels_;
  long limit_;
  std::vector<Session*> open_;
  FaultSwitches faults_;
  Watcher* watcher_ = nullptr;
};

}  // namespace platform::sim
