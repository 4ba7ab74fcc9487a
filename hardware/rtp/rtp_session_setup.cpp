/*
 * Builds an RTP session in steps: it checks the payload and ports, binds the RTCP socket, opens
 * the engine, fills the connection record and begins the session with one channel. Any failure is
 * logged and nothing is returned. Also asks the voice device for the codec capacity counts that
 * factories report and put in their log prefix.
 */
#include "hardware/rtp/rtp_session_setup.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <random>

#include "core/config/inet4_addr.h"
#include "hardware/rtp/rtp_slot.h"
#include "platform/byte_order.h"
#include "platform/device_io.h"
#include "slots/device_names.h"

namespace be = platform::be;

namespace RtpSetup {

namespace {

constexpr uint32_t kBegin = 0xC0445200;
constexpr uint32_t kAddChannel = 0xC0105202;
constexpr uint32_t kVoiceCapacity = 0x40045602;

// Seeded once per process from random_device, and used only when the request gives no SSRC.
uint32_t RandomSsrc() {
  static std::mt19937 engine{std::random_device{}()};
  return uint32_t(engine());
}

}  // namespace

int OpenEngine() { return platform::devices().open(GetRtpDevName(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); }

void CloseEngine(Fd& fd) {
  // release takes the descriptor out of the Fd, so it is closed only once, through the device
  // seam.
  if (fd.valid()) platform::devices().close(fd.release());
}

int BeginSession(int fd, const rtp_connection_params& record, ChannelAdd add, bool* begun) {
  auto session = record.pack();
  *begun = platform::devices().ioctl(fd, kBegin, session.data()) != -1;
  if (!*begun) return -1;
  rtp_channel_info info;
  info.tdm = add.channel;
  info.bss_enable = add.bssEnable;
  auto bytes = info.pack();
  if (platform::devices().ioctl(fd, kAddChannel, bytes.data()) == -1) return -1;
  // The driver writes the channel record back into the same bytes, and its tdm field is the
  // channel the driver returns.
  return rtp_channel_info::unpack(bytes).tdm;
}

std::optional<Session> Begin(const LGCP::CreateRtpParams& create, const Options& options) {
  const TERM::RtpParams& rtp = create.get_codecRTP();
  const std::string& prefix = options.prefix;
  const auto payload = TERM::Payload::Value(rtp.get_payload().asInt());
  const uint32_t rate = RtpFactory::clockRate(payload);
  // A clock rate of 0 is taken to mean the payload is not known.
  if (rate == 0) {
    std::clog << prefix << "rtp do not created: payload " << rtp.get_payload() << "not found" << std::endl;
    return std::nullopt;
  }
  INet4::Addr remote;
  if (!remote.Assign(rtp.get_dhost().get_iaddr())) {
    std::clog << prefix << "rtp do not created: bad remote address \"" << std::string(rtp.get_dhost().get_iaddr())
              << "\"" << std::endl;
    return std::nullopt;
  }
  INet4::Addr local;
  // With no source host the session's address is 0, sending from any address.
  local.Assign(0ul);
  if (rtp.has_shost() && !local.Assign(rtp.get_shost().get_iaddr())) {
    std::clog << prefix << "rtp do not created: bad local address \"" << std::string(rtp.get_shost().get_iaddr())
              << "\"" << std::endl;
    return std::nullopt;
  }
  const int dport = rtp.get_dhost().get_port().getValue();
  // Without a source host the local RTP port is the remote one.
  const int port = rtp.has_shost() ? rtp.get_shost().get_port().getValue() : dport;
  // The RTCP ports are the RTP ports plus one; 65535 has none.
  if (port > 65534 || dport > 65534) {
    std::clog << prefix << "rtp do not created: no RTCP port above " << (port > 65534 ? port : dport) << std::endl;
    return std::nullopt;
  }

  Session s;
  s.socket = Fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!s.socket.valid()) {
    std::clog << prefix << "rtp do not created: can not create socket [errno=" << std::strerror(errno) << "]"
              << std::endl;
    return std::nullopt;
  }
  if (options.reuseAddress) {
    const int on = 1;
    ::setsockopt(s.socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  }
  // The address stays zero, so the socket binds on every local address at the RTCP port; e.g. RTP
  // port 5004 gives 5005.
  sockaddr_in bind_to{};
  bind_to.sin_family = AF_INET;
  bind_to.sin_port = htons(uint16_t(port + 1));
  if (::bind(s.socket, reinterpret_cast<const sockaddr*>(&bind_to), sizeof bind_to) != 0) {
    std::clog << prefix << "rtp do not created: can not bind socket [errno=" << std::strerror(errno)
              << ", port=" << port + 1 << "]" << std::endl;
    return std::nullopt;
  }
  const int engine_fd = OpenEngine();
  if (engine_fd < 0) {
    std::cerr << "device \"" << GetRtpDevName() << "\" open fail: " << std::strerror(errno) << std::endl;
    return std::nullopt;
  }
  s.engine = Fd(engine_fd);

  rtp_connection_params& record = s.record;
  record.remote_addr = remote.address();
  record.remote_port = uint16_t(dport);
  record.local_addr = local.address();
  record.local_port = uint16_t(port);
  const auto rx = TERM::Payload::Value(create.get_rxPayload().asInt());
  const auto tx = TERM::Payload::Value(create.get_txPayload().asInt());
  const int rx_pt = RtpFactory::translateCodec(payload, rx), tx_pt = RtpFactory::translateCodec(payload, tx);
  // A negative translation of the requested rx or tx payload falls back to the session payload's
  // own code.
  record.rx_pt = uint16_t(rx_pt < 0 ? RtpFactory::translateCodec(payload) : rx_pt);
  record.tx_pt = uint16_t(tx_pt < 0 ? RtpFactory::translateCodec(payload) : tx_pt);
  record.packet_factor = rtp.has_pfactor() ? uint16_t(rtp.get_pfactor().getValue()) : 0;
  record.vad = rtp.has_vad() && bool(rtp.get_vad()) ? 1 : 0;
  record.crate = rtp.has_crate() && rtp.get_crate().getValue() != 0 ? 1 : 0;
  record.ssrc = rtp.has_ssrc() ? uint32_t(rtp.get_ssrc().getValue()) : RandomSsrc();
  record.ttl = rtp.has_ttl() ? rtp.get_ttl().getValue() : 0;
  // DSCP fills the upper six bits of the TOS byte, so DSCP 46 gives 46*4 = 184. The value is -1
  // when none is asked.
  record.tos = rtp.has_qos_dscp() ? int32_t((rtp.get_qos_dscp().asInt() * 4) & 0xFC) : -1;
  if (rtp.has_dynamic_payload()) {
    const int dynamic = rtp.get_dynamic_payload().getValue();
    // Only numbers in the RTP dynamic range 96 to 127 are used. Then both directions use that
    // number, keep the static codes and take the payload's clock rate. Other numbers are ignored.
    if (dynamic >= 96 && dynamic <= 127) {
      record.rx_static_pt = record.rx_pt;
      record.tx_static_pt = record.tx_pt;
      record.rx_pt = record.tx_pt = uint16_t(dynamic);
      record.rx_clock_rate = record.tx_clock_rate = rate;
      record.rx_dynamic = record.tx_dynamic = 1;
    }
  }

  bool begun = false;
  s.channel = BeginSession(s.engine, record, {-1, options.bssEnable}, &begun);
  if (!begun) {
    std::cerr << "begin session fail !!! " << std::strerror(errno) << std::endl;
    // The engine is closed through the device seam because it was opened through it.
    CloseEngine(s.engine);
    return std::nullopt;
  }
  if (s.channel < 0) {
    std::cerr << "add channel fail !!! " << std::strerror(errno) << std::endl;
    CloseEngine(s.engine);
    return std::nullopt;
  }
  s.rtcpPeer = remote.sockaddr();
  // RTCP goes to the remote RTP port plus one.
  s.rtcpPeer.sin_port = htons(uint16_t(dport + 1));
  return s;
}

void QueryCapacity(Counts& counts) {
  // Zeroed first, so a device that cannot be opened reports every count as 0.
  counts.fill(0);
  const int fd = platform::devices().open(GetVoiceDevName(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::cerr << "device \"" << GetVoiceDevName() << "\" open fail: " << std::strerror(errno) << std::endl;
    return;
  }
  const uint32_t masks[7] = {4, 2, 256, 1, 8, 65, 128};
  for (size_t i = 0; i < 7; ++i) {
    uint8_t word[4];
    // Each mask is sent as one big-endian word, and a result of 0 or less leaves that count at 0.
    be::put32(word, masks[i]);
    const int n = platform::devices().ioctl(fd, kVoiceCapacity, reinterpret_cast<uintptr_t>(word));
    if (n > 0) counts[i] = n;
  }
  platform::devices().close(fd);
}

void Report(const Counts& c, LGCP::Resources& r) {
  // Same order as Counts, with index 4 being g711mcc.
  r.get_rtp_g729() = c[0];
  r.get_rtp_g723() = c[1];
  r.get_rtp_g722() = c[2];
  r.get_rtp_g711() = c[3];
  r.get_rtp_g711mcc() = c[4];
  r.get_universal() = c[5];
  r.get_lin16() = c[6];
}

// Index 4 is left out, so counts {4,0,2,8,1,6,3} give "NAME[4,0,2,8,6,3]: ".
std::string Prefix(const char* name, const Counts& c) {
  // G.729, G.723, G.722, G.711, universal, linear.
  return std::string(name) + "[" + std::to_string(c[0]) + ',' + std::to_string(c[1]) + ',' + std::to_string(c[2]) +
         ',' + std::to_string(c[3]) + ',' + std::to_string(c[5]) + ',' + std::to_string(c[6]) + "]: ";
}

}  // namespace RtpSetup
