// One terminal's reduced acknowledged link on the network side of a
// basic-rate line: SABME on assignment, I frames with a window of k, RR polls
// on the link timer, go-back-N on REJ, and unassignment when the terminal
// stops answering or leaves.

#include <iostream>

#include "core/diagnostics/ext.h"
#include "signalling/lapd/lapd_frame.h"
#include "signalling/lapd/lapd_nt.h"

namespace ISDN {

using namespace LapdFrame;

const char* LAPD_NT_user::text(State state) {
  switch (state) {
    case unassigned: return "unassigned";
    case assigned: return "assigned";
    case wait_answer: return "wait_answer";
  }
  return "(unknown)";
}

void LAPD_NT_user::PutHeader(std::ostream& out) const {
  out << "LAPD_user(NT BRI)[";
  if (state_ == unassigned) {
    out << "unassigned]: ";
    return;
  }
  out << "Tei=" << unsigned(tei_) << (state_ == assigned ? ",assigned" : ",wait_answer");
  if (check_) out << ",check";
  if (busy_) out << ",busy";
  out << "] ";
}

void LAPD_NT_user::set_state(State next) {
  if (next == state_) return;
  if (at(3)) std::clog << ext::header(this) << "state " << text(state_) << " -> " << text(next) << std::endl;
  state_ = next;
}

// ---------------------------------------------------------------------------
// Assignment and checks

void LAPD_NT_user::assign() {
  if (check_ && state_ != unassigned) {
    if (at(2)) std::clog << ext::header(this) << "checked" << std::endl;
    check_ = false;
    check_timer_.reset();
    return;
  }
  if (at(2)) std::clog << ext::header(this) << "assigned" << std::endl;
  // A new link starts from zero on both sides (Q.921 5.5.1.2), V(S)
  // included: the terminal numbers its receptions from 0 after the SABME.
  vr_ = va_ = vs_ = Seq(0);
  busy_ = false;
  set_state(assigned);
  send_u(sabme, true, true);
  check_ = false;
  check_timer_.reset();
  pending_.clear();
  ack_.clear();
  retry_ = 0;
  link_timer_.set(idle_ms, &LAPD_NT_user::on_link_timer, this);
}

void LAPD_NT_user::unassign() {
  if (at(2)) std::clog << ext::header(this) << "unassigned" << std::endl;
  set_state(unassigned);
  link_timer_.reset();
  check_timer_.reset();
  check_ = false;
  busy_ = false;
  // Nobody will take these any more; the buffers go back to the pool.
  pending_.clear();
  ack_.clear();
}

void LAPD_NT_user::checking() {
  if (at(2)) std::clog << ext::header(this) << "checking started" << std::endl;
  check_ = true;
  check_timer_.set(check_ms, &LAPD_NT_user::on_check_timer, this);
}

void LAPD_NT_user::on_check_timer() {
  if (at(2)) std::clog << ext::header(this) << "no check response" << std::endl;
  unassign();
}

// ---------------------------------------------------------------------------
// Link timer: one procedure per state

void LAPD_NT_user::on_link_timer() {
  switch (state_) {
    case assigned: return timer_in_assigned();
    case wait_answer: return timer_in_wait_answer();
    case unassigned: return;
  }
}

// Idle too long: poll the terminal.
void LAPD_NT_user::timer_in_assigned() {
  set_state(wait_answer);
  send_s(rr, true, true);
  retry_ = 0;
  link_timer_.set(answer_ms, &LAPD_NT_user::on_link_timer, this);
}

void LAPD_NT_user::timer_in_wait_answer() {
  if (retry_ == N200) {
    std::clog << ext::header(this) << "T200 expiried N200 times" << std::endl;
    unassign();
    return;
  }
  ++retry_;
  if (vs_ == va_)
    send_s(rr, true, true);
  else
    retransmit();
  link_timer_.set(answer_ms, &LAPD_NT_user::on_link_timer, this);
}

// The terminal answered: back to idle, unless frames it has not yet
// acknowledged are still out. Those the link timer sends again from the
// waiting state (Q.921 5.6.7): idle, it would only poll, and a lost frame
// would never reach the terminal.
void LAPD_NT_user::idle() {
  if (vs_ != va_) {
    set_state(wait_answer);
    link_timer_.set(answer_ms, &LAPD_NT_user::on_link_timer, this);
    return;
  }
  set_state(assigned);
  link_timer_.set(idle_ms, &LAPD_NT_user::on_link_timer, this);
}

// ---------------------------------------------------------------------------
// Layer-3 messages from above

bool LAPD_NT_user::message(Packet& message) {
  if (state_ == unassigned || message.length() < 3) return false;
  if ((message.data()[2] & 0x7F) != tei_) return false;
  if (busy_ || !window_open()) {
    if (pending_.count() >= pending_limit) {
      std::clog << ext::header(this) << "pending queue full, oldest message dropped" << std::endl;
      pending_.get(nullptr);
    }
    pending_.put(message);
    return true;
  }
  send_i(message);
  set_state(wait_answer);
  link_timer_.set(answer_ms, &LAPD_NT_user::on_link_timer, this);
  return true;
}

void LAPD_NT_user::send_i(const Packet& message) {
  Packet frame;
  frame.reserve_head(0);
  frame.put8(address1(true));
  frame.put8(uint8_t(tei_ << 1 | 0x01));
  frame.put8(uint8_t(vs_.value() << 1));
  frame.put8(uint8_t(vr_.value() << 1));
  frame.put(message);
  if (ack_.count() < k) ack_.put(frame);
  ++vs_;
  owner_->send_frame(frame);
}

// Messages held while the terminal was busy or the window was full.
void LAPD_NT_user::send_pending() {
  bool sent = false;
  Packet message;
  while (!busy_ && window_open() && pending_.get(&message)) {
    send_i(message);
    sent = true;
  }
  if (!sent) return;
  retry_ = 0;
  set_state(wait_answer);
  link_timer_.set(answer_ms, &LAPD_NT_user::on_link_timer, this);
}

void LAPD_NT_user::set_unbusy() {
  if (busy_ && at(2)) std::clog << ext::header(this) << "set unbusy" << std::endl;
  busy_ = false;
  send_pending();
}

void LAPD_NT_user::retransmit() {
  if (at(2)) std::clog << ext::header(this) << "retransmit queue" << std::endl;
  // Each frame goes out again unchanged and goes back to the end: after a
  // full turn the queue is as it was.
  Packet frame;
  for (size_t n = ack_.count(); n > 0 && ack_.get(&frame); --n) {
    ack_.put(frame);
    owner_->send_frame(frame);
  }
}

// ---------------------------------------------------------------------------
// Received frames (the terminal's commands carry C/R = 0)

void LAPD_NT_user::receive(Packet& packet, bool cr) {
  if (state_ == unassigned || packet.length() < 3) return;
  const uint8_t* d = packet.data();
  Frame f;
  f.command = !cr;
  f.control = d[2];
  const bool numbered = (f.control & 0x01) == 0 || (f.control & 0x03) == 0x01;
  if (numbered) {
    if (packet.length() < 4) return;
    f.nr = Seq(d[3] >> 1);
    f.pf = d[3] & 0x01;
    if ((f.control & 0x01) == 0) {
      f.ns = Seq(f.control >> 1);
      if (f.command) received_i(f, packet);
      return;
    }
    switch (f.control) {
      case rr: return received_rr(f);
      case rnr: return received_rnr(f);
      case rej: return received_rej(f);
      default: return;
    }
  }
  f.pf = f.control & pf_bit;
  switch (f.control & ~pf_bit) {
    case sabme:
      if (f.command) received_sabme(f);
      return;
    case disc:
      if (f.command) received_disc(f);
      return;
    case dm:
      if (f.command) return;
      if (at(2)) std::clog << ext::header(this) << "received DM frame" << std::endl;
      unassign();
      return;
    case frmr:
      if (f.command) return;
      if (at(2)) std::clog << ext::header(this) << "received FRMR frame" << std::endl;
      unassign();
      return;
    case xid:
      if (at(2)) std::clog << ext::header(this) << "received XID frame" << std::endl;
      return;
    default: return;
  }
}

void LAPD_NT_user::received_i(const Frame& f, Packet& frame) {
  if (at(2)) std::clog << ext::header(this) << "received I frame" << std::endl;
  if (f.ns == vr_) {
    ++vr_;
    if (f.pf) send_s(rr, false, true);
    if (frame.length() < 4 + 4) return;
    Packet info = frame;
    info.pull(4);
    owner_->deliver(info);
    // Delivery may have unassigned this link (a deactivation from above).
    if (state_ == unassigned) return;
  } else {
    send_s(rej, false, f.pf);
  }
  if (!ack_queue(f.nr)) return;
  idle();
  send_pending();
}

void LAPD_NT_user::answer_poll(const Frame& f) {
  if (f.command && f.pf) send_s(rr, false, true);
}

void LAPD_NT_user::received_rr(const Frame& f) {
  if (at(2)) std::clog << ext::header(this) << "received RR frame" << std::endl;
  answer_poll(f);
  if (!ack_queue(f.nr)) return;
  idle();
  set_unbusy();
}

void LAPD_NT_user::received_rnr(const Frame& f) {
  if (at(2)) std::clog << ext::header(this) << "received RNR frame" << std::endl;
  if (!busy_ && at(2)) std::clog << ext::header(this) << "set busy" << std::endl;
  busy_ = true;
  answer_poll(f);
  if (!ack_queue(f.nr)) return;
  idle();
}

// Go-back-N: N(R) acknowledges everything before it, the rest goes again.
void LAPD_NT_user::received_rej(const Frame& f) {
  if (at(2)) std::clog << ext::header(this) << "received REJ frame" << std::endl;
  answer_poll(f);
  if (!ack_queue(f.nr)) return;
  retransmit();
  busy_ = false;
  retry_ = 0;
  set_state(wait_answer);
  link_timer_.set(answer_ms, &LAPD_NT_user::on_link_timer, this);
  send_pending();
}

void LAPD_NT_user::received_sabme(const Frame& f) {
  if (at(2)) std::clog << ext::header(this) << "received SABME frame" << std::endl;
  vr_ = va_ = vs_ = Seq(0);
  if (f.pf) send_u(ua, false, true);
  ack_.clear();
  set_unbusy();
}

void LAPD_NT_user::received_disc(const Frame& f) {
  if (at(2)) std::clog << ext::header(this) << "received DISC frame" << std::endl;
  if (f.pf) send_u(ua, false, true);
  unassign();
}

// Q.921 5.6.3.2 / 5.7.1: a valid N(R) lies in V(A)..V(S); it acknowledges
// the frames numbered below it, which leave the front of the queue.
bool LAPD_NT_user::ack_queue(Seq nr) {
  if (at(3)) std::clog << ext::header(this) << "ack queue" << std::endl;
  if (nr == va_) return true;
  if (!((va_ <= nr) <= vs_)) {
    std::clog << ext::header(this) << "invalid N(R)=" << nr.value() << " V(A)=" << va_.value()
              << " V(S)=" << vs_.value() << std::endl;
    unassign();
    return false;
  }
  for (unsigned n = (nr - va_).value(); n > 0 && ack_.get(nullptr); --n) {
  }
  va_ = nr;
  retry_ = 0;  // the terminal is taking frames
  return true;
}

// ---------------------------------------------------------------------------
// Frames out: SAPI 0, this link's TEI; the network's commands carry C/R = 1.

uint8_t LAPD_NT_user::address1(bool command) const { return cr_bit(true, command) ? 0x02 : 0x00; }

void LAPD_NT_user::send_s(uint8_t control, bool command, bool pf) {
  Packet frame;
  frame.reserve_head(0);
  frame.put8(address1(command));
  frame.put8(uint8_t(tei_ << 1 | 0x01));
  frame.put8(control);
  frame.put8(uint8_t(vr_.value() << 1 | (pf ? 1 : 0)));
  owner_->send_frame(frame);
}

void LAPD_NT_user::send_u(uint8_t control, bool command, bool pf) {
  Packet frame;
  frame.reserve_head(0);
  frame.put8(address1(command));
  frame.put8(uint8_t(tei_ << 1 | 0x01));
  frame.put8(uint8_t(control | (pf ? pf_bit : 0)));
  owner_->send_frame(frame);
}

}  // namespace ISDN
