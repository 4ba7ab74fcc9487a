#pragma once
// Requests of the header-extension engine ("/dev/rtp_ext") and the two of
// its records the radio controls fill in themselves: the sender of the next
// record to be read and the receive filter. The set-up and attach records
// are those of slots/rtp_records.h.

#include <cstdint>

#include "slots/driver_record.h"

namespace RtpExt {

inline constexpr uint32_t kInit = 0xC0144500;
inline constexpr uint32_t kAttach = 0xC0084501;
inline constexpr uint32_t kDetach = 0x20004502;
inline constexpr uint32_t kPacketInfo = 0xC00C4503;
inline constexpr uint32_t kSetFilter = 0xC0084504;
inline constexpr uint32_t kResetFilter = 0x20004505;
// On the RTP engine's descriptor: join another process's extension session.
inline constexpr uint32_t kRtpAttach = 0xC0085209;

static_assert(kInit == Driver::Request(Driver::Dir::read_write, 'E', 0, 20));
static_assert(kAttach == Driver::Request(Driver::Dir::read_write, 'E', 1, 8));
static_assert(kDetach == Driver::Request(Driver::Dir::none, 'E', 2, 0));
static_assert(kPacketInfo == Driver::Request(Driver::Dir::read_write, 'E', 3, 12));
static_assert(kSetFilter == Driver::Request(Driver::Dir::read_write, 'E', 4, 8));
static_assert(kResetFilter == Driver::Request(Driver::Dir::none, 'E', 5, 0));
static_assert(kRtpAttach == Driver::Request(Driver::Dir::read_write, 'R', 9, 8));

// Header-extension profiles.
inline constexpr uint16_t kProfileOrva = 0x1337;
inline constexpr uint16_t kProfileED137 = 0x0167;

}  // namespace RtpExt

// Sender of the next record to be read. The address is in network order,
// as a number: a.b.c.d is a << 24 | b << 16 | c << 8 | d.
struct rtp_ext_packet_info {
  static constexpr size_t kSize = 12;
  using Bytes = Driver::Record<kSize>;

  uint32_t ssrc = 0;     // +0
  uint32_t address = 0;  // +4

  Bytes pack() const;
  static rtp_ext_packet_info unpack(const Bytes& bytes);
};

// The one sender whose audio the engine lets through.
struct rtp_ext_filter {
  static constexpr size_t kSize = 8;
  using Bytes = Driver::Record<kSize>;

  uint32_t address = 0;  // +0, as in rtp_ext_packet_info

  Bytes pack() const;
  static rtp_ext_filter unpack(const Bytes& bytes);
  bool operator==(const rtp_ext_filter&) const = default;
};
