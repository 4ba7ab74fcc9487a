/*
 * Copies driver results into the protocol's trunk-status and CAS signalling messages, passing
 * values through except for unnamed states and the CAS bit mask.
 */
#include "hardware/e1/e1_reports.h"

namespace E1 {

namespace {
constexpr uint8_t kCasBitsMask = 0x0F;
}

void FillTrunkStatus(ACP::TrunkStatus& report, int trunk, const SyncStatus& status) {
  report.get_trunk() = trunk;
  // A state outside 0..disabled, such as a negative or too large driver value, is reported as
  // unknown.
  const bool known = status.state >= 0 && status.state <= ACP::TrunkState::disabled;
  report.get_state().setValue(known ? status.state : int(ACP::TrunkState::unknown));
  report.get_slips() = status.slips;
  report.get_lossBF() = status.lossBF;
  report.get_lossCarrier() = status.lossCarrier;
  report.get_lossAIS() = status.ais;
  report.get_lossRAI() = status.rai;
  report.get_clockMaster() = false;
  report.get_type() = ACP::TrunkType::e1;
}

void FillCas(LGCP::CasSignalling& cas, int trunk, int timeslot, int rx, int tx) {
  cas.get_channel().get_path() = trunk;
  cas.get_channel().get_timeslot() = timeslot;
  cas.get_rx() = rx;
  cas.get_tx() = tx;
}

void FillCasChange(LGCP::CasSignalling& cas, const CasChannel& change) {
  // Example: a driver rx of 0x1B is sent as 0x0B.
  FillCas(cas, change.trunk, change.timeslot, change.rx & kCasBitsMask, change.tx & kCasBitsMask);
}

}  // namespace E1
