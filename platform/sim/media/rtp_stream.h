#pragma once
// The media of one session of the simulated RTP engine: a UDP socket bound
// to the session's local address and port, sending RTP to its remote address
// every packet time with the session's payload type and SSRC, and reading
// what arrives. For G.711 the payload is the audio of the session's switch
// channel (A-law on the bus, A-law or µ-law on the wire as the codec says);
// other codecs send zero-filled frames of their size. The G.711 payload
// that arrives becomes what the channel sends into the switch.
//
// With a header-extension session attached, the session's packets carry its
// records and the records that arrive go to it; its filter gates the audio
// that arrives, never the records.
//
// Media time comes in ticks of 10 ms.

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/sim/media/rtp.h"
#include "platform/sim/media/rtp_packet.h"

namespace platform::sim {

inline constexpr int kTickMs = 10;
inline constexpr size_t kTickBytes = 80;  // 10 ms of 8 kHz G.711
using TickAudio = std::array<uint8_t, kTickBytes>;

// What a payload type stands for on the engine.
struct RtpCodec {
  enum class Law { alaw, ulaw, none } law = Law::none;
  int frame_ms = 10;
  size_t frame_bytes = 80;
  int default_frames = 2;  // per packet when the session says 0
  uint32_t clock_rate = 8000;
};
// pt as the record has it (128 and up are the engine's own variants);
// rate is the record's clock rate for a dynamic type, else 0.
RtpCodec rtp_codec(uint16_t pt, uint32_t rate);

// The header-extension engine's part in a session's packets ("/dev/rtp_ext").
class RtpStreamExtensions {
 public:
  struct Extension {
    uint16_t profile = 0;
    std::vector<uint8_t> data;
  };
  virtual ~RtpStreamExtensions() = default;
  // What the session's next packet carries in its header extension.
  virtual std::optional<Extension> outgoing(const RtpModel::Session& s) = 0;
  // A packet with a header extension arrived from address (a.b.c.d as a << 24 | ...).
  virtual void arrived(const RtpModel::Session& s, uint16_t profile, std::span<const uint8_t> data, uint32_t ssrc,
                       uint32_t address) = 0;
  // Whether audio from the address reaches the session's channel.
  virtual bool audio_admitted(const RtpModel::Session& s, uint32_t address) = 0;
  // The payload type of a keep-alive packet due after one more packet
  // time of the session, if one is.
  virtual std::optional<uint8_t> keepalive_due(const RtpModel::Session& s) = 0;
};

class RtpStream {
 public:
  RtpStream(int channel, const RtpModel::Record& record);
  ~RtpStream();
  RtpStream(const RtpStream&) = delete;
  RtpStream& operator=(const RtpStream&) = delete;

  // A newer session on the same channel: its record from now on; the socket
  // is bound again only when the local end differs.
  void use(const RtpModel::Record& record);

  // One tick of the channel's audio (A-law): sends a packet when one is due.
  void transmit(const TickAudio& alaw);
  // Reads every datagram waiting on the local port.
  void receive();
  // The channel's next tick toward the switch: what arrived, else silence.
  void take(TickAudio& out);

  int channel() const { return channel_; }
  const RtpModel::Session* owner = nullptr;
  RtpStreamExtensions* extensions = nullptr;
  // "CH: local=PORT bind=ok sent=N received=N bad=N other-pt=N queued=BYTES"
  std::string describe() const;

 private:
  void bind_local();
  void send_packet();
  void send(RtpHeader& h, std::span<const uint8_t> payload);

  int channel_;
  RtpModel::Record record_;
  int fd_ = -1;
  int bind_error_ = 0;
  RtpCodec tx_codec_, rx_codec_;
  int ticks_per_packet_ = 2;
  int ticks_ = 0;
  std::vector<uint8_t> pending_;  // G.711 bytes of the packet under way
  uint16_t sequence_;
  uint32_t timestamp_;
  bool first_ = true;
  std::deque<uint8_t> arrived_;  // A-law, oldest first
  uint64_t sent_ = 0, received_ = 0, bad_ = 0, other_pt_ = 0;
};

}  // namespace platform::sim
