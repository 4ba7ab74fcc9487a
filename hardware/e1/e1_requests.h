#pragma once
// The requests of "/dev/maintenance" (framer status, TCLK mask) and of
// "/dev/e1-cas" (channel-associated signalling).

#include <cstdint>

#include "slots/driver_record.h"

namespace E1 {

inline constexpr const char kCasDevName[] = "/dev/e1-cas";
inline constexpr int kTrunks = 4;

// "/dev/maintenance"
inline constexpr uint32_t E1_SYNC_STATUS = 0xC0504D03;  // pointer to the 80-byte status record
inline constexpr uint32_t E1_SET_TCLK = 0xC0044D0B;     // the mask itself as the argument

// "/dev/e1-cas"
inline constexpr uint32_t CAS_OPEN_TRUNK = 0x80044300;   // the trunk number as the argument
inline constexpr uint32_t CAS_CLOSE_TRUNK = 0x80044301;  // the trunk number as the argument
inline constexpr uint32_t CAS_SET = 0xC00C4302;          // pointer to a cas_channel
inline constexpr uint32_t CAS_GET = 0xC00C4303;          // pointer to a cas_channel
inline constexpr uint32_t CAS_CHANNEL = 0xC0104304;      // pointer to cas_channel + operation word

static_assert(E1_SYNC_STATUS == Driver::Request(Driver::Dir::read_write, 'M', 3, 80));
static_assert(E1_SET_TCLK == Driver::Request(Driver::Dir::read_write, 'M', 0x0B, 4));
static_assert(CAS_OPEN_TRUNK == Driver::Request(Driver::Dir::write, 'C', 0, 4));
static_assert(CAS_CLOSE_TRUNK == Driver::Request(Driver::Dir::write, 'C', 1, 4));
static_assert(CAS_SET == Driver::Request(Driver::Dir::read_write, 'C', 2, 12));
static_assert(CAS_GET == Driver::Request(Driver::Dir::read_write, 'C', 3, 12));
static_assert(CAS_CHANNEL == Driver::Request(Driver::Dir::read_write, 'C', 4, 16));

}  // namespace E1
