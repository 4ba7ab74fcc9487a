/*
 * Builds the controller's slot requests. Each builder hands Command a lambda that fills one choice
 * of LGCP::Command, together with the sequence number and, for every builder but Query, the slot.
 * Tests compare the daemon's answer against that same seq and slot.
 */
#pragma once
// The controller's slot commands, built as the controller would send them.

#include <optional>

#include "tests/e2e/controller.h"

namespace e2e {

// bri selects the trunk_bri choice instead of trunk; trunk and timeslot are filled the same way
// either way.
inline LGCP::Message CreateTrunk(int seq, unsigned slot, unsigned trunk, unsigned timeslot, bool bri = false) {
  return Command(
      [&](LGCP::Command& c) {
        LGCP::TrunkParams params;
        params.get_trunk() = trunk;
        params.get_timeslot() = timeslot;
        if (bri)
          c.get_create().set_trunk_bri(params);
        else
          c.get_create().set_trunk(params);
      },
      seq, slot);
}

// A bus and channel on the switch, turned into an LGCP::SharedChannel for a map slot.
struct Bus {
  unsigned bus, channel;
};

// An empty optional leaves that side of the map unset, so a map may have only a transmitter or
// only a receiver.
inline LGCP::Message CreateMap(int seq, unsigned slot, std::optional<Bus> transmitter, std::optional<Bus> receiver) {
  return Command(
      [&](LGCP::Command& c) {
        LGCP::MapParams& map = c.get_create().get_map();
        auto shared = [](Bus b) {
          LGCP::SharedChannel channel;
          channel.get_bus() = b.bus;
          channel.get_channel() = b.channel;
          return channel;
        };
        if (transmitter) map.set_transmitter(shared(*transmitter));
        if (receiver) map.set_receiver(shared(*receiver));
      },
      seq, slot);
}

inline LGCP::Message ConnectTo(int seq, unsigned slot, unsigned target) {
  // The whole connect request is the target slot number, sent from slot.
  return Command([&](LGCP::Command& c) { c.get_connect() = target; }, seq, slot);
}
inline LGCP::Message DisconnectSlot(int seq, unsigned slot) {
  // Disconnect, destroy and query carry no data: calling the getter is the whole fill, and nothing
  // is set on its result.
  return Command([](LGCP::Command& c) { c.get_disconnect(); }, seq, slot);
}
inline LGCP::Message DestroySlot(int seq, unsigned slot) {
  return Command([](LGCP::Command& c) { c.get_destroy(); }, seq, slot);
}
inline LGCP::Message Query(int seq) {
  // Query names no slot, only seq.
  return Command([](LGCP::Command& c) { c.get_query(); }, seq);
}

inline LGCP::Message CreateHdlc(int seq, unsigned slot, int trunk, int address) {
  return Command(
      [&](LGCP::Command& c) {
        LGCP::HdlcParams& p = c.get_create().get_hdlcParams();
        p.get_trunk() = trunk;
        // log is always 0 here; trunk and address come from the caller.
        p.get_log() = 0;
        p.get_address() = address;
      },
      seq, slot);
}
// A PSTN slot's ISDN link on a trunk's D-channel (a BRI line's with bri).
inline LGCP::Message CreateIsdn(int seq, unsigned slot, int trunk, bool bri = false, bool network = false,
                                int log = 0) {
  return Command(
      [&](LGCP::Command& c) {
        LGCP::IsdnParams& p = c.get_create().get_pstn().get_isdn();
        // pri unless bri is set. The network or user side is chosen by calling its getter alone.
        p.get_type() = bri ? LGCP::IsdnType::bri : LGCP::IsdnType::pri;
        p.get_trunk() = trunk;
        p.get_log() = log;
        if (network)
          p.get_side().get_network();
        else
          p.get_side().get_user();
      },
      seq, slot);
}
// A PSTN slot's SS7 link (SLC 3, DPC 100, OPC 200).
inline LGCP::Message CreateSs7(int seq, unsigned slot, int trunk, bool emergency = false) {
  return Command(
      [&](LGCP::Command& c) {
        LGCP::SS7Params& p = c.get_create().get_pstn().get_ss7();
        p.get_trunk() = trunk;
        p.get_slc() = 3;
        p.get_dpc() = 100;
        p.get_opc() = 200;
        p.get_emergency() = emergency;
      },
      seq, slot);
}
inline LGCP::Message UserData(int seq, unsigned slot, const Bytes& bytes) {
  // The caller's bytes become the command's userData.
  return Command([&](LGCP::Command& c) { c.get_userData() = bytes; }, seq, slot);
}

}  // namespace e2e
