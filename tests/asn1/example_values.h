#pragma once
// The documented example messages of the control-protocol subset, built
// once for the wire tests and the codec benchmark.

#include "tests/asn1/LgcpSubset.h"

namespace examples {

// {seq 5, slot 3, response success}: C0 01 05 00 03 40.
inline LgcpSubset::Message SuccessResponse() {
  LgcpSubset::Message m;
  m.set_seq(5);
  m.set_slot(3);
  m.get_pdu().get_response().set_success(ASN1::Null());
  return m;
}

// {seq 7, slot 10, create trunk {0, 5}}.
inline LgcpSubset::Message CreateTrunkCommand() {
  LgcpSubset::Message m;
  m.set_seq(7);
  m.set_slot(10);
  LgcpSubset::TrunkParams& trunk = m.get_pdu().get_command().get_create().get_trunk();
  trunk.set_trunk(0);
  trunk.set_timeslot(5);
  return m;
}

}  // namespace examples
