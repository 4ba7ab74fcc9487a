#pragma once
// A frame channel that signalling stacks send through, and the listener that
// receives its frames. Channels on an MCC channel (HDLC) and on the DSP data
// device both implement GenericHDLC; the listener is known as HDLC::Notify.

#include "transport/packet.h"

class GenericHDLC {
 public:
  class Notify {
   public:
    struct Cause {
      // The channel failed and has been deactivated.
      enum Type { failed = 0 };
    };
    virtual ~Notify() = default;
    // One received frame.
    virtual void on_hdlc_receive(Packet& frame) = 0;
    virtual void on_hdlc_error(Cause::Type cause) = 0;
    // The channel can take frames again.
    virtual void on_hdlc_ready() = 0;

    // The listener of a channel nobody listens to: drops everything.
    static Notify& nobody();
  };

  virtual ~GenericHDLC() = default;
  // Sends one frame; false if the channel did not take it.
  virtual bool hdlc_transmit(Packet& frame) = 0;
  // The channel exists.
  virtual bool is_open() const = 0;
  // The channel can take a frame now.
  virtual bool is_ready() const = 0;
};
