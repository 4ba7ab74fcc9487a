#pragma once
// The slot manager: the control service that executes the controller's slot
// commands, owns every live slot by number, and drops them all when the
// controller goes.

#include <array>
#include <cstdint>
#include <ostream>
#include <vector>

#include "protocol/ctrl/ctrl_service.h"

class Slot;

class Slots : public CtrlSrv::Service {
 public:
  static constexpr int kSlotCount = 1024;

  static Slots* instance();

  Slots() = default;
  ~Slots() override;

  void OnConnect() override {}
  void OnDisconnect() override;
  bool OnCommand(const LGCP::Command& command) override;
  void OnSignal(const LGCP::Signal& signal) override;

  // Sends the resources report as the query signal.
  void UpdateHardwareResources();
  // Drops the slot's connections and releases it; false when its release
  // was postponed (the slot then lives on until it calls on_release).
  bool Destroy(Slot* slot);
  // A postponed release: answers the destroy and deletes the slot.
  void on_release(Slot* slot);
  // Takes the slot off the list and the table and deletes it; its
  // connections must be gone already.
  void int_destroy(Slot* slot);

  void SendSlotSignal(const Slot& slot, const LGCP::Signal& signal);

  Slot* at(int number) const {
    return number >= 0 && number < kSlotCount ? table_[size_t(number)] : nullptr;
  }
  const std::vector<Slot*>& live() const { return list_; }

  // How long a controller loss makes the process wait, in milliseconds.
  void set_loss_pause_ms(unsigned ms) { loss_pause_ms_ = ms; }

  void PutHeader(std::ostream& out) const { out << "slots: "; }

 private:
  bool BaseCommand(const LGCP::Command& command);
  bool SlotCommand(const LGCP::Command& command);
  void CmdConnect(int number, int target);
  void CmdDisconnect(int number);
  void CmdCreate(int number, const LGCP::CreateParams& params);
  void CmdDestroy(int number);
  // Drops the slot's input and every receiver of its output, so that no
  // other slot points at it.
  void Detach(Slot* slot);
  // Destroy after the slot heard it is leaving.
  bool DetachAndRelease(Slot* slot);

  std::array<Slot*, kSlotCount> table_{};
  std::vector<Slot*> list_;
  unsigned loss_pause_ms_ = 1000;
};
