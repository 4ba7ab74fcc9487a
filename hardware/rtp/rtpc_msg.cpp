#include "hardware/rtp/rtpc_msg.h"

#include <algorithm>
#include <cstring>

#include "platform/byte_order.h"

namespace be = platform::be;

namespace RTPC {

namespace {

constexpr size_t kHeader = 8;  // V/P/count, type, length, SSRC

size_t RoundUp4(size_t n) { return (n + 3) & ~size_t(3); }

void Header(uint8_t* p, uint8_t count, uint8_t type, size_t size, uint32_t ssrc) {
  p[0] = uint8_t(0x80 | count);
  p[1] = type;
  be::put16(p + 2, uint16_t(size / 4 - 1));
  be::put32(p + 4, ssrc);
}

}  // namespace

size_t Msg::Encode(uint8_t* buf, size_t room) const {
  // The empty receiver report: header with no report blocks.
  if (room < kHeader * 2) return 0;
  Header(buf, 0, 201, kHeader, ssrc_);
  const size_t kind = EncodeKind(buf + kHeader, room - kHeader);
  return kind ? kHeader + kind : 0;
}

size_t SDES::EncodeKind(uint8_t* buf, size_t room) const {
  room &= ~size_t(3);
  if (room < kHeader) return 0;
  std::memset(buf, 0, room);
  size_t at = kHeader;
  if (room >= 12) {
    for (const auto& [type, text] : items_) {
      const size_t n = std::min<size_t>(text.size(), 255);
      // The item's rounded size: its two header bytes, its text and an end
      // byte, padded to a word. Within the word-aligned room that also
      // leaves space for the end of the list after it.
      if (at + ((n + 6) & ~size_t(3)) > room) continue;
      buf[at] = type;
      buf[at + 1] = uint8_t(n);
      std::memcpy(buf + at + 2, text.data(), n);
      at += 2 + n;
    }
    at = RoundUp4(at + 1);  // the end byte, then zeros to the word boundary
  }
  Header(buf, 1, 202, at, ssrc_);
  return at;
}

size_t BYE::EncodeKind(uint8_t* buf, size_t room) const {
  room &= ~size_t(3);
  if (room < kHeader) return 0;
  std::memset(buf, 0, room);
  size_t at = kHeader;
  if (!reason_.empty() && room > kHeader + 1) {
    const size_t n = std::min({reason_.size(), size_t(255), room - kHeader - 1});
    buf[at] = uint8_t(n);
    std::memcpy(buf + at + 1, reason_.data(), n);
    at = RoundUp4(at + 1 + n);
  }
  Header(buf, 1, 203, at, ssrc_);
  return at;
}

SDES ProductSDES(uint32_t ssrc, std::string cname) {
  SDES sdes(ssrc);
  sdes.Add(SDES::cname, std::move(cname));
  sdes.Add(SDES::email, "support@kelvad.invalid");
  sdes.Add(SDES::phone, "+0 000 000 0000");
  return sdes;
}

}  // namespace RTPC
