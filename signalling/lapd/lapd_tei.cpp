// The user half of TEI management (Q.921 5.3) and UI frames.

#include <iostream>
#include <random>

#include "core/diagnostics/ext.h"
#include "platform/random_seed.h"
#include "signalling/lapd/lapd.h"
#include "signalling/lapd/lapd_frame.h"

namespace ISDN {

using namespace LapdFrame;

namespace {
// Q.921 5.3.2: Ri tells apart terminals asking at the same time, so every
// gateway draws its own sequence, seeded once from the kernel's entropy (the
// C library's random() is left to those who need its fixed sequence).
uint16_t new_ri() {
  static std::mt19937_64 source{platform::random_seed()};
  return uint16_t(source() >> 48);
}
}  // namespace

void LAPD::BeginTeiAssignProcedure() {
  if (!tei_management_applies()) return;
  set_state(LAPDState::assign_awaiting_tei);
  on_mdl_assign();
  ri_ = new_ri();
  send_tei_management(identity_request, ri_, broadcast_tei);
  st_.RC = 0;
  stop_T200();
  stop_T203();
  start_T202();
}

// Establish awaiting TEI, reached from Awaiting establishment when TEI 0
// got no answer.
void LAPD::request_tei_for_establishment() {
  if (at(1)) std::clog << ext::header(this) << "no answer on TEI " << st_.TEI << ": asking for a TEI" << std::endl;
  tei_source_ = TeiSource::start_fallback;
  BeginTeiAssignProcedure();
  set_state(LAPDState::establish_awaiting_tei);
}

void LAPD::t202_expired() {
  if (st_.RC < N202_retries) {
    ri_ = new_ri();
    send_tei_management(identity_request, ri_, broadcast_tei);
    start_T202();
    ++st_.RC;
    return;
  }
  if (tei_source_ == TeiSource::start_fallback) {
    // Neither TEI 0 nor a request was answered: no network is there yet.
    // Back to the TEI 0 start, so that the next establishment tries a
    // point-to-point network again before asking once more.
    tei_source_ = TeiSource::start;
    st_.TEI = 0;
    set_state(LAPDState::tei_assigned);
  } else {
    set_state(LAPDState::tei_unassigned, false);
  }
  release_indication("link error (T202 expired N202 times)");
}

// Ri travels least significant octet first; the network only echoes it.
void LAPD::send_tei_management(uint8_t type, uint16_t ri, unsigned ai) {
  Packet frame;
  frame.reserve_head(0);
  frame.put8(address1(Kind::command, tei_management_sapi));
  frame.put8(uint8_t(broadcast_tei << 1 | 0x01));
  frame.put8(ui);
  frame.put8(tei_entity);
  frame.put16(ri);
  frame.put8(type);
  frame.put8(uint8_t(ai << 1 | 0x01));
  send_frame(frame);
}

void LAPD::on_UI(Packet& info) {
  if (info.length() == 0) return;
  if (at(4)) std::clog << ext::header(this) << "on_UI()" << std::endl;
  const uint8_t* d = info.data();
  if (d[0] != tei_entity) {
    // Layer 3 broadcast (an incoming call): the user side brings its link
    // up to answer. A link already being established stays so: leaving
    // Awaiting establishment would forget the DL-ESTABLISH request.
    if (side_ == Side::user && st_.state == LAPDState::tei_assigned) local_activate();
    on_message(info);
    return;
  }
  if (info.length() < 5) return;
  const uint16_t ri = uint16_t(d[1] | d[2] << 8);
  const uint8_t type = d[3];
  const unsigned ai = d[4] >> 1;
  if (at(4)) std::clog << ext::header(this) << "on_UI() type=" << unsigned(type) << " Ai=" << ai << std::endl;
  if (side_ != Side::user) return;
  const bool awaiting_tei =
      st_.state == LAPDState::assign_awaiting_tei || st_.state == LAPDState::establish_awaiting_tei;
  const bool tei_held = st_.state >= LAPDState::tei_assigned;
  const bool for_me = ai == broadcast_tei || (tei_held && ai == st_.TEI);
  switch (type) {
    case identity_assigned:
      // 127 is the group TEI, never one's own.
      if (awaiting_tei && ri == ri_ && ai != broadcast_tei) {
        // T202 stops first, so that the establishment mdl_assign may start
        // finds no other timer running.
        stop_T202();
        tei_source_ = TeiSource::automatic;
        mdl_assign(ai);
        if (!st_.t200_running) start_T200();
      }
      break;
    case identity_denied:
      if (st_.state == LAPDState::assign_awaiting_tei && ri == ri_) {
        if (ai == broadcast_tei)
          std::clog << ext::header(this) << "ASP returned: All TEI's used" << std::endl;
        else
          std::clog << ext::header(this) << "ASP returned: TEI " << ai << " denied" << std::endl;
        on_error(tei_denied);
      }
      break;
    case identity_check_request:
      if (tei_held && for_me) send_tei_management(identity_check_response, ri_, st_.TEI);
      break;
    case identity_remove:
      // Q.921 5.3.4.1: a remove takes a TEI held. Without one (a request
      // pending, or none) it is passed over: the network sends every remove
      // twice, and answering each with a request would take a TEI apiece.
      if (tei_held && (ai == broadcast_tei || ai == st_.TEI)) {
        tei_source_ = TeiSource::automatic;
        mdl_remove();
        BeginTeiAssignProcedure();
      }
      break;
    default: break;
  }
}

void LAPD::mdl_assign(unsigned tei) {
  if (at(2)) std::clog << ext::header(this) << "MDL-ASSIGN" << " (tei=" << tei << ")" << std::endl;
  st_.TEI = tei;
  if (st_.state == LAPDState::establish_awaiting_tei) {
    establish_dl();
    st_.l3_initiated = true;
    set_state(LAPDState::awaiting_establishment);
  } else {
    set_state(LAPDState::tei_assigned);
  }
}

void LAPD::mdl_remove() {
  std::clog << ext::header(this) << "MDL-REMOVE" << std::endl;
  static const char* const reason = "error (MDL-REMOVE received)";
  switch (st_.state) {
    case LAPDState::tei_assigned:
      discard_queue();
      set_state(LAPDState::tei_unassigned);
      break;
    case LAPDState::awaiting_establishment:
      discard_queue();
      stop_T200();
      set_state(LAPDState::tei_unassigned);
      release_indication(reason);
      break;
    case LAPDState::awaiting_release:
      stop_T200();
      discard_queue();
      set_state(LAPDState::tei_unassigned);
      release_indication(reason);
      break;
    case LAPDState::multiple_frame_established:
      discard_queue();
      stop_T200();
      stop_T203();
      set_state(LAPDState::tei_unassigned);
      release_indication(reason);
      break;
    case LAPDState::timer_recovery:
      discard_queue();
      stop_T200();
      set_state(LAPDState::tei_unassigned);
      release_indication(reason);
      break;
    default: break;
  }
}

}  // namespace ISDN
