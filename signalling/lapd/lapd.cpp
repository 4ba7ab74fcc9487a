#include "signalling/lapd/lapd.h"

#include <array>
#include <cstdlib>
#include <iostream>

#include "core/diagnostics/ext.h"
#include "signalling/isdn_trace/isdn_trace.h"
#include "signalling/lapd/lapd_frame.h"

namespace ISDN {

using namespace LapdFrame;

// Text handed to report for an MDL error code; any code not listed gives "Other - Unknown".
const char* LAPD::error_text(unsigned code) {
  switch (code) {
    case mdl_A: return "Supervisory (F = 1)";
    case mdl_B: return "DM (F = 1)";
    case mdl_C: return "UA (F = 1)";
    case mdl_D: return "UA (F = 0)";
    case mdl_E: return "Receipt of DM response (F = 0)";
    case mdl_F: return "Peer initiated re-establishment - SABME";
    case mdl_G: return "Unsuccessful retransmission (N200 times) - SABME";
    case mdl_H: return "Unsuccessful retransmission (N200 times) - DISC";
    case mdl_I: return "Unsuccessful retransmission (N200 times) - Status enquiry";
    case mdl_J: return "Other - N(R) error";
    case mdl_K: return "Other - Receipt of FRMR response";
    case mdl_L: return "Other - Receipt of undefined frame";
    case mdl_M: return "Other - Receipt of I field not permitted";
    case mdl_N: return "Other - Receipt of frame with wrong size";
    case mdl_O: return "Other - N201 error";
    case tei_denied: return "Tei Assign - Tei denied";
  }
  return "Other - Unknown";
}

// Both queues start empty, emptied through the same routine the state procedures use.
LAPD::LAPD(Side::type side, unsigned int log) : side_(side), log_(log) { discard_queue(); }

LAPD::~LAPD() = default;

// Puts the link id and the current state's name at the front of a log line.
void LAPD::PutHeader(std::ostream& out) const {
  out << "LAPD[" << id_ << "] " << "(" << LAPDState::text(st_.state) << ")" << ": ";
}

// ---------------------------------------------------------------------------
// Layer-3 requests

void LAPD::local_activate() {
  // A layer-3 establish request goes straight to the current state's procedure.
  if (at(1)) std::clog << ext::header(this) << "DL-ESTABLISH" << std::endl;
  dispatch({Ev::dl_establish});
}

void LAPD::local_deactivate() {
  if (at(2)) std::clog << ext::header(this) << "DL-RELEASE" << std::endl;
  dispatch({Ev::dl_release});
}

// Zero-length packets are counted and dropped. Otherwise the packet is queued, unless the queue
// already holds out_queue_limit messages; then it is counted as an overflow and lost. Even a lost
// packet still goes through the TEI and flow steps below.
void LAPD::message(Packet& packet) {
  ++stats_.from_l3;
  if (packet.length() == 0) {
    ++stats_.empty_from_l3;
    return;
  }
  if (out_queue_.count() >= out_queue_limit) {
    std::clog << ext::header(this) << "discard outgoing message: buffer overflow" << std::endl;
    ++stats_.out_overflows;
  } else {
    if (at(3)) {
      if (out_queue_.count() > k)
        std::clog << ext::header(this) << "outgoing queue size = " << out_queue_.count()
                  << " tx counter = " << stats_.from_l3 << std::endl;
      std::clog << ext::header(this) << "add to tx queue: " << packet.text() << std::endl;
    }
    out_queue_.put(packet);
    // Tells queued_up that a message is waiting to be sent.
    st_.queued_up = true;
  }
  // A message waiting for a TEI starts the request for one where TEI
  // management runs; elsewhere the link only notes that it waits.
  if (st_.state == LAPDState::tei_unassigned) {
    if (tei_management_applies())
      BeginTeiAssignProcedure();
    else
      set_state(LAPDState::assign_awaiting_tei);
  }
  // Flow turns busy above flow_busy_above, and local_events turns it back to ready at or below
  // flow_ready_at. set_flow notifies only on a change, so repeated calls are harmless.
  if (out_queue_.count() > flow_busy_above) set_flow(FlowStatus::busy);
  local_events();
}

// Reserves header_size octets in front of the payload, so send_i can put the address and control
// fields there without building a new frame.
void LAPD::local_prepare_head(Packet& packet) { packet.reserve_head(header_size); }
void LAPD::local_prepare_tail(Packet& packet) { packet.reserve_tail(0); }

// ---------------------------------------------------------------------------
// Received frames

void LAPD::receive(Packet& frame) {
  const size_t length = frame.length();
  // A frame shorter than the two address octets is dropped before it is traced.
  if (length < 2) return;
  if (at(3)) trace("rx:", frame, false);
  const uint8_t* d = frame.data();
  // peer_SAPI is stored before the EA checks, so even a frame rejected below updates it.
  st_.peer_SAPI = d[0] >> 2;
  if (d[0] & 0x01) return;  // EA0 must be 0
  if (!(d[1] & 0x01)) return;  // EA1 must be 1
  st_.peer_TEI = d[1] >> 1;
  // With TEI management, a frame for another TEI is ignored unless it is broadcast; without it,
  // any TEI is accepted.
  if (tei_management_applies() && st_.peer_TEI != st_.TEI && st_.peer_TEI != broadcast_tei) return;
  // Notes that the starting TEI has had an answer once a frame addressed to it arrives.
  if (tei_source_ == TeiSource::start && st_.peer_TEI == st_.TEI) tei_source_ = TeiSource::start_answered;
  if (length < 3) return;  // no control field

  const bool cr = d[0] & 0x02;
  // The peer's commands carry the C/R value of the other side.
  const bool command = cr == (side_ == Side::user);
  Event e{Ev::i, command};
  const uint8_t control = d[2];
  if ((control & 0x01) == 0 || (control & 0x03) == 0x01) {
    if (length < 4) return;  // I and S frames have two control octets
    e.nr = Seq(d[3] >> 1);
    e.pf = d[3] & 0x01;
    if ((control & 0x01) == 0) {
      e.ns = Seq(control >> 1);
      // The copy has its four header octets pulled, and e.info points to it only while dispatch
      // runs; it ends when this function returns.
      Packet info = frame;
      info.pull(4);
      e.info = &info;
      if (at(4)) std::clog << ext::header(this) << "I-Command" << " pf=" << e.pf << std::endl;
      dispatch(e);
      local_events();
      return;
    }
    switch (control) {
      case rr: e.kind = Ev::rr; break;
      case rnr: e.kind = Ev::rnr; break;
      case rej: e.kind = Ev::rej; break;
      // An S frame of unknown type is dropped without an MDL error.
      default: return;
    }
    if (at(4))
      std::clog << ext::header(this) << (e.kind == Ev::rr ? "RR " : e.kind == Ev::rnr ? "RNR " : "REJ ")
                << (command ? "command" : "response") << " pf=" << e.pf << std::endl;
  } else {
    e.pf = control & pf_bit;
    const char* kind_name = nullptr;
    switch (control & ~pf_bit) {
      case ui:
        // UI frames go to on_UI only when basic_rate_ is set, and they bypass dispatch, so the
        // link state does not matter. Elsewhere they are ignored.
        if (basic_rate_) {
          Packet info = frame;
          info.pull(3);
          on_UI(info);
          local_events();
        }
        return;
      case dm: e.kind = Ev::dm; kind_name = "DM "; break;
      case disc: e.kind = Ev::disc; kind_name = "DISC "; break;
      case ua: e.kind = Ev::ua; kind_name = "UA "; break;
      case sabme: e.kind = Ev::sabme; kind_name = "SABME "; break;
      case frmr: e.kind = Ev::frmr; kind_name = "FRMR "; break;
      // A U frame of unknown type is dropped without an MDL error.
      default: return;
    }
    if (at(4)) std::clog << ext::header(this) << kind_name << (command ? "command" : "response") << std::endl;
  }
  dispatch(e);
  local_events();
}

// ---------------------------------------------------------------------------
// The state machine: one procedure per state.

void LAPD::dispatch(const Event& e) {
  // Q.921 5.5.1: a SABME resets the state variables and the acknowledgement
  // queue wherever it arrives (the state procedures answer it).
  if (e.kind == Ev::sabme) reset_sequence();
  // An event the state's procedure does not list is ignored in that state.
  switch (st_.state) {
    case LAPDState::tei_unassigned: return in_tei_unassigned(e);
    case LAPDState::assign_awaiting_tei: return in_assign_awaiting_tei(e);
    case LAPDState::establish_awaiting_tei: return in_establish_awaiting_tei(e);
    case LAPDState::tei_assigned: return in_tei_assigned(e);
    case LAPDState::awaiting_establishment: return in_awaiting_establishment(e);
    case LAPDState::awaiting_release: return in_awaiting_release(e);
    case LAPDState::multiple_frame_established: return in_multiple_frame_established(e);
    case LAPDState::timer_recovery: return in_timer_recovery(e);
  }
}

void LAPD::in_tei_unassigned(const Event& e) {
  // Only a layer-3 establish request matters here. RC is reset, on_mdl_assign runs, and TEI
  // assignment starts, all before the state changes.
  if (e.kind != Ev::dl_establish) return;
  st_.RC = 0;
  on_mdl_assign();
  BeginTeiAssignProcedure();
  // Remember that layer 3 asked for the link, so that the assignment
  // establishes it.
  set_state(LAPDState::establish_awaiting_tei);
}

void LAPD::in_assign_awaiting_tei(const Event& e) {
  switch (e.kind) {
    // A later establish request while waiting changes the wait, so the assignment will also bring
    // the link up.
    case Ev::dl_establish: set_state(LAPDState::establish_awaiting_tei); break;
    case Ev::t202: t202_expired(); break;
    default: break;
  }
}

void LAPD::in_establish_awaiting_tei(const Event& e) {
  if (e.kind == Ev::t202) t202_expired();
}

void LAPD::in_tei_assigned(const Event& e) {
  switch (e.kind) {
    case Ev::dl_establish:
      establish_dl();
      st_.l3_initiated = true;
      set_state(LAPDState::awaiting_establishment);
      break;
    case Ev::dl_release: release_confirm("success (deactivated locally)"); break;
    case Ev::sabme:
      // establishable decides whether a peer's SABME is accepted with UA or refused with DM.
      if (st_.establishable) {
        send_u(ua, Kind::response, e.pf);
        clear_exceptions();
        start_T203();
        set_state(LAPDState::multiple_frame_established);
        on_activate();
      } else {
        send_u(dm, Kind::response, e.pf);
      }
      break;
    case Ev::disc: send_u(dm, Kind::response, e.pf); break;
    case Ev::ua: on_error(e.pf ? mdl_C : mdl_D); break;
    case Ev::dm:
      // A DM response with F = 0 starts an establishment of our own, but only when establishable
      // is set.
      if (!e.command && !e.pf && st_.establishable) {
        establish_dl();
        st_.l3_initiated = true;
        set_state(LAPDState::awaiting_establishment);
      }
      break;
    default: break;
  }
}

void LAPD::in_awaiting_establishment(const Event& e) {
  switch (e.kind) {
    case Ev::dl_establish:
      // A repeated establish request drops the queued messages, but the SABME already outstanding
      // and its T200 keep running.
      discard_queue();
      st_.l3_initiated = true;
      break;
    case Ev::dl_release:
      // Released at once; the peer's answer to the DISC finds the link in
      // TEI assigned.
      discard_queue();
      st_.RC = 0;
      send_u(disc, Kind::command, true);
      stop_T203();
      stop_T202();
      start_T200();
      set_state(LAPDState::tei_assigned);
      release_confirm("success (deactivated locally)");
      break;
    // When both sides send SABME at once, the peer's is answered with UA while our own stays
    // outstanding and waits for its UA.
    case Ev::sabme: send_u(ua, Kind::response, e.pf); break;
    case Ev::disc: send_u(dm, Kind::response, e.pf); break;
    case Ev::ua:
      if (e.pf) {
        reset_sequence();
        set_state(LAPDState::multiple_frame_established);
        stop_T200();
        start_T203();
        on_activate();
      } else {
        on_error(mdl_D);
      }
      break;
    case Ev::dm:
      if (!e.command && e.pf) {
        discard_queue();
        stop_T200();
        set_state(LAPDState::tei_assigned);
        release_indication("error (DM received)");
      }
      break;
    case Ev::t200:
      // RC counts SABME repeats. If N200 were 3, the first SABME goes out with RC 0, three repeats
      // raise RC to 3, and the fourth expiry gives up.
      if (st_.RC == N200 && start_tei_unanswered()) {
        // Nobody answers on TEI 0: a point-to-multipoint network serves
        // only the TEIs it assigns. Ask for one, keeping the establishment
        // and the waiting messages.
        on_error(mdl_G);
        request_tei_for_establishment();
      } else if (st_.RC == N200) {
        discard_queue();
        on_error(mdl_G);
        set_state(LAPDState::tei_assigned);
        release_indication("link error (T200 expired N200 times)");
      } else {
        ++st_.RC;
        send_u(sabme, Kind::command, true);
        start_T200();
      }
      break;
    default: break;
  }
}

void LAPD::in_awaiting_release(const Event& e) {
  switch (e.kind) {
    // The peer's SABME is refused and its DISC answered with UA; our own DISC stays outstanding
    // either way.
    case Ev::sabme: send_u(dm, Kind::response, e.pf); break;
    case Ev::disc: send_u(ua, Kind::response, e.pf); break;
    case Ev::ua:
      if (e.pf) {
        reset_sequence();
        stop_T200();
        set_state(LAPDState::tei_assigned);
        release_confirm("success (UA received)");
      } else {
        on_error(mdl_D);
      }
      break;
    case Ev::dm:
      if (!e.command && e.pf) {
        stop_T200();
        set_state(LAPDState::tei_assigned);
        release_indication("error (DM received)");
      }
      break;
    case Ev::t200:
      if (st_.RC == N200) {
        on_error(mdl_H);
        set_state(LAPDState::tei_assigned);
        release_indication("link error (T200 expired N200 times)");
      } else {
        ++st_.RC;
        send_u(disc, Kind::command, true);
        start_T200();
      }
      break;
    default: break;
  }
}

void LAPD::in_multiple_frame_established(const Event& e) {
  switch (e.kind) {
    case Ev::dl_establish:
      discard_queue();
      establish_dl();
      st_.l3_initiated = true;
      set_state(LAPDState::awaiting_establishment);
      break;
    case Ev::dl_release:
      discard_queue();
      st_.RC = 0;
      send_u(disc, Kind::command, true);
      stop_T203();
      start_T200();
      set_state(LAPDState::awaiting_release);
      break;
    case Ev::sabme:
      send_u(ua, Kind::response, e.pf);
      clear_exceptions();
      on_error(mdl_F);
      on_activate();
      stop_T200();
      start_T203();
      break;
    case Ev::disc:
      discard_queue();
      send_u(ua, Kind::response, e.pf);
      stop_T200();
      stop_T203();
      set_state(LAPDState::tei_assigned);
      release_indication("remote error (DISC received)");
      break;
    // Q.921 5.5.3.2 keeps the link as it is on an unsolicited UA: resetting
    // the sequence here would drop unacknowledged frames without a word.
    case Ev::ua: on_error(e.pf ? mdl_C : mdl_D); break;
    case Ev::dm:
      // Only a DM response with F = 1 is just reported. Any other DM, including a command, makes
      // the link re-establish itself.
      if (!e.command && e.pf)
        on_error(mdl_B);
      else
        reestablish_after(mdl_E);
      break;
    case Ev::frmr: reestablish_after(mdl_K); break;
    case Ev::rr: established_rr(e); break;
    case Ev::rej: established_rej(e); break;
    case Ev::rnr: established_rnr(e); break;
    case Ev::i: established_i(e); break;
    case Ev::t200:
      // RC ends at 1 after the first poll, so timer recovery counts this enquiry. T203 below sends
      // the same poll but leaves RC at 0.
      st_.RC = 0;
      tx_enquiry();
      st_.RC = 1;
      if (at(2)) std::clog << ext::header(this) << "ack expired" << std::endl;
      set_state(LAPDState::timer_recovery);
      break;
    case Ev::t203:
      tx_enquiry();
      st_.RC = 0;
      set_state(LAPDState::timer_recovery);
      break;
    default: break;
  }
}

void LAPD::in_timer_recovery(const Event& e) {
  switch (e.kind) {
    case Ev::dl_establish:
      discard_queue();
      establish_dl();
      st_.l3_initiated = true;
      set_state(LAPDState::awaiting_establishment);
      break;
    case Ev::dl_release:
      discard_queue();
      st_.RC = 0;
      send_u(disc, Kind::command, true);
      start_T200();
      set_state(LAPDState::awaiting_release);
      break;
    case Ev::sabme:
      send_u(ua, Kind::response, e.pf);
      clear_exceptions();
      on_error(mdl_F);
      on_activate();
      stop_T200();
      start_T203();
      set_state(LAPDState::multiple_frame_established);
      break;
    case Ev::disc:
      discard_queue();
      send_u(ua, Kind::response, e.pf);
      stop_T200();
      set_state(LAPDState::tei_assigned);
      release_indication("remote error (DISC received)");
      break;
    case Ev::ua: on_error(e.pf ? mdl_C : mdl_D); break;
    case Ev::dm: reestablish_after(!e.command && e.pf ? mdl_B : mdl_E); break;
    case Ev::frmr: reestablish_after(mdl_K); break;
    case Ev::rr: established_rr(e); break;
    case Ev::rej: established_rej(e); break;
    case Ev::rnr: established_rnr(e); break;
    case Ev::i: established_i(e); break;
    case Ev::t200:
      // RC rises after each repeated poll; at N200 the link re-establishes itself with MDL error
      // I.
      if (st_.RC == N200) {
        if (at(2)) std::clog << ext::header(this) << "ack error !!!" << std::endl;
        reestablish_after(mdl_I);
      } else {
        if (at(2)) std::clog << ext::header(this) << "ack timeout expired RC=" << st_.RC << std::endl;
        tx_enquiry();
        ++st_.RC;
      }
      break;
    default: break;
  }
}

// MDL error, then the link re-establishes itself (layer 3 did not ask).
void LAPD::reestablish_after(unsigned mdl_code) {
  on_error(mdl_code);
  establish_dl();
  // Marks the establishment as the link's own, which queued_up reads to keep its send request
  // pending in awaiting establishment.
  st_.l3_initiated = false;
  set_state(LAPDState::awaiting_establishment);
}

// Supervisory frames in Multiple frame established and Timer recovery
// (Q.921 figures B.7 and B.8).

void LAPD::established_rr(const Event& e) {
  // Any RR clears the peer-busy condition.
  st_.peer_busy = false;
  if (st_.state == LAPDState::multiple_frame_established) {
    if (e.command && e.pf)
      tx_enquiry_response();
    else if (!e.command && e.pf && at(4))
      std::clog << ext::header(this) << "receive RR (solicited response) in MFE_EST" << std::endl;
    if (!nr_valid(e.nr)) return nr_error();
    // Example: with VA 5 and VS 8, N(R) 8 stops T200 and starts T203, N(R) 6 moves VA to 6 and
    // restarts T200, and N(R) 5 changes nothing.
    if (e.nr == st_.VS) {
      st_.VA = e.nr;
      stop_T200();
      start_T203();
    } else if (!(e.nr == st_.VA)) {
      st_.VA = e.nr;
      start_T200();
    }
    return;
  }
  // In timer recovery only a response with F = 1 ends recovery: frames from N(R) on are marked for
  // retransmission, and the state returns to established.
  if (!e.command && e.pf) {
    if (!nr_valid(e.nr)) return nr_error();
    stop_T200();
    start_T203();
    retransmission(e.nr);
    set_state(LAPDState::multiple_frame_established);
    return;
  }
  // Other RR frames in timer recovery only answer a poll and move VA; T200 keeps running for the
  // outstanding enquiry.
  if (e.command && e.pf) tx_enquiry_response();
  if (nr_valid(e.nr)) {
    st_.VA = e.nr;
  } else {
    if (at(4)) std::clog << ext::header(this) << "receive RR with out of order N(R)" << std::endl;
    nr_error();
  }
}

void LAPD::established_rej(const Event& e) {
  st_.peer_busy = false;
  if (st_.state == LAPDState::multiple_frame_established) {
    if (e.command && e.pf)
      tx_enquiry_response();
    else if (!e.command && e.pf)
      on_error(mdl_A);
    if (!nr_valid(e.nr)) return nr_error();
    // REJ asks for a resend from N(R), so the timers restart and every frame from N(R) on is
    // marked for retransmission.
    stop_T200();
    start_T203();
    retransmission(e.nr);
    return;
  }
  if (!e.command && e.pf) {
    if (!nr_valid(e.nr)) return nr_error();
    stop_T200();
    start_T203();
    retransmission(e.nr);
    set_state(LAPDState::multiple_frame_established);
    return;
  }
  if (e.command && e.pf) tx_enquiry_response();
  if (!nr_valid(e.nr)) return nr_error();
  st_.VA = e.nr;
}

void LAPD::established_rnr(const Event& e) {
  // The peer is marked busy, so queued_up sends nothing more until an RR or REJ clears the flag.
  st_.peer_busy = true;
  if (st_.state == LAPDState::multiple_frame_established) {
    if (e.command && e.pf)
      tx_enquiry_response();
    else if (!e.command && e.pf)
      on_error(mdl_A);
    if (!nr_valid(e.nr)) return nr_error();
    st_.VA = e.nr;
    // With the peer busy, T203 gives way to T200, whose expiry polls the peer.
    stop_T203();
    start_T200();
    return;
  }
  if (!e.command && e.pf) {
    if (!nr_valid(e.nr)) return nr_error();
    start_T200();
    retransmission(e.nr);
    set_state(LAPDState::multiple_frame_established);
    return;
  }
  if (e.command && e.pf) tx_enquiry_response();
  if (!nr_valid(e.nr)) return nr_error();
  st_.VA = e.nr;
}

void LAPD::established_i(const Event& e) {
  if (e.ns == st_.VR) {
    ++st_.VR;
    st_.reject_exception = false;
    ++stats_.rx_in_sequence;
    if (e.pf) {
      send_s(rr, Kind::response, st_.VR, true);
      st_.ack_rq = false;
    } else {
      st_.ack_rq = true;
    }
    if (e.info) on_message(*e.info);
  } else {
    ++stats_.out_of_sequence;
    // Only the first out-of-sequence frame sends REJ. Later ones, while reject_exception stays
    // set, only answer a poll with RR.
    if (!st_.reject_exception) {
      st_.reject_exception = true;
      send_s(rej, Kind::response, st_.VR, e.pf);
      st_.ack_rq = false;
    } else if (e.pf) {
      send_s(rr, Kind::response, st_.VR, true);
      st_.ack_rq = false;
    }
  }
  // The layer above may have released or re-established the link meanwhile.
  if (st_.state != LAPDState::multiple_frame_established && st_.state != LAPDState::timer_recovery) return;
  if (!nr_valid(e.nr)) return nr_error();
  // Timers follow N(R) only in established with the peer not busy; in timer recovery T200 keeps
  // running for the poll.
  if (st_.state == LAPDState::multiple_frame_established && !st_.peer_busy) {
    if (e.nr == st_.VS) {
      stop_T200();
      start_T203();
    } else if (!(e.nr == st_.VA)) {
      start_T200();
    }
  }
  st_.VA = e.nr;
}

// ---------------------------------------------------------------------------
// Q.921 procedures

void LAPD::set_state(LAPDState::type next, bool logged) {
  const LAPDState::type old = state();
  if (old == next) return;
  st_.state = next;
  // Messages that waited for the link (queued in any earlier state) go out
  // once it is up; without this the QueuedUp signal cleared while they
  // waited would leave them queued for good.
  if (next == LAPDState::multiple_frame_established && !out_queue_.empty()) st_.queued_up = true;
  if (!logged || !at(2)) return;
  const bool recovery_swing =
      (old == LAPDState::multiple_frame_established && next == LAPDState::timer_recovery) ||
      (old == LAPDState::timer_recovery && next == LAPDState::multiple_frame_established);
  // Swings between established and timer recovery, which recur with every poll, are logged only
  // when log_ is 4 or more.
  if (recovery_swing && log_ < 4) return;
  std::clog << "LAPD[" << id_ << "] : " << "change state " << '"' << LAPDState::text(old) << '"' << " -> " << '"'
            << LAPDState::text(next) << '"' << std::endl;
}

// Every establishment starts here: flags and RC are cleared, a SABME goes out with P = 1, and T200
// starts. The sequence variables are reset only when the UA arrives.
void LAPD::establish_dl() {
  clear_exceptions();
  st_.RC = 0;
  send_u(sabme, Kind::command, true);
  stop_T203();
  start_T200();
}

void LAPD::clear_exceptions() {
  st_.peer_busy = false;
  st_.own_busy = false;
  st_.reject_exception = false;
  st_.ack_rq = false;
}

void LAPD::reset_sequence() {
  st_.VS = st_.VA = st_.VR = Seq(0);
  // Emptying the acknowledgement queue with the variables keeps VS - VA equal to its frame count,
  // which is 0 here.
  ack_queue_.clear();
}

void LAPD::nr_recovery() {
  on_error(mdl_J);
  establish_dl();
  st_.l3_initiated = false;
}

void LAPD::nr_error() {
  ++stats_.nr_errors;
  nr_recovery();
  set_state(LAPDState::awaiting_establishment);
}

void LAPD::retransmission(Seq nr) {
  st_.VA = nr;
  // These flags are only requests: ack_queue_refreash does the rewind in local_events, then
  // queued_up sends the frames again.
  st_.retr_rq = true;
  st_.queued_up = true;
}

void LAPD::tx_enquiry() {
  if (at(4)) std::clog << ext::header(this) << "tx_enquiry, ownBusy=" << st_.own_busy << std::endl;
  send_s(rr, Kind::command, st_.VR, true);
  st_.ack_rq = false;
  start_T200();
}

void LAPD::tx_enquiry_response() {
  if (at(4)) std::clog << ext::header(this) << "tx_enquiry_response" << std::endl;
  send_s(rr, Kind::response, st_.VR, true);
  st_.ack_rq = false;
}

void LAPD::discard_queue() {
  if (at(1))
    std::clog << ext::header(this) << "discard queue " << " OutData=" << out_queue_.count()
              << " AckData=" << ack_queue_.count() << std::endl;
  out_queue_.clear();
  ack_queue_.clear();
}

// An indication carries a Status built from the full state in st_; a confirm uses make_success.
void LAPD::release_indication(const char* reason) { on_deactivate(Protocol_status(new Status(this, reason, st_))); }

void LAPD::release_confirm(const char* reason) { on_deactivate(make_success(this, reason)); }

void LAPD::on_error(unsigned code) { report(error_text(code)); }

void LAPD::report(const char* text) { on_status(Protocol_status(new Status(this, text, st_))); }

Protocol_status LAPD::status() { return Protocol_status(new Status(this, "current status", st_)); }

// ---------------------------------------------------------------------------
// Queues and I frames

void LAPD::local_events() {
  ack_queue_refreash();
  queued_up();
  ack_pending();
  if (out_queue_.count() <= flow_ready_at) set_flow(FlowStatus::ready);
}

void LAPD::ack_queue_refreash() {
  // VS - VA is taken modulo the sequence range: with 128 values, VA 126 and VS 2 give 4
  // outstanding frames.
  const size_t outstanding = (st_.VS - st_.VA).value();
  size_t removed = 0;
  while (ack_queue_.count() > outstanding && ack_queue_.get(nullptr)) ++removed;
  if (removed && at(3))
    std::clog << ext::header(this) << "acknowledge " << removed << " frames" << " VS=" << st_.VS.value()
              << " VA=" << st_.VA.value() << std::endl;
  if (out_queue_.empty() && at(3)) std::clog << ext::header(this) << "outgoing queue empty." << std::endl;
  if (!st_.retr_rq) return;
  if (at(1) && !ack_queue_.empty())
    std::clog << ext::header(this) << "retransmission " << " VS=" << st_.VS.value() << " VA=" << st_.VA.value()
              << std::endl;
  // VS rewinds to VA, so each resent frame gets back the number it had.
  st_.VS = st_.VA;
  Packet frame;
  while (ack_queue_.get_last(&frame)) {
    // The outgoing queue keeps room for a full window beyond its limit.
    out_queue_.append(frame);
    ++stats_.retransmitted;
  }
  st_.retr_rq = false;
}

void LAPD::queued_up() {
  while (st_.queued_up) {
    st_.queued_up = false;
    switch (st_.state) {
      case LAPDState::awaiting_establishment:
        if (!st_.l3_initiated) st_.queued_up = true;
        return;
      case LAPDState::multiple_frame_established: {
        // A busy peer, or VS equal to VA + k, stops sending until an acknowledgement moves VA.
        if (st_.peer_busy || st_.VS == st_.VA + Seq(k)) {
          st_.queued_up = true;
          return;
        }
        Packet message;
        if (!out_queue_.get(&message)) return;
        // A frame the channel refuses goes back to the outgoing queue without advancing VS, so the
        // same number is used when it is tried again.
        if (!send_i(message)) {
          out_queue_.append(message);
          st_.queued_up = true;
          return;
        }
        if (!ack_queue_.put(message)) {
          std::clog << ext::header(this) << "ack queue overflow!" << std::endl;
          ++stats_.ack_overflows;
        }
        ++st_.VS;
        st_.ack_rq = false;
        // T200 starts only with the first outstanding frame; later frames do not restart it.
        if (!st_.t200_running) {
          stop_T203();
          start_T200();
        }
        if (!out_queue_.empty()) st_.queued_up = true;
        break;
      }
      case LAPDState::timer_recovery: st_.queued_up = true; return;
      default: return;
    }
  }
}

void LAPD::ack_pending() {
  if (!st_.ack_rq) return;
  if (st_.state != LAPDState::multiple_frame_established && st_.state != LAPDState::timer_recovery) return;
  // If the channel refuses the RR, ack_rq stays set and the next local_events tries again.
  if (send_s(rr, Kind::response, st_.VR, false)) st_.ack_rq = false;
}

void LAPD::set_flow(FlowStatus::type flow) {
  if (flow_ == flow) return;
  flow_ = flow;
  if (notify_) notify_->OnLAPD_FlowStatusChange(this);
}

// ---------------------------------------------------------------------------
// Frames

uint8_t LAPD::address1(Kind kind, unsigned sapi) const {
  // The C/R bit comes from cr_bit for this side and frame kind, and EA0 stays 0, as receive
  // demands of incoming frames.
  return uint8_t(sapi << 2 | (cr_bit(side_ == Side::network, kind == Kind::command) ? 0x02 : 0));
}

bool LAPD::send_u(uint8_t control, Kind kind, bool pf) {
  Packet frame;
  frame.reserve_head(0);
  frame.put8(address1(kind, st_.SAPI));
  // The TEI sits in bits 7-1, and EA1 set marks the last address octet.
  frame.put8(uint8_t(st_.TEI << 1 | 0x01));
  frame.put8(uint8_t(control | (pf ? pf_bit : 0)));
  return send_frame(frame);
}

bool LAPD::send_s(uint8_t control, Kind kind, Seq nr, bool pf) {
  Packet frame;
  frame.reserve_head(0);
  frame.put8(address1(kind, st_.SAPI));
  frame.put8(uint8_t(st_.TEI << 1 | 0x01));
  frame.put8(control);
  // N(R) goes in bits 7-1 and P/F in bit 0 of the second control octet.
  frame.put8(uint8_t(nr.value() << 1 | (pf ? 1 : 0)));
  return send_frame(frame);
}

// The header goes into the message's head room when it has some (the
// message is shared with nobody once out of the queue, so nothing is
// copied); the message itself comes back unchanged.
bool LAPD::send_i(Packet& message) {
  const uint8_t header[header_size] = {address1(Kind::command, st_.SAPI), uint8_t(st_.TEI << 1 | 0x01),
                                       uint8_t(st_.VS.value() << 1), uint8_t(st_.VR.value() << 1)};
  if (message.headroom() >= header_size) {
    // push8 adds in front, so pushing from the last header octet to the first leaves the header in
    // order.
    for (int i = header_size - 1; i >= 0; --i) message.push8(header[i]);
    const bool taken = send_frame(message);
    // The header is pulled off again, so queued_up can put the same message into the
    // acknowledgement queue or back into the outgoing one.
    message.pull(header_size);
    return taken;
  }
  Packet frame;
  frame.reserve_head(0);
  frame.put(header, header_size);
  frame.put(message);
  return send_frame(frame);
}

bool LAPD::send_frame(Packet& frame) {
  if (!channel_) {
    if (at(4)) std::clog << ext::header(this) << "no HDLC device attached!!!" << std::endl;
    return false;
  }
  if (at(3)) trace("tx: ", frame, true);
  // Returning false lets each caller keep its state: queued_up requeues the message, and
  // ack_pending keeps ack_rq for another try.
  if (!channel_->hdlc_transmit(frame)) {
    std::clog << ext::header(this) << "tx full" << std::endl;
    return false;
  }
  return true;
}

void LAPD::trace(const char* prefix, const Packet& frame, bool sent) const {
  // On the network side a sent frame travels from the network; on the user side a received one
  // does.
  const bool from_network = (side_ == Side::network) == sent;
  std::clog << ext::header(this) << prefix
            << IsdnTrace::frame_text(frame.data(), frame.length(),
                                     from_network ? IsdnTrace::Direction::network_to_user
                                                  : IsdnTrace::Direction::user_to_network)
            << std::endl;
}

// ---------------------------------------------------------------------------
// Timers

void LAPD::start_T200() { start_timer(&LAPDFullState::t200_running, "T200", T200); }
void LAPD::start_T202() { start_timer(&LAPDFullState::t202_running, "T202", T202); }
void LAPD::start_T203() { start_timer(&LAPDFullState::t203_running, "T203", T203); }
void LAPD::stop_T200() { stop_timer(&LAPDFullState::t200_running, "T200"); }
void LAPD::stop_T202() { stop_timer(&LAPDFullState::t202_running, "T202"); }
void LAPD::stop_T203() { stop_timer(&LAPDFullState::t203_running, "T203"); }

namespace {
struct TimerFlag {
  bool LAPDFullState::*flag;
  const char* name;
};
constexpr std::array<TimerFlag, 3> timer_flags{{{&LAPDFullState::t200_running, "T200"},
                                                {&LAPDFullState::t202_running, "T202"},
                                                {&LAPDFullState::t203_running, "T203"}}};
}  // namespace

// The one timer object stands for a single timer. Starting one reports and clears the flag of any
// other that is set; restarting the same timer reports nothing.
void LAPD::start_timer(bool LAPDFullState::*flag, const char* name, unsigned ms) {
  for (const TimerFlag& other : timer_flags) {
    if (other.flag == flag || !(st_.*other.flag)) continue;
    report(("trying to start " + std::string(name) + " while " + other.name + " running").c_str());
    // The shared timer now serves the new one; a flag left set would claim
    // a timer that no longer runs.
    st_.*other.flag = false;
  }
  st_.*flag = true;
  timer_.set(ms, &LAPD::on_timer, this);
}

void LAPD::stop_timer(bool LAPDFullState::*flag, const char* name) {
  // Stopping a timer whose flag is clear does nothing, so the shared timer keeps serving whichever
  // one is running.
  if (!(st_.*flag)) return;
  for (const TimerFlag& other : timer_flags)
    if (other.flag != flag && st_.*other.flag)
      report(("trying to stop " + std::string(name) + " while " + other.name + " running").c_str());
  st_.*flag = false;
  timer_.reset();
}

void LAPD::on_timer() {
  // Flags are checked in the order T200, T202, T203, and start_timer keeps at most one of them
  // set. An expiry with no flag set is ignored.
  Ev kind;
  if (st_.t200_running) {
    st_.t200_running = false;
    ++stats_.t200_expiries;
    kind = Ev::t200;
  } else if (st_.t202_running) {
    st_.t202_running = false;
    ++stats_.t202_expiries;
    kind = Ev::t202;
  } else if (st_.t203_running) {
    st_.t203_running = false;
    ++stats_.t203_expiries;
    std::clog << ext::header(this) << "T203." << std::endl;
    kind = Ev::t203;
  } else {
    return;
  }
  dispatch({kind});
  local_events();
}

// ---------------------------------------------------------------------------
// Link information

bool LAPD::GetInfo(ACP::IsdnLinkInfo& info) {
  // Counters and state are written into info field by field; the owner's side field is left as the
  // caller set it.
  info.get_msuTxCount() = int(stats_.from_l3);
  info.get_msuRxCount() = int(stats_.rx_in_sequence);
  info.get_mT200() = int(stats_.t200_expiries);
  info.get_mT203() = int(stats_.t203_expiries);
  info.get_errors() = int(stats_.errors);
  info.get_retrains() = int(stats_.retransmitted);
  info.get_rejected() = int(stats_.out_of_sequence);
  info.get_badconfirm() = int(stats_.nr_errors);
  info.get_outOverflows() = int(stats_.out_overflows);
  info.get_ackOverflows() = int(stats_.ack_overflows);
  info.get_lapdState() = ACP::LAPDState::Value(st_.state);
  info.get_rc() = int(st_.RC);
  info.get_peerBusy() = st_.peer_busy;
  info.get_ownBusy() = st_.own_busy;
  info.get_rejException() = st_.reject_exception;
  info.get_ackPending() = false;
  info.get_l3Initiated() = st_.l3_initiated;
  info.get_establishable() = st_.establishable;
  info.get_queuedUpRQ() = st_.queued_up;
  info.get_retrRQ() = st_.retr_rq;
  info.get_ackRQ() = st_.ack_rq;
  info.get_t200run() = st_.t200_running;
  info.get_t203run() = st_.t203_running;
  info.get_vs() = int(st_.VS.value());
  info.get_va() = int(st_.VA.value());
  info.get_vr() = int(st_.VR.value());
  info.get_queueOut() = int(out_queue_.count());
  info.get_queueAck() = int(ack_queue_.count());
  // The side belongs to the owner: compare with it taken from the last call.
  ACP::IsdnLinkInfo compared = info;
  if (have_last_info_) compared.get_side() = last_info_.get_side();
  // Returns true on the first call, or when anything other than the side differs from the previous
  // snapshot.
  const bool changed = !have_last_info_ || !(compared == last_info_);
  last_info_ = info;
  have_last_info_ = true;
  return changed;
}

}  // namespace ISDN
