/*
 * Map slots come from the map alternative of a create. Each named shared channel is turned into a
 * bus channel and claimed in the factory table at channel minus kSharedFirst, and a newer claimant
 * destroys the older holder. After create the slot opens the streams it has. Before destroy it
 * clears its table entries and disables its receive channel on the switch.
 */
#include "slots/map_slot.h"

#include <iostream>

#include "slots/hw_mux.h"
#include "slots/slots.h"

void MapSlot::IAfterCreate() {
  // -1 marks a direction the slot lacks.
  if (receive_channel_ != -1) OnChangeInputStream(true);
  if (transmit_channel_ != -1) OnChangeOutputStream(true);
}

bool MapSlot::IBeforeDestroy() {
  MapFactory::instance()->ReleaseMapSlot(this);
  return true;
}

MapFactory* MapFactory::instance() {
  static MapFactory factory;
  return &factory;
}

namespace {

int ChannelOf(const LGCP::SharedChannel& shared) {
  return Tdm::BusChannel(int(shared.get_bus().getValue()), int(shared.get_channel().getValue()));
}

}  // namespace

Slot* MapFactory::INewSlot(const LGCP::CreateParams& params) {
  if (!params.is_map()) return nullptr;
  const LGCP::MapParams& map = params.get_map();
  const int transmit = map.has_transmitter() ? ChannelOf(map.get_transmitter()) : -1;
  const int receive = map.has_receiver() ? ChannelOf(map.get_receiver()) : -1;
  auto* slot = new MapSlot(transmit, receive);
  // The receive channel is claimed first. If both directions name the same channel, the second
  // claim finds the slot's own entry and keeps it.
  if (receive != -1) Claim(receive, slot);
  if (transmit != -1) Claim(transmit, slot);
  return slot;
}

void MapFactory::Claim(int channel, MapSlot* slot) {
  MapSlot*& entry = table_[size_t(channel - Tdm::kSharedFirst)];
  if (entry && entry != slot) {
    std::cerr << "map-slot: two slots require the same ipc-slot, remove old." << std::endl
              << "new slot " << *slot << " <-> old slot " << *entry << std::endl;
    // The release clears the entry.
    Slots::instance()->Destroy(entry);
  }
  // The old holder's release has already cleared this entry, and now the new slot takes it.
  entry = slot;
}

void MapFactory::ReleaseMapSlot(MapSlot* slot) {
  if (const int receive = slot->IGetReceiveChannel(); receive != -1) {
    const int index = receive - Tdm::kSharedFirst;
    std::clog << "map: disable map channel " << index << std::endl;
    // The receive channel is disabled so that it carries nothing after the slot goes.
    HwMux::instance()->Disable(receive);
    if (table_[size_t(index)] != slot)
      std::cerr << "map-slot: internal error! MapFactory::ReleaseMapSlot() code 1" << std::endl;
    else
      table_[size_t(index)] = nullptr;
  }
  if (const int transmit = slot->IGetTransmitChannel(); transmit != -1) {
    const int index = transmit - Tdm::kSharedFirst;
    // When transmit and receive share a channel, the receive branch has already cleared the entry,
    // so it is not reported.
    if (table_[size_t(index)] == slot)
      table_[size_t(index)] = nullptr;
    else if (transmit != slot->IGetReceiveChannel())
      std::cerr << "map-slot: internal error! MapFactory::ReleaseMapSlot() code 2" << std::endl;
  }
}
