// Whatever bytes the E1 drivers hand back, the signals built from them can be
// sent: they encode, and decode to the values reported.

#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <vector>

#include "asn1/per/coder_env.h"
#include "hardware/e1/e1_reports.h"

namespace {

// Encode aborts when aligned PER cannot encode the message, so the fuzzer records the input that
// built an unsendable signal.
std::vector<uint8_t> Encode(const LGCP::Signal& signal) {
  LGCP::Message message;
  message.get_pdu().set_signal(signal);
  std::vector<uint8_t> out;
  if (!ASN1::CoderEnv(ASN1::CoderEnv::per_Aligned).encode(message, std::back_inserter(out))) std::abort();
  return out;
}

// RoundTrip compares the value notation text of both signals, so any field that decodes
// differently aborts, as does a PDU that comes back as something other than a signal.
void RoundTrip(const LGCP::Signal& signal) {
  const std::vector<uint8_t> bytes = Encode(signal);
  LGCP::Message back;
  if (!ASN1::CoderEnv(ASN1::CoderEnv::per_Aligned).decode(bytes.data(), bytes.data() + bytes.size(), back)) std::abort();
  if (!back.get_pdu().is_signal() || back.get_pdu().get_signal().asValueNotation() != signal.asValueNotation())
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An input shorter than a record skips that record kind. The sync status record takes the
  // leading bytes and the CAS record takes the trailing ones, so one long input feeds both records
  // from opposite ends.
  if (size >= E1::SyncStatus::kSize) {
    Driver::Record<E1::SyncStatus::kSize> record{};
    for (size_t i = 0; i < record.size(); ++i) record[i] = data[i];
    LGCP::Signal signal;
    E1::FillTrunkStatus(signal.get_trunkStatus(), 0, E1::UnpackSyncStatus(record));
    RoundTrip(signal);
  }
  if (size >= E1::CasChannel::kSize) {
    Driver::Record<E1::CasChannel::kSize> record{};
    for (size_t i = 0; i < record.size(); ++i) record[i] = data[size - record.size() + i];
    LGCP::Signal signal;
    E1::FillCasChange(signal.get_cas(), E1::UnpackCasChannel(record));
    // The CAS signal carries four bits per direction, so FillCasChange must leave rx and tx at 15
    // or below whatever the driver reported.
    if (signal.get_cas().get_rx() > 15 || signal.get_cas().get_tx() > 15) std::abort();
    RoundTrip(signal);
  }
  return 0;
}
