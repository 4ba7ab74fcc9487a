/*
 * Builds a full-board session as four phases of commands with consecutive seqs, plus the routes
 * the switch must show while every pair is connected. Only create steps expect announcements after
 * their success answer.
 */
#include "tests/e2e/slot_session.h"

#include "tests/e2e/slot_commands.h"

namespace e2e {

SlotSession::SlotSession(int first_seq) {
  int seq = first_seq;
  for (int i = 0; i < kTrunkSlots; ++i) {
    const int channel = TrunkChannel(i);
    // Slot i is trunk i / 32, timeslot i % 32, with both streams on channel i: slot 37 is trunk 1,
    // timeslot 5, channel 37.
    create.push_back({CreateTrunk(seq++, unsigned(i), unsigned(i / 32), unsigned(i % 32)),
                      {{i, "transmitter", channel}, {i, "receiver", channel}}});
  }
  for (int j = 0; j < kMaps; ++j) {
    const int slot = kMapFirst + j;
    // A map slot announces its receiver before its transmitter.
    create.push_back({CreateMap(seq++, unsigned(slot), Bus{0, unsigned(j)}, Bus{1, unsigned(j)}),
                      {{slot, "receiver", MapReceiveChannel(j)}, {slot, "transmitter", MapTransmitChannel(j)}}});
  }
  for (int i = 0; i < kMaps; ++i) {
    // Trunks 0 to 63 pair with listeners 64 to 127, so each trunk slot takes part once.
    const int map = kMapFirst + i, listener = 64 + i;
    connect.push_back({ConnectTo(seq++, unsigned(i), unsigned(listener)), {}});
    connect.push_back({ConnectTo(seq++, unsigned(map), unsigned(i)), {}});
    connect.push_back({ConnectTo(seq++, unsigned(listener), unsigned(map)), {}});
    routes.push_back({TrunkChannel(listener), TrunkChannel(i)});
    routes.push_back({TrunkChannel(i), MapTransmitChannel(i)});
    routes.push_back({MapReceiveChannel(i), TrunkChannel(listener)});
  }
  for (int i = 0; i < kMaps; ++i) {
    disconnect.push_back({DisconnectSlot(seq++, unsigned(64 + i)), {}});
    disconnect.push_back({DisconnectSlot(seq++, unsigned(i)), {}});
    disconnect.push_back({DisconnectSlot(seq++, unsigned(kMapFirst + i)), {}});
  }
  for (int i = 0; i < kTrunkSlots; ++i) destroy.push_back({DestroySlot(seq++, unsigned(i)), {}});
  for (int j = 0; j < kMaps; ++j) destroy.push_back({DestroySlot(seq++, unsigned(kMapFirst + j)), {}});
}

}  // namespace e2e
