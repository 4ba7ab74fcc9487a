#include "protocol/ctrl/envelope.h"

namespace CtrlSrv {

namespace {
constexpr uint8_t seqPresent = 0x80;
constexpr uint8_t slotPresent = 0x40;
constexpr unsigned maxSlot = 1023;
// pdu command (2 bits 00), Command not extended (0), alternative connect
// (4 bits 0010), one bit of padding before the aligned target.
constexpr uint8_t connectCommand = 0x04;

// Where the pdu starts, or -1.
long PduOffset(const uint8_t* data, size_t length) {
  if (length < 1) return -1;
  size_t offset = 1;
  if (data[0] & seqPresent) {
    if (length < 2 || (data[1] & 0x80)) return -1;  // only the one-octet length form
    offset = 2 + data[1];
  }
  if (data[0] & slotPresent) offset += 2;
  if (offset > length) return -1;
  return long(offset);
}

unsigned Number(const uint8_t* at) { return unsigned(at[0]) << 8 | at[1]; }

}  // namespace

// The envelope is {seq INTEGER OPTIONAL, slot INTEGER (0..1023) OPTIONAL, pdu}:
// two presence bits padded to an octet, seq as a length octet and its
// octets, then the slot in two aligned octets.
long SlotOffset(const uint8_t* data, size_t length) {
  const long pdu = PduOffset(data, length);
  if (pdu < 0 || !(data[0] & slotPresent)) return -1;
  return pdu - 2;
}

long ConnectTargetOffset(const uint8_t* data, size_t length) {
  const long pdu = PduOffset(data, length);
  if (pdu < 0 || size_t(pdu) + 3 > length || data[pdu] != connectCommand) return -1;
  return pdu + 1;
}

OutOfRangeNumbers ClearOutOfRangeNumbers(const uint8_t* data, size_t length) {
  OutOfRangeNumbers found;
  const long slot_at = SlotOffset(data, length);
  found.slot = slot_at >= 0 && Number(data + slot_at) > maxSlot;
  const long target_at = ConnectTargetOffset(data, length);
  if (target_at >= 0 && Number(data + target_at) > maxSlot) found.connect_target = Number(data + target_at);
  if (!found.slot && !found.connect_target) return found;
  found.cleared.assign(data, data + length);
  for (long at : {found.slot ? slot_at : -1L, found.connect_target ? target_at : -1L}) {
    if (at < 0) continue;
    found.cleared[size_t(at)] = 0;
    found.cleared[size_t(at) + 1] = 0;
  }
  return found;
}

}  // namespace CtrlSrv
