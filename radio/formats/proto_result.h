#pragma once
// Results shared by the radio record packers and unpackers: 0 or a length on
// success, one of these on failure.

enum : int {
  PROTO_ERR_ARGUMENT = -7,  // missing record or buffer
  PROTO_ERR_TYPE = -8,      // unknown packet type, feature form or record type
  PROTO_ERR_SHORT = -9,     // buffer or packet too short
};
