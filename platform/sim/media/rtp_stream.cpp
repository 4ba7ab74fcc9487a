/*
 * RtpStream carries one channel's audio over UDP for an RTP engine session. use binds a socket to
 * the record's local address and picks the codecs. transmit gathers each tick's A-law audio and
 * sends a packet every ticks_per_packet_ ticks. receive reads waiting datagrams into an A-law
 * queue, which take hands out one tick at a time. When extensions and owner are both set, each
 * packet sent asks the hooks for a header extension and a keep-alive, and each packet received is
 * offered to them and to their filter.
 */
#include "platform/sim/media/rtp_stream.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/sim/media/g711.h"
#include "platform/sim/media/rtp_packet.h"

namespace platform::sim {

namespace {

// What arrives is kept for at most half a second; older audio is dropped.
constexpr size_t kArrivedLimit = 4000;
// Datagrams read per tick at most, so that a flood cannot hold the board.
constexpr int kReadsPerTick = 64;
// A packet carries at most a second of audio.
constexpr int kMaxPacketMs = 1000;

// A nonzero dynamic field selects the record's static payload type.
uint16_t effective_pt(uint16_t pt, uint32_t dynamic, uint16_t static_pt) { return dynamic ? static_pt : pt; }

}  // namespace

// Only types 0, 8, 128 and 136 carry audio here; the others are sent as zero-filled frames and
// dropped on receipt. For 16-bit linear, a 16000 Hz clock gives 320 bytes per frame.
RtpCodec rtp_codec(uint16_t pt, uint32_t rate) {
  RtpCodec c;
  switch (pt) {
    case 8:
    case 136: c.law = RtpCodec::Law::alaw; break;
    case 0:
    case 128: c.law = RtpCodec::Law::ulaw; break;
    case 18: c.frame_bytes = 10; break;  // G.729
    case 4:                              // G.723: one 30 ms frame per packet
      c.frame_ms = 30;
      c.frame_bytes = 24;
      c.default_frames = 1;
      break;
    case 15: c.frame_bytes = 20; break;  // G.728
    case 255:                            // 16-bit linear
      c.clock_rate = rate ? rate : 8000;
      c.frame_bytes = c.clock_rate / 100 * 2;
      break;
    default: break;  // G.722 and the rest: 64 kbit/s
  }
  return c;
}

// Derives the starting sequence from the SSRC: SSRC 0x00010002 starts the sequence at 0x0003.
RtpStream::RtpStream(int channel, const RtpModel::Record& record)
    : channel_(channel),
      record_(record),
      sequence_(uint16_t(record.ssrc ^ (record.ssrc >> 16))),
      timestamp_(record.ssrc * 2654435761u) {
  use(record);
}

RtpStream::~RtpStream() {
  if (fd_ >= 0) ::close(fd_);
}

void RtpStream::use(const RtpModel::Record& record) {
  // Keeps the socket unless none exists or the local address or port changed.
  const bool rebind = fd_ < 0 || record.local_addr != record_.local_addr || record.local_port != record_.local_port;
  record_ = record;
  tx_codec_ = rtp_codec(effective_pt(record.tx_pt, record.tx_dynamic, record.tx_static_pt),
                        record.tx_dynamic ? record.tx_clock_rate : 0);
  rx_codec_ = rtp_codec(effective_pt(record.rx_pt, record.rx_dynamic, record.rx_static_pt),
                        record.rx_dynamic ? record.rx_clock_rate : 0);
  // Uses packet_factor frames, or the codec default, clamped to at most one second of audio; the
  // tick count is at least 1.
  const int frames = std::clamp(record.packet_factor ? int(record.packet_factor) : tx_codec_.default_frames, 1,
                                kMaxPacketMs / tx_codec_.frame_ms);
  ticks_per_packet_ = std::max(1, frames * tx_codec_.frame_ms / kTickMs);
  ticks_ = 0;
  // Discards half-built audio so a changed record starts a fresh packet.
  pending_.clear();
  if (rebind) bind_local();
}

void RtpStream::bind_local() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd_ < 0) {
    bind_error_ = errno;
    return;
  }
  const int on = 1;
  ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // Sets TTL only when positive and TOS only when non-negative.
  if (record_.ttl > 0) ::setsockopt(fd_, IPPROTO_IP, IP_TTL, &record_.ttl, sizeof record_.ttl);
  if (record_.tos >= 0) ::setsockopt(fd_, IPPROTO_IP, IP_TOS, &record_.tos, sizeof record_.tos);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(record_.local_addr);
  local.sin_port = htons(record_.local_port);
  bind_error_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 ? 0 : errno;
  if (bind_error_) {
    // Without its own port the session neither sends nor hears anything.
    ::close(fd_);
    fd_ = -1;
  }
}

void RtpStream::transmit(const TickAudio& alaw) {
  // Stores audio only for G.711, so pending_ stays empty for other codecs.
  if (tx_codec_.law != RtpCodec::Law::none) pending_.insert(pending_.end(), alaw.begin(), alaw.end());
  if (++ticks_ < ticks_per_packet_) return;
  send_packet();
  ticks_ = 0;
  pending_.clear();
}

void RtpStream::send_packet() {
  const int packet_ms = ticks_per_packet_ * kTickMs;
  std::vector<uint8_t> payload;
  if (tx_codec_.law == RtpCodec::Law::none) {
    payload.assign(size_t(packet_ms / tx_codec_.frame_ms) * tx_codec_.frame_bytes, 0);
  } else {
    payload = pending_;
    if (tx_codec_.law == RtpCodec::Law::ulaw)
      for (uint8_t& b : payload) b = g711::ulaw_from_alaw(b);
  }
  RtpHeader h;
  h.payload_type = uint8_t(record_.tx_pt & 0x7F);
  h.marker = first_;
  h.timestamp = timestamp_;
  h.ssrc = record_.ssrc;
  first_ = false;
  // Multiplies in 64 bits before dividing so large clock rates cannot overflow.
  timestamp_ += uint32_t(uint64_t(packet_ms) * tx_codec_.clock_rate / 1000);
  send(h, payload);
  if (!extensions || !owner) return;
  // Asks for the keep-alive after the audio packet, so the flag it sets is consumed by the
  // keep-alive's own outgoing call. The keep-alive has no payload, no marker and the advanced
  // timestamp.
  if (const auto pt = extensions->keepalive_due(*owner)) {
    RtpHeader k;
    k.payload_type = uint8_t(*pt & 0x7F);
    k.timestamp = timestamp_;
    k.ssrc = record_.ssrc;
    send(k, {});
  }
}

void RtpStream::send(RtpHeader& h, std::span<const uint8_t> payload) {
  // Advances the sequence and uses up an extension record even when there is no socket.
  h.sequence = sequence_++;
  if (extensions && owner) {
    if (auto e = extensions->outgoing(*owner)) {
      h.extended = true;
      h.extension_profile = e->profile;
      h.extension = std::move(e->data);
    }
  }
  if (fd_ < 0) return;
  const std::vector<uint8_t> packet = build_rtp(h, payload);
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_addr.s_addr = htonl(record_.remote_addr);
  remote.sin_port = htons(record_.remote_port);
  if (::sendto(fd_, packet.data(), packet.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
               reinterpret_cast<sockaddr*>(&remote), sizeof remote) == ssize_t(packet.size()))
    ++sent_;
}

void RtpStream::receive() {
  if (fd_ < 0) return;
  uint8_t buf[2048];
  // Stops at the first recvfrom failure, including an empty socket.
  for (int n = 0; n < kReadsPerTick; ++n) {
    sockaddr_in from{};
    socklen_t from_len = sizeof from;
    const ssize_t got = ::recvfrom(fd_, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &from_len);
    if (got < 0) return;
    const auto packet = parse_rtp(std::span<const uint8_t>(buf, size_t(got)));
    if (!packet) {
      ++bad_;
      continue;
    }
    ++received_;
    const uint32_t source = ntohl(from.sin_addr.s_addr);
    // Hands extensions over before the filter check, so records pass whatever the filter.
    if (extensions && owner) {
      if (packet->header.extended)
        extensions->arrived(*owner, packet->header.extension_profile, packet->extension, packet->header.ssrc, source);
      if (!extensions->audio_admitted(*owner, source)) continue;
    }
    if (packet->header.payload_type != (record_.rx_pt & 0x7F)) {
      ++other_pt_;
      continue;
    }
    if (rx_codec_.law == RtpCodec::Law::none) continue;
    // Converts μ-law to A-law, then trims the oldest bytes down to kArrivedLimit.
    for (uint8_t b : packet->payload)
      arrived_.push_back(rx_codec_.law == RtpCodec::Law::alaw ? b : g711::alaw_from_ulaw(b));
    while (arrived_.size() > kArrivedLimit) arrived_.pop_front();
  }
}

// Fills with A-law silence once the queue runs out.
void RtpStream::take(TickAudio& out) {
  for (uint8_t& b : out) {
    if (arrived_.empty()) {
      b = g711::kAlawSilence;
      continue;
    }
    b = arrived_.front();
    arrived_.pop_front();
  }
}

std::string RtpStream::describe() const {
  // Replaces spaces with hyphens so each field stays one word.
  std::string bind = bind_error_ ? std::string(std::strerror(bind_error_)) : "ok";
  std::replace(bind.begin(), bind.end(), ' ', '-');
  return std::to_string(channel_) + ": local=" + std::to_string(record_.local_port) + " bind=" + bind +
         " sent=" + std::to_string(sent_) + " received=" + std::to_string(received_) + " bad=" +
         std::to_string(bad_) + " other-pt=" + std::to_string(other_pt_) + " queued=" +
         std::to_string(arrived_.size());
}

}  // namespace platform::sim
