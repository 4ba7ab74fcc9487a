// Whatever bytes the RTP engine hands back, an event read from them is either
// refused or gives a signal that can be sent: it encodes, and decodes to the
// values of the record.

#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <vector>

#include "asn1/per/coder_env.h"
#include "hardware/rtp/rtp_events.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto record = Rtp::ReadEvent(data, size);
  if (!record) {
    if (size == Rtp::kEventSize) std::abort();
    return 0;
  }
  const auto event = Rtp::SignalOf(*record);
  if (!event) {
    if (record->type == Rtp::kEventPacketDetection) std::abort();
    return 0;
  }
  LGCP::Message message;
  message.get_pdu().get_signal().set_rtp(*event);
  std::vector<uint8_t> bytes;
  if (!ASN1::CoderEnv(ASN1::CoderEnv::per_Aligned).encode(message, std::back_inserter(bytes))) std::abort();
  LGCP::Message back;
  if (!ASN1::CoderEnv(ASN1::CoderEnv::per_Aligned).decode(bytes.data(), bytes.data() + bytes.size(), back)) std::abort();
  const auto& pd = back.get_pdu().get_signal().get_rtp().get_pd();
  if (uint32_t(pd.get_value().getValue()) != record->value || uint32_t(pd.get_timeout().getValue()) != record->timeout)
    std::abort();
  return 0;
}
