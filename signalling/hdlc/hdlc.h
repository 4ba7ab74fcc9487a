#pragma once
// A frame channel on one channel of the board's multi-channel HDLC
// controller ("/dev/mcc/ctl"). Activation allocates the channel, ties it to
// a TDM channel through the switch, and from then on one read is one
// received frame and one write one sent frame.

#include <cstdint>
#include <ostream>

#include "core/loop/event.h"
#include "signalling/hdlc/generic_hdlc.h"

class HDLC : public GenericHDLC {
 public:
  // Requests of the MCC driver.
  static constexpr uint32_t kAllocate = 0x40144D00;  // five 32-bit words
  static constexpr uint32_t kTimeslot = 0x20004D02;  // no argument; the channel's TDM channel
  // The allocation words after the kind: frame size, then three the driver
  // gives meaning to.
  static constexpr int32_t kAllocateWords[4] = {512, 0, 1, 4};

  enum Mode { ss7 = 0, primary_rate = 1, basic_rate = 2 };
  // The channel kind the allocation names for a mode: 3, 0, 1.
  static int32_t channel_kind(int32_t mode);

  struct Counters {
    int32_t sent = 0;
    int32_t discarded = 0;  // not open
    int32_t write_errors = 0;
    int32_t overflows = 0;  // never counted
    int32_t received = 0;
  };

  HDLC() = default;
  HDLC(const HDLC&) = delete;
  HDLC& operator=(const HDLC&) = delete;
  ~HDLC() override;

  void bind(Notify* listener) { listener_ = listener ? listener : &Notify::nobody(); }
  void unbind() { listener_ = &Notify::nobody(); }

  // Allocates the MCC channel and connects it; false (logged) on failure.
  bool activate();
  // Closes the MCC channel and takes away the switch routes it made.
  void deactivate();

  bool hdlc_transmit(Packet& frame) override;
  bool is_open() const override { return event_.fd().valid(); }
  bool is_ready() const override { return ready_; }

  void PutHeader(std::ostream& out) const;

  // Channel parameters, set before activate().
  int32_t trunk = 0, timeslot = 0;
  int32_t tdm = -1;     // what the channel receives from (and sends to, but in mode 2)
  int32_t second = -1;  // where the channel sends in mode 2
  int32_t mode = primary_rate;
  int32_t log = 0;
  int32_t id = 0;

  const Counters& counters() const { return counters_; }
  // The MCC channel's TDM channel while open; -1 otherwise.
  int32_t mcc_channel() const { return is_open() ? mcc_channel_ : -1; }

 private:
  void on_event(int fd, short events);
  void do_read();

  bool ready_ = false;
  Counters counters_;
  Event event_;
  Notify* listener_ = &Notify::nobody();
  int32_t mcc_channel_ = -1;
  int line_channel_ = -1;  // the line channel the MCC channel feeds
  int line_source_ = -1;   // the line channel that feeds the MCC channel
};
