// Whatever bytes arrive on an HDLC slot's channel, reading them as a slot
// frame either refuses them (too short) or gives an address, a sequence and
// a body that build the same frame again, and a package that encodes.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "asn1/per/coder_env.h"
#include "protocol/lgcp/LGCP.h"
#include "signalling/hdlc/hdlc_slot_frame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto parsed = HdlcSlotFrame::parse({data, size});
  if (!parsed) {
    if (size >= HdlcSlotFrame::kHeaderSize) std::abort();
    return 0;
  }
  if (parsed->body.size() != size - HdlcSlotFrame::kHeaderSize) std::abort();
  if (parsed->more != (size >= 5 && (data[4] & 0x80))) std::abort();
  Packet again = HdlcSlotFrame::build(parsed->address, parsed->sequence, parsed->body);
  if (again.length() != size || std::memcmp(again.data(), data, size) != 0) std::abort();

  LGCP::Message message;
  LGCP::HdlcPackage package;
  package.get_body().assign(parsed->body.begin(), parsed->body.end());
  message.get_pdu().get_signal().get_ioctl().get_hdlcPackages().push_back(package);
  std::vector<uint8_t> bytes;
  if (!ASN1::CoderEnv(ASN1::CoderEnv::per_Aligned).encode(message, std::back_inserter(bytes))) std::abort();
  LGCP::Message back;
  if (!ASN1::CoderEnv(ASN1::CoderEnv::per_Aligned).decode(bytes.data(), bytes.data() + bytes.size(), back)) std::abort();
  const auto& body = back.get_pdu().get_signal().get_ioctl().get_hdlcPackages()[0].get_body();
  if (body.size() != parsed->body.size() || !std::equal(body.begin(), body.end(), parsed->body.begin())) std::abort();
  return 0;
}
