#pragma once
// The controller's slot commands, built as the controller would send them.

#include <optional>

#include "tests/e2e/controller.h"

namespace e2e {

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

struct Bus {
  unsigned bus, channel;
};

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
  return Command([&](LGCP::Command& c) { c.get_connect() = target; }, seq, slot);
}
inline LGCP::Message DisconnectSlot(int seq, unsigned slot) {
  return Command([](LGCP::Command& c) { c.get_disconnect(); }, seq, slot);
}
inline LGCP::Message DestroySlot(int seq, unsigned slot) {
  return Command([](LGCP::Command& c) { c.get_destroy(); }, seq, slot);
}
inline LGCP::Message Query(int seq) {
  return Command([](LGCP::Command& c) { c.get_query(); }, seq);
}

}  // namespace e2e
