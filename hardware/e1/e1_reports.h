#pragma once
// The signals that carry what the E1 drivers said. Driver values pass
// through as they came, except a framer state the protocol has no name
// for, which is reported as unknown (the signal could not be sent
// otherwise), and CAS bits, of which only the low four mean anything.

#include "hardware/e1/e1_records.h"
#include "protocol/lgcp/LGCP.h"

namespace E1 {

void FillTrunkStatus(ACP::TrunkStatus& report, int trunk, const SyncStatus& status);
void FillCas(LGCP::CasSignalling& cas, int trunk, int timeslot, int rx, int tx);
// A change the CAS driver reported: its bits masked to four.
void FillCasChange(LGCP::CasSignalling& cas, const CasChannel& change);

}  // namespace E1
