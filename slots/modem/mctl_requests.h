#pragma once
// Requests of the DSP modem driver "/dev/mctl": plain numbers, arguments
// either by value or as records of 32-bit big-endian words.

#include <cstddef>
#include <cstdint>

namespace Mctl {

inline constexpr const char* kDevice = "/dev/mctl";
inline constexpr size_t kMaxWords = 3;

inline constexpr uint32_t kEnumerate = 0xBB0C;     // by value: the previous answer, -1 first
inline constexpr uint32_t kAllocate = 0xBB0B;      // by value 0: the modem id
inline constexpr uint32_t kTimeslot = 0xBB15;      // by value 0: the modem's switch channel
inline constexpr uint32_t kSetDdm = 0xBB16;        // {id, flags}
inline constexpr uint32_t kResetParams = 0xBB3A;   // {id, -1}
inline constexpr uint32_t kSetParam = 0xBB38;      // {id, offset, value}
inline constexpr uint32_t kAnswer = 0xBB03;        // {id, -1}
inline constexpr uint32_t kOriginate = 0xBB04;     // {id, -1}
inline constexpr uint32_t kOriginateFax = 0xBB40;  // {id, -1}

}  // namespace Mctl
