#pragma once
// Makes the voice slots (create alternative `voice`): a recorder to a TCP
// peer, or a player from a TCP peer or from files of the gateway, each on a
// transparent MCC channel of its own. Device and allocation failures make
// the create fail.

#include <algorithm>
#include <ostream>
#include <vector>

#include "slots/slot_factory.h"

class VoiceFactory : public SlotFactory {
 public:
  static VoiceFactory* instance();

  const char* GetName() const override { return "Voice/mcc"; }
  Slot* INewSlot(const LGCP::CreateParams& params) override;
  void Query(LGCP::Resources&) override {}
  void SelfSignal(const LGCP::Signal& signal) override { SignalTrunkStatusToSlots(signal); }

  void PutHeader(std::ostream& out) const { out << "voice/mcc" << "[" << 0 << "]: "; }

  void RemovePlayer(Slot* slot) { std::erase(players_, slot); }
  void RemoveRecorder(Slot* slot) { std::erase(recorders_, slot); }
  const std::vector<Slot*>& players() const { return players_; }
  const std::vector<Slot*>& recorders() const { return recorders_; }

 private:
  VoiceFactory() = default;
  Slot* NewRecorder(const TERM::HostAddress& peer);
  Slot* NewPlayer(const LGCP::PlayerParams& params);

  std::vector<Slot*> recorders_;
  std::vector<Slot*> players_;
};
