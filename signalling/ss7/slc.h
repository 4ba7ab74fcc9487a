#pragma once
// SS7 MTP level 2 signalling link control (Q.703, basic error correction):
// initial alignment with proving, FSN/BSN/FIB/BIB error correction with a
// transmission and a retransmission buffer, and link failure detection.
// Units go straight into a GenericHDLC channel (flags, stuffing and CRC are
// the channel's) and come back through its listener; MTP level 3 reaches the
// link through the Protocol chain only.
//
// On the chain: local_activate = start, local_deactivate = stop, message =
// one MSU (SIO and SIF) to send; on_activate = in service, on_deactivate =
// out of service, on_message = one accepted MSU.

#include <cstdint>
#include <ostream>

#include "core/loop/timer.h"
#include "signalling/hdlc/clean_queue.h"
#include "signalling/hdlc/generic_hdlc.h"
#include "signalling/lapd/cyclic.h"
#include "signalling/ss7/signal_unit.h"
#include "transport/protocol.h"

namespace SS7 {

typedef Cyclic<unsigned int, 127> Seq;

class SLC : public Protocol, public GenericHDLC::Notify {
 public:
  // Numbered as ACP::SS7State.
  enum StateId : uint8_t { idle = 0, not_aligned = 1, aligned = 2, proving = 3, aligned_ready = 4, worked = 5 };
  static const char* state_text(unsigned state);

  // Timer values in ms.
  static constexpr unsigned T1 = 45000;   // aligned ready
  static constexpr unsigned T2 = 7000;    // not aligned
  static constexpr unsigned T3 = 1500;    // aligned
  static constexpr unsigned T4n = 8200;   // normal proving
  static constexpr unsigned T4e = 500;    // emergency proving
  static constexpr unsigned T7 = 12000;   // excessive delay of acknowledgement

  static constexpr size_t tb_limit = 200;       // MSUs waiting to be sent
  static constexpr size_t rtb_send_limit = 126;  // send a new MSU only while the RTB holds this many or fewer

  // The log switches, in the order of LGCP::SS7L2Log.
  struct Log {
    bool state = false, raw_receive = false, raw_transmit = false, mtp_transmit = false;
    bool mtp_receive = false, mtp_activate = false, timers = false, msu_processing = false;
  };
  struct Statistics {
    uint32_t units_sent = 0, units_received = 0, octets_sent = 0, octets_received = 0;
    uint32_t tb_overflows = 0, rtb_size = 0, retransmissions = 0, nacks = 0;
  };
  // The fields of the last unit received.
  struct Received {
    Seq bsn = 127, fsn = 127;
    bool bib = true, fib = true;
    unsigned li = 0;
  };

  SLC();
  ~SLC() override;

  // Set by the owner.
  void set_channel(GenericHDLC* channel) { channel_ = channel; }
  Log log;
  bool emergency = false;
  int32_t trunk = 0, slc = 0, dpc = 0, opc = 0;

  // Protocol.
  const Protocol_name& name() const override { return name_; }
  void local_activate() override;
  void local_deactivate() override;
  void message(Packet& msu) override;
  void receive(Packet& unit) override;
  void local_prepare_head(Packet& packet) override { packet.reserve_head(SignalUnit::header_size); }
  void local_prepare_tail(Packet& packet) override { packet.reserve_tail(0); }
  void protocol_info(std::ostream& out) const override { out << "MTP/L2"; }

  // GenericHDLC::Notify.
  void on_hdlc_receive(Packet& unit) override { receive(unit); }
  void on_hdlc_ready() override;
  void on_hdlc_error(Cause::Type cause) override;

  // The trunk carrying the link changed state; a failed trunk takes the link
  // out of service.
  void OnTrunkHardStatus(bool ok);

  StateId state() const { return state_; }
  // The counters, with the RTB size filled in.
  const Statistics& statistics();
  // The BSN sent: the FSN of the last MSU accepted.
  unsigned bsn() const { return last_accepted_fsn_.value(); }
  const Received& received() const { return rx_; }
  size_t tb_count() const { return tb_.count(); }
  size_t rtb_count() const { return rtb_count_; }
  Seq fsn_to_send() const { return fsn_; }
  bool fib_to_send() const { return fib_; }
  bool bib_to_send() const { return bib_; }
  // The timer that runs ("T1", ... "T7"), or null.
  const char* running_timer() const { return timer_name_; }

  void PutShortInfo(std::ostream& out) const;
  void PutHeader(std::ostream& out) const;

 private:
  // What the state procedures react to besides layer-3 requests.
  enum class Ev { fisu, lssu, msu, timeout };
  struct Event {
    Ev kind;
    uint8_t status = 0;        // of an LSSU
    Packet* msu = nullptr;     // SIO and SIF of an MSU
  };

  void dispatch(const Event& e);
  // One procedure per state of Q.703's figures (LSC and IAC together).
  void in_idle(const Event& e);
  void in_not_aligned(const Event& e);
  void in_aligned(const Event& e);
  void in_proving(const Event& e);  // also aligned ready
  void in_service(const Event& e);

  // The one door for state changes: leaves the old state (its timer stops)
  // and does the entry actions of the new one.
  void next_state(StateId next);
  void enter(StateId state);
  void reset();

  // Basic error correction (Q.703 5).
  void service_fisu();
  void service_msu(Packet& msu);
  bool process_bsnr();
  void bad_fib();
  void retransmit();
  void nack();
  void ack();
  void put_to_tb(Packet& msu);
  void process_tb();
  void release_rtb();

  // Units out.
  bool send(const Packet& payload);
  void fisu();
  void lssu(Indication::type status);
  void resend_status();
  void log_tx(const uint8_t* unit, size_t length, bool taken);

  // Timers: one timer object for whichever runs.
  void start_timer(const char* name, unsigned ms);
  void stop_timer();
  void on_timer();

  void log_received_fields(std::ostream& out) const;
  bool within_sent(Seq bsn) const;

  StateId state_ = idle;
  Received rx_;
  Seq last_accepted_fsn_ = 127;
  Seq fsn_ = 127;
  bool bib_ = true, fib_ = true;
  bool nack_pending_ = false;
  bool bad_bsn_once_ = false, bad_fib_once_ = false;
  // The status of the last LSSU received (fisu_seen after a FISU or an
  // MSU); -1 none since idle.
  static constexpr int fisu_seen = 0x100;
  int peer_status_ = -1;
  // Idle because the trunk failed: align again when it is back.
  bool stopped_by_trunk_ = false;

  // RTB: sent MSUs, indexed by FSN, from FSNF to FSNL.
  Packet rtb_[128];
  Seq fsnf_ = 0, fsnl_ = 127;
  size_t rtb_count_ = 0;
  CleanQueue<Packet, 327> tb_;

  Statistics stats_;
  Timer timer_;
  const char* timer_name_ = nullptr;
  GenericHDLC* channel_ = nullptr;
  Protocol_name_str name_{"MTP/L2"};
};

}  // namespace SS7
