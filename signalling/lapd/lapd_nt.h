#pragma once
// The network side of a basic-rate line: the network half of Q.921 TEI
// management for up to eight terminals, and one reduced acknowledged link
// per terminal (LAPD_NT_user). Frames go down and come up through the
// protocol chain; layer-3 messages from above go to the terminal whose TEI
// equals the low seven bits of the one-octet call reference, and a SETUP is
// broadcast to every terminal as a UI frame on TEI 127.

#include <array>
#include <cstdint>
#include <ostream>

#include "core/loop/timer.h"
#include "signalling/hdlc/clean_queue.h"
#include "signalling/hdlc/generic_hdlc.h"
#include "signalling/lapd/lapd_state.h"
#include "transport/protocol.h"

namespace ISDN {

class LAPD_NT;

// One terminal's link.
class LAPD_NT_user {
 public:
  enum State : uint8_t { unassigned = 0, assigned = 1, wait_answer = 2 };
  static const char* text(State state);

  static constexpr unsigned idle_ms = 10000;   // link timer while assigned (idle)
  static constexpr unsigned answer_ms = 1000;  // link timer while waiting for an answer (T200)
  static constexpr unsigned check_ms = 2000;   // a check response must come within this
  static constexpr unsigned N200 = 3;
  static constexpr unsigned k = 7;  // outstanding I frames
  static constexpr size_t pending_limit = 128;

  LAPD_NT_user() = default;
  LAPD_NT_user(const LAPD_NT_user&) = delete;
  LAPD_NT_user& operator=(const LAPD_NT_user&) = delete;

  void attach(LAPD_NT* owner) { owner_ = owner; }
  void set_tei(unsigned tei) { tei_ = uint8_t(tei); }
  void set_ri(uint16_t ri) { ri_ = ri; }

  // Starts the link (SABME), or ends a running check.
  void assign();
  void unassign();
  // An identity check of this TEI has been sent: without a response in
  // check_ms the link is unassigned.
  void checking();
  // A frame addressed to this link's TEI; cr is the frame's C/R bit.
  void receive(Packet& frame, bool cr);
  // A layer-3 message from above: true when this link takes it.
  bool message(Packet& message);
  void set_log(unsigned level) { log_ = level; }
  void PutHeader(std::ostream& out) const;

  State state() const { return state_; }
  bool is_assigned() const { return state_ != unassigned; }
  unsigned tei() const { return tei_; }
  uint16_t ri() const { return ri_; }
  Seq vs() const { return vs_; }
  Seq va() const { return va_; }
  Seq vr() const { return vr_; }
  size_t queued_pending() const { return pending_.count(); }
  size_t queued_ack() const { return ack_.count(); }
  bool link_timer_running() const { return link_timer_.get() != nullptr; }
  bool checking_now() const { return check_timer_.get() != nullptr; }
  bool check_running() const { return check_; }
  bool peer_busy() const { return busy_; }
  Seq VS() const { return vs_; }
  Seq VA() const { return va_; }
  Seq VR() const { return vr_; }
  unsigned retries() const { return retry_; }
  size_t pending() const { return pending_.count(); }
  size_t unacknowledged() const { return ack_.count(); }

 private:
  struct Frame {
    uint8_t control = 0;
    bool command = false;
    bool pf = false;
    Seq nr, ns;
  };

  // The one door for state changes.
  void set_state(State next);

  // Link timer, one procedure per state.
  void on_link_timer();
  void timer_in_assigned();
  void timer_in_wait_answer();
  void on_check_timer();

  // Received frames.
  void received_i(const Frame& f, Packet& frame);
  void received_rr(const Frame& f);
  void received_rnr(const Frame& f);
  void received_rej(const Frame& f);
  void received_sabme(const Frame& f);
  void received_disc(const Frame& f);
  bool ack_queue(Seq nr);
  void answer_poll(const Frame& f);
  void set_unbusy();
  void idle();

  // Sending.
  bool window_open() const { return Seq(vs_ - va_).value() < k; }
  void send_i(const Packet& message);
  void send_pending();
  void retransmit();
  void send_s(uint8_t control, bool command, bool pf);
  void send_u(uint8_t control, bool command, bool pf);
  uint8_t address1(bool command) const;

  bool at(unsigned level) const { return log_ >= level; }

  LAPD_NT* owner_ = nullptr;
  State state_ = unassigned;
  uint8_t tei_ = 0;
  Seq vs_, va_, vr_;
  unsigned retry_ = 0;
  bool check_ = false;
  bool busy_ = false;
  unsigned log_ = 0;
  uint16_t ri_ = 0;
  Timer link_timer_;
  Timer check_timer_;
  CleanQueue<Packet, 135> pending_;  // layer-3 messages waiting to be sent
  CleanQueue<Packet, 7> ack_;        // I frames sent, not yet acknowledged
};

class LAPD_NT : public Protocol, public GenericHDLC::Notify {
 public:
  static constexpr unsigned terminals = 8;
  static constexpr unsigned check_period_ms = 60000;
  static constexpr unsigned header_size = 4;
  static constexpr unsigned first_automatic_tei = 64, last_automatic_tei = 126;

  LAPD_NT();
  ~LAPD_NT() override;

  void set_log(unsigned level);
  void PutHeader(std::ostream& out) const;

  // Protocol.
  const Protocol_name& name() const override { return name_; }
  void local_activate() override;
  void local_deactivate() override;
  void message(Packet& packet) override;
  void receive(Packet& frame) override;
  void local_prepare_head(Packet& packet) override { packet.reserve_head(header_size); }

  // GenericHDLC::Notify: frames from the channel below.
  void on_hdlc_receive(Packet& frame) override { receive(frame); }
  void on_hdlc_ready() override {}
  void on_hdlc_error(Cause::Type) override {}

  const LAPD_NT_user& link(unsigned index) const { return links_[index]; }

 private:
  friend class LAPD_NT_user;

  void check_all();
  void tei_procedure(const uint8_t* info, size_t length);
  void on_identity_request(const uint8_t* ri, unsigned ai);
  void on_check_response(const uint8_t* ri, unsigned ai);
  LAPD_NT_user* assigned_link(unsigned tei);
  LAPD_NT_user* free_link();
  int free_tei() const;

  void send_tei_management(uint8_t type, const uint8_t* ri, unsigned ai);
  void send_remove(unsigned tei);
  void send_frame(Packet& frame);
  void deliver(Packet& info) { on_message(info); }
  void trace(const char* prefix, const Packet& frame, bool sent) const;

  std::array<LAPD_NT_user, terminals> links_;
  Timer check_timer_;
  unsigned log_ = 0;
  Protocol_name_str name_{"ISDN::LAPD_NT"};
};

}  // namespace ISDN
