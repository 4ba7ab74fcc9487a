#pragma once
// ISDN layer 2 (Q.921 LAPD): one point-to-point data link with the full
// multiple-frame state machine, user or network side, on a primary-rate
// trunk or a basic-rate line; on the user side of a basic-rate line also the
// user half of TEI management. Frames go straight into a GenericHDLC channel
// and come back through its listener; layer 3 reaches the link through the
// Protocol chain only.
//
// Q.921 primitives on the chain: local_activate = DL-ESTABLISH request,
// local_deactivate = DL-RELEASE request, message = DL-DATA request;
// on_activate = DL-ESTABLISH indication/confirm, on_deactivate = DL-RELEASE
// indication/confirm, on_message = DL-DATA/DL-UNIT-DATA indication,
// on_status = MDL-ERROR indication.

#include <cstdint>
#include <ostream>

#include "core/loop/timer.h"
#include "protocol/acp/ACP.h"
#include "signalling/hdlc/clean_queue.h"
#include "signalling/hdlc/generic_hdlc.h"
#include "signalling/lapd/lapd_state.h"
#include "transport/protocol.h"

namespace ISDN {

class LAPD : public Protocol, public GenericHDLC::Notify {
 public:
  class Notify {
   public:
    virtual ~Notify() = default;
    virtual void OnLAPD_FlowStatusChange(LAPD* link) = 0;
  };
  struct FlowStatus {
    enum type { ready = 0, busy = 1 };
  };
  struct Stats {
    uint32_t t200_expiries = 0, t202_expiries = 0, t203_expiries = 0;
    uint32_t errors = 0;  // never counted
    uint32_t retransmitted = 0;
    uint32_t out_overflows = 0, ack_overflows = 0;
    uint32_t from_l3 = 0;
    uint32_t rx_in_sequence = 0;
    uint32_t empty_from_l3 = 0;
    uint32_t out_of_sequence = 0;
    uint32_t nr_errors = 0;
  };
  typedef LAPDStatus Status;

  static constexpr unsigned T200 = 1000, T202 = 2000, T203 = 10000;
  static constexpr unsigned N200 = 3;
  static constexpr unsigned N202_retries = 4;  // after the first request: five in all
  static constexpr unsigned k = 7;
  static constexpr size_t out_queue_limit = 128;
  static constexpr size_t flow_busy_above = 88, flow_ready_at = 64;
  static constexpr unsigned header_size = 4;  // address and two control octets

  // MDL error codes (Q.921 letters A..O) and the TEI denial.
  enum MdlError : unsigned {
    mdl_A = 1, mdl_B = 2, mdl_C = 4, mdl_D = 8, mdl_E = 16, mdl_F = 32, mdl_G = 64, mdl_H = 128,
    mdl_I = 256, mdl_J = 512, mdl_K = 1024, mdl_L = 2048, mdl_M = 4096, mdl_N = 8192, mdl_O = 16384,
    tei_denied = 32768,
  };
  static const char* error_text(unsigned code);

  LAPD(Side::type side, unsigned int log);
  ~LAPD() override;

  // Set by the owner.
  void set_channel(GenericHDLC* channel) { channel_ = channel; }
  void set_id(uint32_t id) { id_ = id; }
  void set_notify(Notify* notify) { notify_ = notify; }
  void set_log(unsigned log) { log_ = log; }
  // A basic-rate line: TEI management and the TEI filter on reception.
  void change_to_bri() { basic_rate_ = true; }

  // Protocol.
  const Protocol_name& name() const override { return name_; }
  void local_activate() override;
  void local_deactivate() override;
  void message(Packet& packet) override;
  void receive(Packet& frame) override;
  void local_prepare_head(Packet& packet) override;
  void local_prepare_tail(Packet& packet) override;

  // GenericHDLC::Notify.
  void on_hdlc_receive(Packet& frame) override { receive(frame); }
  void on_hdlc_ready() override { local_events(); }
  void on_hdlc_error(Cause::Type) override {}

  // TEI procedures and MDL errors.
  virtual void mdl_assign(unsigned tei);
  virtual void mdl_remove();
  virtual void on_mdl_assign() {}
  virtual void on_error(unsigned code);

  // Fills the link information; true only if it differs from the last call.
  bool GetInfo(ACP::IsdnLinkInfo& info);
  // "current status" with the full state.
  Protocol_status status();
  void PutHeader(std::ostream& out) const;

  const LAPDFullState& full_state() const { return st_; }
  LAPDState::type state() const { return LAPDState::type(st_.state); }
  const Stats& stats() const { return stats_; }
  FlowStatus::type flow_status() const { return flow_; }
  Side::type side() const { return side_; }
  uint16_t Ri() const { return ri_; }
  size_t queued_out() const { return out_queue_.count(); }
  size_t queued_ack() const { return ack_queue_.count(); }

 private:
  // What the state procedures react to: Q.921 primitives, received frames
  // and timer expiries.
  enum class Ev { dl_establish, dl_release, sabme, disc, ua, dm, frmr, rr, rnr, rej, i, t200, t202, t203 };
  struct Event {
    Event(Ev k, bool is_command = false) : kind(k), command(is_command) {}
    Ev kind;
    bool command = false;  // a received frame is a command (else a response)
    bool pf = false;       // P or F bit
    Seq nr, ns;
    Packet* info = nullptr;  // information field of an I frame
  };
  enum class Kind { command, response };

  void dispatch(const Event& e);
  // One procedure per state, in the order of Q.921's SDL figures.
  void in_tei_unassigned(const Event& e);
  void in_assign_awaiting_tei(const Event& e);
  void in_establish_awaiting_tei(const Event& e);
  void in_tei_assigned(const Event& e);
  void in_awaiting_establishment(const Event& e);
  void in_awaiting_release(const Event& e);
  void in_multiple_frame_established(const Event& e);
  void in_timer_recovery(const Event& e);
  // Supervisory frames and I frames in the two established states.
  void established_rr(const Event& e);
  void established_rej(const Event& e);
  void established_rnr(const Event& e);
  void established_i(const Event& e);
  void established_dm(const Event& e);
  void reestablish_after(unsigned mdl_code);

  // The one door for state changes.
  void set_state(LAPDState::type next, bool logged = true);

  // Q.921 procedures.
  void establish_dl();
  void nr_recovery();
  void nr_error();
  bool nr_valid(Seq nr) const { return (st_.VA <= nr) <= st_.VS; }
  void retransmission(Seq nr);
  void tx_enquiry();
  void tx_enquiry_response();
  void clear_exceptions();
  void reset_sequence();
  void discard_queue();
  void release_indication(const char* reason);
  void release_confirm(const char* reason);

  void local_events();
  void ack_queue_refreash();
  void queued_up();
  void ack_pending();
  void set_flow(FlowStatus::type flow);

  // Frames.
  bool send_u(uint8_t control, Kind kind, bool pf);
  bool send_s(uint8_t control, Kind kind, Seq nr, bool pf);
  bool send_i(Packet& message);
  bool send_frame(Packet& frame);
  uint8_t address1(Kind kind, unsigned sapi) const;
  void trace(const char* prefix, const Packet& frame, bool sent) const;

  // Timers: one timer object shared by T200, T202 and T203.
  void start_T200();
  void start_T202();
  void start_T203();
  void stop_T200();
  void stop_T202();
  void stop_T203();
  void start_timer(bool LAPDFullState::*flag, const char* name, unsigned ms);
  void stop_timer(bool LAPDFullState::*flag, const char* name);
  void on_timer();

  // TEI management, user side.
  void BeginTeiAssignProcedure();
  void on_UI(Packet& info);
  void send_tei_management(uint8_t type, uint16_t ri, unsigned ai);
  void t202_expired();
  void request_tei_for_establishment();
  bool tei_management_applies() const { return basic_rate_ && side_ == Side::user; }
  // The link still holds the TEI 0 it started with and the network has not
  // once answered on it: on a point-to-multipoint bus it never will.
  bool start_tei_unanswered() const { return tei_management_applies() && tei_source_ == TeiSource::start; }

  void report(const char* text);
  bool at(unsigned level) const { return log_ >= level; }

  LAPDFullState st_;
  Side::type side_;
  Stats stats_;
  Notify* notify_ = nullptr;
  FlowStatus::type flow_ = FlowStatus::ready;
  ACP::IsdnLinkInfo last_info_;
  bool have_last_info_ = false;
  uint32_t id_ = 0;
  unsigned log_;
  bool basic_rate_ = false;
  // Where the own TEI came from (user side of a basic-rate line).
  enum class TeiSource {
    start,           // TEI 0 at construction, nothing heard on it yet
    start_answered,  // TEI 0, and the network has answered on it
    start_fallback,  // TEI 0 got no answer: a TEI is being asked for instead
    automatic,       // assigned by the network, or TEI 0 removed by it
  };
  TeiSource tei_source_ = TeiSource::start;
  uint16_t ri_ = 0;
  Timer timer_;
  CleanQueue<Packet, 135> out_queue_;  // "OutData": layer-3 messages not yet sent
  CleanQueue<Packet, 7> ack_queue_;    // "AckData": sent, not yet acknowledged
  Protocol_name_str name_{"ISDN::LAPD"};
  GenericHDLC* channel_ = nullptr;
};

}  // namespace ISDN
