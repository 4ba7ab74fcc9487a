// The network half of Q.921 TEI management (5.3) on a basic-rate line, and
// the routing of frames and layer-3 messages to the eight terminal links.

#include "signalling/lapd/lapd_nt.h"

#include <iostream>

#include "core/diagnostics/ext.h"
#include "signalling/isdn_trace/isdn_trace.h"
#include "signalling/lapd/lapd_frame.h"

namespace ISDN {

using namespace LapdFrame;

namespace {
// Message type of a call-control message: message() compares it with octet 3, which is the type
// octet when the call reference is one octet long, as the header describes.
constexpr uint8_t q931_setup = 0x05;
// tei_procedure() drops shorter information fields before it reads info[4].
constexpr size_t tei_message_size = 5;  // entity, Ri (2), type, Ai
}  // namespace

LAPD_NT::LAPD_NT() {
  // The links call back through this pointer to send frames and to deliver layer-3 messages
  // upward.
  for (LAPD_NT_user& l : links_) l.attach(this);
}

LAPD_NT::~LAPD_NT() = default;

void LAPD_NT::set_log(unsigned level) {
  log_ = level;
  // Every link gets the same level: frame traces appear above 2, notes on ignored input above 1.
  for (LAPD_NT_user& l : links_) l.set_log(level);
}

void LAPD_NT::PutHeader(std::ostream& out) const { out << "LAPD(NT BRI): "; }

// ---------------------------------------------------------------------------
// Activation

void LAPD_NT::local_activate() {
  if (log_ != 0) std::clog << ext::header(this) << "activate" << std::endl;
  // The first check runs at once, so terminals that kept a TEI from before activation answer and
  // are re-registered through on_check_response(). It also arms the periodic timer.
  check_all();
  on_activate();
}

void LAPD_NT::local_deactivate() {
  std::clog << ext::header(this) << "deactivate" << std::endl;
  // Stopping this timer ends the periodic checks, and unassigning clears each link's queues and
  // timers.
  check_timer_.reset();
  for (LAPD_NT_user& l : links_) l.unassign();
  on_deactivate(make_success(this, "deactivated"));
}

// Every terminal holding a TEI must answer within the check time, or loses it.
void LAPD_NT::check_all() {
  std::clog << ext::header(this) << "Checking Tei values...." << std::endl;
  // Only assigned links start a check. Each one arms its own check_ms timer and is unassigned
  // unless an answer reaches assign() first.
  for (LAPD_NT_user& l : links_)
    if (l.is_assigned()) l.checking();
  const uint8_t no_ri[2] = {0, 0};
  send_tei_management(identity_check_request, no_ri, broadcast_tei);
  // check_all() re-arms itself, so after activation a check goes out every 60000 ms until
  // deactivation.
  check_timer_.set(check_period_ms, &LAPD_NT::check_all, this);
}

// ---------------------------------------------------------------------------
// Frames from below

void LAPD_NT::receive(Packet& frame) {
  const size_t length = frame.length();
  // At least the two address octets and the control octet are needed.
  if (length < 3) return;
  const uint8_t* d = frame.data();
  if ((d[0] & 0x01) || !(d[1] & 0x01)) return;  // EA bits: 0 then 1
  if (log_ > 2) trace("rx: ", frame, false);
  const unsigned sapi = d[0] >> 2;
  const unsigned tei = d[1] >> 1;
  const bool cr = d[0] & 0x02;
  // A frame for a single TEI goes to that terminal's link. Only broadcast frames are handled here.
  if (tei != broadcast_tei) {
    LAPD_NT_user* link = assigned_link(tei);
    if (!link) {
      // The terminal uses a TEI this side does not hold. A free link adopts it, and assign() sends
      // SABME before the frame is passed on.
      link = free_link();
      if (!link) {
        std::clog << ext::header(this) << "recieved packet with unassigned TEI=" << tei << ",removed" << std::endl;
        // All eight links are taken, so the TEI is removed.
        send_remove(tei);
        return;
      }
      std::clog << ext::header(this) << "Warning:recieved packet with unassigned TEI=" << tei << std::endl;
      link->set_tei(tei);
      link->assign();
    }
    link->receive(frame, cr);
    return;
  }
  // The P/F bit is masked off, so a UI with P set is accepted. Broadcast frames of any other kind
  // are dropped.
  if ((d[2] & ~pf_bit) != ui) return;
  if (sapi == tei_management_sapi) {
    tei_procedure(d + 3, length - 3);
    return;
  }
  Packet info = frame;
  // Drops the address and control octets, leaving the layer-3 message.
  info.pull(3);
  deliver(info);
}

void LAPD_NT::tei_procedure(const uint8_t* info, size_t length) {
  if (length < tei_message_size || info[0] != tei_entity) {
    if (log_ > 1) std::clog << ext::header(this) << "ignored TEI management frame, length " << length << std::endl;
    return;
  }
  // Ri is kept as raw octets so that replies echo it unchanged. Ai loses its EA bit.
  const uint8_t* ri = info + 1;
  const uint8_t type = info[3];
  const unsigned ai = info[4] >> 1;
  switch (type) {
    case identity_request: return on_identity_request(ri, ai);
    case identity_check_response: return on_check_response(ri, ai);
    case identity_verify:
      std::clog << ext::header(this) << "recieved verify request" << std::endl;
      // A verify runs a full check, which also restarts the periodic timer from now.
      check_all();
      return;
    default:
      if (log_ > 1) std::clog << ext::header(this) << "ignored TEI management message type " << unsigned(type) << std::endl;
      return;
  }
}

void LAPD_NT::on_identity_request(const uint8_t* ri, unsigned ai) {
  // Ai 127 asks the network to choose. Only assigned links count as holding a value, so at most
  // eight of the 63 automatic values are in use. A denial therefore means all links are assigned.
  if (ai == broadcast_tei) {
    LAPD_NT_user* link = free_link();
    const int tei = free_tei();
    if (!link || tei < 0) {
      std::clog << ext::header(this) << "recieved identity request, but all TEI values is ussigned" << std::endl;
      send_tei_management(identity_denied, ri, broadcast_tei);
      return;
    }
    std::clog << ext::header(this) << "recieved identity request,TEI assigned:" << tei << std::endl;
    // The assignment goes out before assign(), so the terminal learns its TEI before the SABME
    // that assign() sends.
    send_tei_management(identity_assigned, ri, unsigned(tei));
    link->set_tei(unsigned(tei));
    link->assign();
    return;
  }
  // A request for a value from 64 to 126 is denied. One below 64 only gets a log line.
  if (ai >= first_automatic_tei) {
    std::clog << ext::header(this) << "recieved identity request with wrong Ai=" << ai << ",denied" << std::endl;
    send_tei_management(identity_denied, ri, ai);
    return;
  }
  std::clog << ext::header(this) << "recieved identity request with wrong Ai=" << ai << ",ignored" << std::endl;
}

void LAPD_NT::on_check_response(const uint8_t* ri_octets, unsigned ai) {
  // Ai 127 names no terminal: removing it would take every TEI on the line.
  if (ai == broadcast_tei) {
    std::clog << ext::header(this) << "recieved check response with wrong Ai=" << ai << ",ignored" << std::endl;
    return;
  }
  // Low octet first, the order the user side uses to decode Ri.
  const uint16_t ri = uint16_t(ri_octets[0] | ri_octets[1] << 8);
  if (LAPD_NT_user* link = assigned_link(ai)) {
    // This is the answer to a running check. With check_ set, assign() only clears the check and
    // stops its timer, and the link keeps its state and sequence numbers.
    if (link->check_running()) {
      std::clog << ext::header(this) << "TEI " << ai << " checked" << std::endl;
      link->assign();
      link->set_ri(ri);
    } else if (link->ri() != ri) {
      // A second answer for one TEI: two terminals hold it (Q.921 5.3.4.2).
      std::clog << ext::header(this) << "recieved check response with dublicated Ai=" << ai << ",removed" << std::endl;
      link->unassign();
      send_remove(ai);
    } else {
      // The same answer again: the link stays as it is.
      std::clog << ext::header(this) << "TEI " << ai << " checked" << std::endl;
    }
    return;
  }
  // An answer for a TEI not held here: a free link takes it, and assign() starts it afresh with
  // SABME.
  if (LAPD_NT_user* link = free_link()) {
    std::clog << ext::header(this) << "TEI " << ai << " checked" << std::endl;
    link->set_tei(ai);
    link->assign();
    link->set_ri(ri);
    return;
  }
  std::clog << ext::header(this) << "recieved check response with wrong Ai=" << ai << ",removed" << std::endl;
  send_remove(ai);
}

LAPD_NT_user* LAPD_NT::assigned_link(unsigned tei) {
  for (LAPD_NT_user& l : links_)
    if (l.is_assigned() && l.tei() == tei) return &l;
  return nullptr;
}

LAPD_NT_user* LAPD_NT::free_link() {
  for (LAPD_NT_user& l : links_)
    if (!l.is_assigned()) return &l;
  return nullptr;
}

int LAPD_NT::free_tei() const {
  // Returns the lowest automatic value that no assigned link holds. For example, if links hold 64
  // and 66, the result is 65.
  for (unsigned tei = first_automatic_tei; tei <= last_automatic_tei; ++tei) {
    bool used = false;
    for (const LAPD_NT_user& l : links_) used = used || (l.is_assigned() && l.tei() == tei);
    if (!used) return int(tei);
  }
  return -1;
}

// ---------------------------------------------------------------------------
// Layer-3 messages from above

void LAPD_NT::message(Packet& packet) {
  // Links read the call reference at index 2, and the type octet sits at index 3.
  if (packet.length() < 4) {
    if (log_ > 1) std::clog << ext::header(this) << "dropped message of " << packet.length() << " octets" << std::endl;
    return;
  }
  if (packet.data()[3] == q931_setup) {
    // An incoming call is offered to every terminal on the line.
    Packet frame;
    frame.reserve_head(0);
    // A UI frame on SAPI 0 and TEI 127 carrying the whole message, so every terminal can answer
    // the call.
    frame.put8(uint8_t(cr_bit(true, true) ? 0x02 : 0x00));
    frame.put8(uint8_t(broadcast_tei << 1 | 0x01));
    frame.put8(ui);
    frame.put(packet);
    send_frame(frame);
    return;
  }
  // The first link whose TEI equals the low seven bits of the call reference takes the message,
  // either sending it at once or queueing it.
  for (LAPD_NT_user& l : links_)
    if (l.message(packet)) return;
  if (log_ > 1)
    std::clog << ext::header(this) << "no terminal for call reference " << unsigned(packet.data()[2]) << ", dropped"
              << std::endl;
}

// ---------------------------------------------------------------------------
// Frames out

// C/R = 1 (a command of the network side), TEI 127, UI on SAPI 63; Ri is
// echoed octet for octet.
void LAPD_NT::send_tei_management(uint8_t type, const uint8_t* ri, unsigned ai) {
  Packet frame;
  frame.reserve_head(0);
  // SAPI 63 shifted past C/R and EA. For example, an assignment of TEI 65 ends with the Ai octet
  // 65 << 1 | 1 = 0x83.
  frame.put8(uint8_t(tei_management_sapi << 2 | 0x02));
  frame.put8(uint8_t(broadcast_tei << 1 | 0x01));
  frame.put8(ui);
  frame.put8(tei_entity);
  frame.put8(ri[0]);
  frame.put8(ri[1]);
  frame.put8(type);
  frame.put8(uint8_t(ai << 1 | 0x01));
  send_frame(frame);
}

void LAPD_NT::send_remove(unsigned tei) {
  const uint8_t no_ri[2] = {0, 0};
  // The remove is sent twice with Ri zero, and a terminal holding the TEI acts on the first copy.
  send_tei_management(identity_remove, no_ri, tei);
  send_tei_management(identity_remove, no_ri, tei);
}

void LAPD_NT::send_frame(Packet& frame) {
  // Each outgoing frame, whether from this object or from a link, passes through here, so the
  // trace at level 3 shows all traffic.
  if (log_ > 2) trace("tx: ", frame, true);
  transmit(frame);
}

void LAPD_NT::trace(const char* prefix, const Packet& frame, bool sent) const {
  std::clog << ext::header(this) << prefix
            << IsdnTrace::frame_text(frame.data(), frame.length(),
                                     sent ? IsdnTrace::Direction::network_to_user
                                          : IsdnTrace::Direction::user_to_network)
            << std::endl;
}

}  // namespace ISDN
