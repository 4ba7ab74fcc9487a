/*
 * Writes the operator's view of the signalling links. ShowLinks walks the live slots and, by each
 * slot's dynamic type, prints a heading line followed by the matching Describe function's indented
 * lines; slots of any other type are skipped and not counted. The Describe functions only read the
 * link objects. The three IDescribe overrides at the end reuse them without indent for "show slot
 * N". The "show links" command exists only once AddLinksShowCommands has registered it.
 */
#include "signalling/inspect/link_show.h"

#include "core/inspect/show_registry.h"
#include "signalling/hdlc/hdlc.h"
#include "signalling/hdlc/hdlc_slot.h"
#include "signalling/isdn/isdn_slot.h"
#include "signalling/lapd/lapd.h"
#include "signalling/lapd/lapd_nt.h"
#include "signalling/pstn/pstn_slot.h"
#include "signalling/ss7/slc.h"
#include "slots/slots.h"

namespace {

const char* YesNo(bool b) { return b ? "yes" : "no"; }

// Each running timer comes with a leading space, because the caller writes "timers running:" with
// no space after it. T200 and T203 running give " T200 T203", and no timer gives " none".
std::string LapdTimers(const ISDN::LAPDFullState& s) {
  std::string t;
  if (s.t200_running) t += " T200";
  if (s.t202_running) t += " T202";
  if (s.t203_running) t += " T203";
  return t.empty() ? " none" : t;
}

// The MTP2 state names of Q.703; the daemon's own log lines keep theirs.
const char* SlcStateName(unsigned state) {
  return state == SS7::SLC::worked ? "in service" : SS7::SLC::state_text(state);
}

// This heading is shared by every link kind; an IsdnSlot numbered 4 gives "slot 4 (MCC): lapd".
void SlotLine(std::ostream& out, Slot& slot, const char* kind) {
  out << "slot " << slot.number() << " (" << slot.GetName() << "): " << kind << '\n';
}

// The command takes no arguments: any argument fails it, and only the first one is named in the
// message.
bool ShowLinks(const std::vector<std::string>& args, std::ostream& out) {
  if (!args.empty()) {
    out << "unexpected \"" << args[0] << "\"";
    return false;
  }
  unsigned count = 0;
  for (Slot* slot : Slots::instance()->live()) {
    // The casts are tried in this order, so a slot that is an HdlcSlot is listed as hdlc and never
    // reaches the later branches.
    if (auto* hdlc = dynamic_cast<HdlcSlot*>(slot)) {
      SlotLine(out, *slot, "hdlc");
      DescribeHdlc(out, hdlc->channel(), "  ");
      ++count;
    } else if (auto* isdn = dynamic_cast<IsdnSlot*>(slot)) {
      SlotLine(out, *slot, "lapd");
      out << "  channel: " << isdn->channel() << ", open " << YesNo(isdn->is_open()) << ", ready "
          << YesNo(isdn->is_ready()) << '\n';
      DescribeLapd(out, isdn->link(), "  ");
      ++count;
    } else if (auto* pstn = dynamic_cast<PstnSlot*>(slot)) {
      // A PSTN slot shows only the first link it has, in the order ISDN user side, ISDN network
      // side, SS7. With none of them it is listed as a bare hdlc link. Its HDLC channel is
      // described in every case.
      if (pstn->isdn_link()) {
        SlotLine(out, *slot, "lapd");
        DescribeLapd(out, *pstn->isdn_link(), "  ");
      } else if (pstn->isdn_network_link()) {
        SlotLine(out, *slot, "lapd network side");
        DescribeLapdNt(out, *pstn->isdn_network_link(), "  ");
      } else if (pstn->ss7_link()) {
        SlotLine(out, *slot, "mtp2");
        DescribeSlc(out, *pstn->ss7_link(), "  ");
      } else {
        SlotLine(out, *slot, "hdlc");
      }
      DescribeHdlc(out, pstn->channel(), "  ");
      ++count;
    }
  }
  // The total counts only the slots listed above.
  out << "links: " << count << '\n';
  return true;
}

}  // namespace

void DescribeHdlc(std::ostream& out, const HDLC& c, const char* indent) {
  const HDLC::Counters& n = c.counters();
  out << indent << "hdlc: trunk " << c.trunk << ", timeslot " << c.timeslot << ", mode " << c.mode << ", tdm "
      << c.tdm << ", mcc channel " << c.mcc_channel() << ", open " << YesNo(c.is_open()) << ", ready "
      << YesNo(c.is_ready()) << '\n'
      << indent << "hdlc counters: sent " << n.sent << ", received " << n.received << ", discarded " << n.discarded
      << ", write errors " << n.write_errors << ", overflows " << n.overflows << '\n';
}

void DescribeLapd(std::ostream& out, const ISDN::LAPD& link, const char* indent) {
  const ISDN::LAPDFullState& s = link.full_state();
  const ISDN::LAPD::Stats& n = link.stats();
  // The state is printed by name and again as its enumeration value plus one, so the first
  // ISDN::LAPDState value shows as "(1)".
  out << indent << "lapd: " << ISDN::Side::text(link.side()) << " side, state " << ISDN::LAPDState::text(s.state)
      << " (" << unsigned(s.state) + 1 << ")" << ", TEI " << s.TEI << ", SAPI " << s.SAPI << '\n'
      << indent << "V(S) " << s.VS.value() << ", V(A) " << s.VA.value() << ", V(R) " << s.VR.value() << ", RC "
      << s.RC << ", peer busy " << YesNo(s.peer_busy) << ", reject exception " << YesNo(s.reject_exception)
      << ", flow " << (link.flow_status() == ISDN::LAPD::FlowStatus::busy ? "busy" : "ready") << '\n'
      << indent << "queues: out " << link.queued_out() << ", unacknowledged " << link.queued_ack() << '\n'
      << indent << "timers running:" << LapdTimers(s) << '\n'
      << indent << "counters: from layer 3 " << n.from_l3 << ", received in sequence " << n.rx_in_sequence
      << ", out of sequence " << n.out_of_sequence << ", retransmitted " << n.retransmitted << ", N(R) errors "
      << n.nr_errors << ", T200 " << n.t200_expiries << ", T202 " << n.t202_expiries << ", T203 "
      << n.t203_expiries << ", queue overflows " << n.out_overflows << '\n';
}

void DescribeLapdNt(std::ostream& out, const ISDN::LAPD_NT& link, const char* indent) {
  unsigned assigned = 0;
  // A first pass counts the assigned terminal links for the summary line; the loop below lists
  // only those, so unassigned entries never appear.
  for (unsigned i = 0; i < ISDN::LAPD_NT::terminals; ++i) assigned += link.link(i).is_assigned() ? 1 : 0;
  out << indent << "lapd network side: " << assigned << " of " << ISDN::LAPD_NT::terminals
      << " terminal links assigned\n";
  for (unsigned i = 0; i < ISDN::LAPD_NT::terminals; ++i) {
    const ISDN::LAPD_NT_user& u = link.link(i);
    if (!u.is_assigned()) continue;
    // The timers print as " link", " check", both, or " none" when neither runs.
    out << indent << "TEI " << u.tei() << ": " << ISDN::LAPD_NT_user::text(u.state()) << ", Ri " << u.ri()
        << ", V(S) " << u.vs().value() << ", V(A) " << u.va().value() << ", V(R) " << u.vr().value()
        << ", queues: pending " << u.queued_pending() << ", unacknowledged " << u.queued_ack()
        << ", timers running:" << (u.link_timer_running() ? " link" : "") << (u.checking_now() ? " check" : "")
        << (u.link_timer_running() || u.checking_now() ? "" : " none") << '\n';
  }
}

void DescribeSlc(std::ostream& out, const SS7::SLC& link, const char* indent) {
  // statistics() only brings the record's retransmit buffer size up to date.
  const SS7::SLC::Statistics& n = const_cast<SS7::SLC&>(link).statistics();
  const SS7::SLC::Received& rx = link.received();
  // running_timer() gives a name or null, and null is printed as "none".
  out << indent << "mtp2: state " << SlcStateName(link.state()) << ", trunk " << link.trunk << ", slc "
      << link.slc << ", opc " << link.opc << ", dpc " << link.dpc << ", emergency " << YesNo(link.emergency)
      << '\n'
      << indent << "sent FSN " << link.fsn_to_send().value() << " FIB " << link.fib_to_send() << ", BSN "
      << link.bsn() << " BIB " << link.bib_to_send() << "; received FSN " << rx.fsn.value() << " FIB " << rx.fib
      << ", BSN " << rx.bsn.value() << " BIB " << rx.bib << '\n'
      << indent << "queues: transmit " << link.tb_count() << ", retransmit " << link.rtb_count() << '\n'
      << indent << "timers running: " << (link.running_timer() ? link.running_timer() : "none") << '\n'
      << indent << "counters: units sent " << n.units_sent << ", received " << n.units_received << ", octets sent "
      << n.octets_sent << ", received " << n.octets_received << ", retransmissions " << n.retransmissions
      << ", NACKs " << n.nacks << ", transmit overflows " << n.tb_overflows << '\n';
}

// Registers ShowLinks under "show links" together with its help text.
void AddLinksShowCommands(Inspect::Registry& registry) {
  registry.Add("show links", "", "every HDLC, LAPD and MTP2 link: state, sequence numbers, queues, timers",
               ShowLinks);
}

// The signalling slots' own view in "show slot N".

void HdlcSlot::IDescribe(std::ostream& out) {
  // The channel lines come first, then the slot's framing state. The sequences are uint8_t, so
  // they are widened to unsigned to print as numbers rather than characters.
  DescribeHdlc(out, channel(), "");
  out << "address: " << address() << ", send sequence " << unsigned(send_sequence()) << ", receive sequence "
      << unsigned(receive_sequence()) << ", queued " << queued() << ", flush " << (flush_pending() ? "pending" : "idle")
      << '\n';
}

void IsdnSlot::IDescribe(std::ostream& out) {
  out << "channel open: " << YesNo(is_open()) << ", ready " << YesNo(is_ready()) << '\n';
  DescribeLapd(out, link(), "");
}

void PstnSlot::IDescribe(std::ostream& out) {
  // Unlike ShowLinks, this describes every link the PSTN slot has, not only the first. link_mode
  // is widened to int so it prints as a number.
  out << "link mode: " << int(link_mode()) << ", trunk index " << trunk_index() << '\n';
  if (isdn_link()) DescribeLapd(out, *isdn_link(), "");
  if (isdn_network_link()) DescribeLapdNt(out, *isdn_network_link(), "");
  if (ss7_link()) DescribeSlc(out, *ss7_link(), "");
  DescribeHdlc(out, channel(), "");
}
