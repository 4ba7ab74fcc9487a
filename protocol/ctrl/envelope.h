#pragma once
// A look at the raw aligned-PER bytes of a control message, for what the
// decoder refuses outright: a slot number beyond its range, in the envelope
// or as the target of a connect command.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace CtrlSrv {

// Byte offset of the two slot octets when the envelope carries a slot, or -1
// (no slot, a seq too long to locate it, or too few bytes).
long SlotOffset(const uint8_t* data, size_t length);
// Byte offset of the two target octets when the message is a connect
// command, or -1.
long ConnectTargetOffset(const uint8_t* data, size_t length);

struct OutOfRangeNumbers {
  // A copy with every out-of-range number replaced by 0, so that the rest
  // can be decoded; empty when no number was out of range.
  std::vector<uint8_t> cleared;
  bool slot = false;
  std::optional<unsigned> connect_target;  // the value as sent
};
OutOfRangeNumbers ClearOutOfRangeNumbers(const uint8_t* data, size_t length);

}  // namespace CtrlSrv
