#pragma once
// "/dev/rtp_ext": the kernel's RTP header-extension engine. Each open file
// description is one session: set up with the 20-byte init record (profile,
// keep-alive), attached to a session of the RTP engine named by the daemon's
// descriptor of it (resolved when the attach comes), detached again. Each
// write is one record for the header extension of the RTP session's next
// packet; each read gives one record that arrived in a header extension of
// the session's profile, and packet info names its sender (SSRC, address)
// beforehand. The filter lets only one sender's audio through; records pass
// whatever the filter. With keep-alive enabled in the init record, a packet
// of the keep-alive payload type, without audio, follows every ka_packets
// packets of the session. An R2S (ED-137) keep-alive carries the session's
// last record written in its header extension when no newer one waits.
//
// Records also come from the board (`rtpext inject`), for tests without a
// wire. `rtpext show` decodes the records written, with the board's own
// small decoder.

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/board/device_model.h"
#include "platform/sim/board/fault_switches.h"
#include "platform/sim/media/rtp.h"
#include "platform/sim/media/rtp_stream.h"

namespace platform::sim {

class SimBoard;

class RtpExtModel final : public DeviceModel, public RtpStreamExtensions {
 public:
  static constexpr uint32_t kInit = 0xC0144500;
  static constexpr uint32_t kAttach = 0xC0084501;
  static constexpr uint32_t kDetach = 0x20004502;
  static constexpr uint32_t kPacketInfo = 0xC00C4503;
  static constexpr uint32_t kSetFilter = 0xC0084504;
  static constexpr uint32_t kResetFilter = 0x20004505;

  static constexpr size_t kMaxRecord = 1024;
  static constexpr size_t kQueueLimit = 64;  // records waiting for a packet, per session
  static constexpr size_t kLogLimit = 16;    // written records `show` keeps, per session

  enum class Request { init, attach, detach, filter, count_ };

  struct Session final : FileState {
    bool inited = false;
    uint16_t profile = 0;
    uint32_t ka_enable = 0, ka_payload_type = 0, ka_packets = 0, ka_sigtime = 0;
    uint64_t rtp_serial = 0;  // the attached RTP engine file, 0 for none
    bool filter = false;
    uint32_t filter_address = 0;
    struct Sender {
      uint32_t ssrc, address;
    };
    std::deque<Sender> senders;  // of the records queued for reading, in order
    std::deque<std::vector<uint8_t>> outgoing;
    std::deque<std::vector<uint8_t>> written;  // the last kLogLimit
    uint64_t writes = 0, sent = 0, arrived = 0, dropped = 0;
    uint32_t packets_since_keepalive = 0;
    std::vector<uint8_t> last_r2s;  // repeated by the keep-alives
    bool keepalive_next = false;    // the next packet is a keep-alive
    const OpenFile* file = nullptr;
  };

  explicit RtpExtModel(SimBoard& board);

  std::string_view path() const override { return "/dev/rtp_ext"; }
  std::string_view name() const override { return "rtpext"; }
  int open(OpenFile&) override;
  void release(OpenFile&) override;
  int ioctl(OpenFile&, uint32_t request, uintptr_t arg) override;
  ssize_t write(OpenFile&, const uint8_t* data, size_t len) override;
  ssize_t read(OpenFile&, int daemon_fd, uint8_t* buf, size_t len) override;
  std::string command(const Args& args) override;
  std::vector<std::string> help() const override;

  std::optional<Extension> outgoing(const RtpModel::Session& s) override;
  void arrived(const RtpModel::Session& s, uint16_t profile, std::span<const uint8_t> data, uint32_t ssrc,
               uint32_t address) override;
  bool audio_admitted(const RtpModel::Session& s, uint32_t address) override;
  std::optional<uint8_t> keepalive_due(const RtpModel::Session& s) override;

  std::vector<const Session*> sessions() const { return {open_.begin(), open_.end()}; }
  void reset();

 private:
  int handle(Session& s, uint32_t request, uintptr_t arg);
  bool refused(Request kind);
  std::vector<Session*> attached_to(const RtpModel::Session& s) const;
  bool deliver(Session& s, std::span<const uint8_t> record, uint32_t ssrc, uint32_t address);
  std::string inject(const Args& args);
  std::string show() const;
  std::string list() const;

  SimBoard& board_;
  std::vector<Session*> open_;
  FaultSwitches faults_;
};

// One record as text: the ORVA packet type and fields, or the R2S header.
std::string describe_extension_record(uint16_t profile, std::span<const uint8_t> record);

}  // namespace platform::sim
