/*
 * Builds RTP packets from an RtpHeader and payload, and parses datagrams into an RtpView whose
 * spans point into the datagram's buffer, so a view lives only as long as that buffer.
 */
#include "platform/sim/media/rtp_packet.h"

#include "platform/byte_order.h"

namespace platform::sim {

namespace {
constexpr size_t kFixedHeader = 12;
}

std::vector<uint8_t> build_rtp(const RtpHeader& h, std::span<const uint8_t> payload) {
  // Pads extension data to whole words: 5 bytes make 2 words, so 4 + 8 bytes follow the fixed
  // header, with the 3 spare bytes zero from the vector's construction.
  const size_t words = h.extended ? (h.extension.size() + 3) / 4 : 0;
  const size_t extension = h.extended ? 4 + 4 * words : 0;
  std::vector<uint8_t> packet(kFixedHeader + extension + payload.size());
  // Sets version 2 with no padding and no CSRCs; 0x90 also sets the extension bit.
  packet[0] = h.extended ? 0x90 : 0x80;
  packet[1] = uint8_t((h.marker ? 0x80 : 0) | (h.payload_type & 0x7F));
  be::put16(packet.data() + 2, h.sequence);
  be::put32(packet.data() + 4, h.timestamp);
  be::put32(packet.data() + 8, h.ssrc);
  if (h.extended) {
    be::put16(packet.data() + kFixedHeader, h.extension_profile);
    be::put16(packet.data() + kFixedHeader + 2, uint16_t(words));
    std::copy(h.extension.begin(), h.extension.end(), packet.begin() + kFixedHeader + 4);
  }
  std::copy(payload.begin(), payload.end(), packet.begin() + ptrdiff_t(kFixedHeader + extension));
  return packet;
}

std::optional<RtpView> parse_rtp(std::span<const uint8_t> d) {
  if (d.size() < kFixedHeader || (d[0] >> 6) != 2) return std::nullopt;
  // Skips four bytes per CSRC counted in the low nibble: 0x92 has the extension bit and two CSRCs,
  // so the extension header starts at byte 20.
  size_t begin = kFixedHeader + 4 * size_t(d[0] & 0x0F);
  size_t end = d.size();
  if (begin > end) return std::nullopt;
  RtpView v;
  if (d[0] & 0x10) {  // extension: a 4-byte header, then its length in words
    if (begin + 4 > end) return std::nullopt;
    const size_t length = 4 * size_t(be::get16(d.data() + begin + 2));
    if (begin + 4 + length > end) return std::nullopt;
    v.header.extended = true;
    v.header.extension_profile = be::get16(d.data() + begin);
    v.extension = d.subspan(begin + 4, length);
    begin += 4 + length;
  }
  if (d[0] & 0x20) {  // padding: its count in the last byte, itself included
    const size_t pad = d[end - 1];
    // The pad count includes itself, may not be zero, and may not reach back into the header or
    // extension.
    if (pad == 0 || pad > end - begin) return std::nullopt;
    end -= pad;
  }
  v.header.marker = (d[1] & 0x80) != 0;
  v.header.payload_type = d[1] & 0x7F;
  v.header.sequence = be::get16(d.data() + 2);
  v.header.timestamp = be::get32(d.data() + 4);
  v.header.ssrc = be::get32(d.data() + 8);
  v.payload = d.subspan(begin, end - begin);
  return v;
}

}  // namespace platform::sim
