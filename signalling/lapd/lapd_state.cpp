/*
 * Turns LAPD state numbers into readable names and writes a status report as indented lines. The
 * lines give the message, the state, this side's and the peer's TEI, SAPI and busy flag, V(S),
 * V(A), V(R) and RC, the internal signals, the flags, and whether T200, T202 and T203 are running.
 */
#include "signalling/lapd/lapd_state.h"

namespace ISDN {

// Takes an unsigned rather than the enum, so any value above 7 prints as "(unknown)".
const char* LAPDState::text(unsigned state) {
  switch (state) {
    case tei_unassigned: return "TEI unassigned";
    case assign_awaiting_tei: return "Assign awaiting TEI";
    case establish_awaiting_tei: return "Establish awaiting TEI";
    case tei_assigned: return "TEI assigned";
    case awaiting_establishment: return "Awaiting establishment";
    case awaiting_release: return "Awaiting release";
    case multiple_frame_established: return "Multiple frame established";
    case timer_recovery: return "Timer recovery";
  }
  return "(unknown)";
}

void LAPDStatus::out(std::ostream& stream) const {
  // These helpers print flags as words instead of 1 and 0.
  auto b = [](bool v) { return v ? "true" : "false"; };
  auto run = [](bool v) { return v ? "running" : "stopped"; };
  const LAPDFullState& s = state_;
  // The report ends after the timer line with no newline, which is left to the caller.
  stream << message() << "\n"
         << "   - state: " << LAPDState::text(s.state) << "\n"
         << "   - self: TEI=" << s.TEI << ", SAPI=" << s.SAPI << ", busy=" << b(s.own_busy) << "\n"
         << "   - peer: TEI=" << s.peer_TEI << ", SAPI=" << s.peer_SAPI << ", busy=" << b(s.peer_busy) << "\n"
         << "   - counters: VS=" << s.VS.value() << ", VA=" << s.VA.value() << ", VR=" << s.VR.value()
         << ", RC=" << s.RC << "\n"
         << "   - internal signals: AckRQ=" << b(s.ack_rq) << ", RetrRQ=" << b(s.retr_rq)
         << ", QueuedUp=" << b(s.queued_up) << "\n"
         << "   - flags: L3Initiated=" << b(s.l3_initiated) << ", Establishable=" << b(s.establishable)
         << ", RejectException=" << b(s.reject_exception) << "\n"
         << "   - timers: T200 " << run(s.t200_running) << ", T202 " << run(s.t202_running) << ", T203 "
         << run(s.t203_running);
}

}  // namespace ISDN
