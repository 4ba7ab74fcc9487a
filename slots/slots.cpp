#include "slots/slots.h"

#include <time.h>

#include <algorithm>
#include <iostream>

#include "core/diagnostics/ext.h"
#include "slots/connection.h"
#include "slots/hw_mux.h"
#include "slots/slot.h"
#include "slots/slot_factory.h"

Slots* Slots::instance() {
  static Slots slots;
  return &slots;
}

Slots::~Slots() {
  // Only slots that outlived every controller are left here.
  while (!list_.empty()) int_destroy(list_.front());
}

bool Slots::OnCommand(const LGCP::Command& command) {
  return IsSlotPresent() ? SlotCommand(command) : BaseCommand(command);
}

bool Slots::BaseCommand(const LGCP::Command& command) {
  if (!command.is_query()) return false;
  Success();
  UpdateHardwareResources();
  return true;
}

bool Slots::SlotCommand(const LGCP::Command& command) {
  const int number = GetSlot();
  Slot* slot = at(number);
  // Answers the commands a slot kind may or may not support.
  auto run = [&](auto&& operation) {
    if (!slot)
      Error(LGCP::ErrorCause::slotNotExists);
    else if (!operation(*slot))
      Error(LGCP::ErrorCause::unsupported);
    else
      Success();
    return true;
  };
  if (command.is_connect()) {
    CmdConnect(number, int(command.get_connect().getValue()));
    return true;
  }
  if (command.is_disconnect()) {
    CmdDisconnect(number);
    return true;
  }
  if (command.is_create()) {
    CmdCreate(number, command.get_create());
    return true;
  }
  if (command.is_destroy()) {
    CmdDestroy(number);
    return true;
  }
  if (command.is_activate()) return run([&](Slot& s) { return s.IActivate(command.get_activate()); });
  if (command.is_deactivate()) return run([&](Slot& s) { return s.IDeactivate(); });
  if (command.is_userData()) return run([&](Slot& s) { return s.IUserData(command.get_userData()); });
  if (command.is_ioctl()) return run([&](Slot& s) { return s.Ioctl(command.get_ioctl()); });
  return false;
}

void Slots::CmdConnect(int number, int target) {
  if (target >= kSlotCount) return Error(LGCP::ErrorCause::invalidSlot);
  Slot* transmitter = at(number);
  Slot* receiver = at(target);
  if (!transmitter || !receiver) return Error(LGCP::ErrorCause::slotNotExists);
  if (!Connect(*transmitter, *receiver)) return Error(LGCP::ErrorCause::connectFail);
  Success();
}

void Slots::CmdDisconnect(int number) {
  Slot* receiver = at(number);
  if (!receiver) return Error(LGCP::ErrorCause::slotNotExists);
  if (!Disconnect(*receiver)) return Error(LGCP::ErrorCause::disconnectFail);
  Success();
}

void Slots::CmdCreate(int number, const LGCP::CreateParams& params) {
  if (Slot* old = at(number)) {
    if (old->destroying()) return Error(LGCP::ErrorCause::destroyInProgress);
    Destroy(old);
    if (at(number)) return Error(LGCP::ErrorCause::slotIdBusy);
  }
  for (SlotFactory* factory = firstFactory; factory; factory = factory->next()) {
    Slot* slot = factory->NewSlot(params);
    if (!slot) continue;
    slot->number_ = number;
    list_.push_back(slot);
    table_[size_t(number)] = slot;
    Success();
    slot->IAfterCreate();
    return;
  }
  Error(LGCP::ErrorCause::insufficientResources);
}

void Slots::CmdDestroy(int number) {
  Slot* slot = at(number);
  if (!slot) return Error(LGCP::ErrorCause::slotNotExists);
  if (slot->destroying()) return Error(LGCP::ErrorCause::destroyInProgress);
  if (Destroy(slot)) return Success();
  slot->delayed_sequence_ = uint32_t(delayResponse());
}

void Slots::Detach(Slot* slot) {
  Disconnect(*slot);
  slot->DisconnectReceivers("mux internal error: expected slots not exists.");
  if (!slot->receivers().empty()) std::cerr << "mux internal error: unexpected slots exists." << std::endl;
  // The idle byte that disconnecting left on the slot's input goes with the
  // slot: once its last slot has gone the switch is as the board came up.
  if (const int input = slot->IGetReceiveChannel(); input >= 0) HwMux::instance()->ClearConstant(input);
}

bool Slots::Destroy(Slot* slot) {
  slot->IOnLeaving();
  return DetachAndRelease(slot);
}

bool Slots::DetachAndRelease(Slot* slot) {
  Detach(slot);
  slot->destroying_ = true;
  if (!slot->BeforeDestroy()) return false;
  int_destroy(slot);
  return true;
}

void Slots::on_release(Slot* slot) {
  // Answered whatever started the release: a controller told slotIdBusy by a
  // create learns here that the number is free again (its seq is then 0).
  delayedSuccess(slot->number(), int(slot->delayed_sequence()));
  // It may have been connected again while it was going.
  Detach(slot);
  int_destroy(slot);
}

void Slots::int_destroy(Slot* slot) {
  list_.erase(std::remove(list_.begin(), list_.end(), slot), list_.end());
  if (Slot* entry = at(slot->number()); entry == slot) table_[size_t(slot->number())] = nullptr;
  delete slot;
}

void Slots::OnDisconnect() {
  // With nothing torn down there is nothing to settle: a peer that only
  // connects and goes must not be able to stall the whole process.
  const bool torn_down = !list_.empty();
  // All before any slot goes: the first to go take routes down that the
  // goodbyes of later ones still need.
  const std::vector<Slot*> leaving = list_;
  for (Slot* slot : leaving)
    if (!slot->destroying()) slot->IOnLeaving();
  std::vector<Slot*> pending;
  while (!list_.empty()) {
    Slot* slot = list_.front();
    if (slot->destroying() || !DetachAndRelease(slot)) {
      list_.erase(list_.begin());
      pending.push_back(slot);
    }
  }
  if (!torn_down) return;
  // The hardware is given time to settle before the next controller.
  const timespec pause{time_t(loss_pause_ms_ / 1000), long(loss_pause_ms_ % 1000) * 1000000L};
  nanosleep(&pause, nullptr);
  for (Slot* slot : pending) {
    Detach(slot);
    if (slot->factory_) slot->factory_->Remove(slot);
    int_destroy(slot);
  }
}

void Slots::OnSignal(const LGCP::Signal& signal) {
  if (!signal.is_trunkStatus()) return;
  for (SlotFactory* factory = firstFactory; factory; factory = factory->next()) factory->SelfSignal(signal);
}

void Slots::UpdateHardwareResources() {
  LGCP::Resources resources;
  for (auto* field : {&resources.get_rtp_g729(), &resources.get_rtp_g723(), &resources.get_rtp_g722(),
                      &resources.get_rtp_g711(), &resources.get_rtp_g711mcc(), &resources.get_modem(),
                      &resources.get_mcc_data(), &resources.get_mcc_bri(), &resources.get_mcc_trans(),
                      &resources.get_t38_instances(), &resources.get_digital_modems(), &resources.get_lin16()})
    *field = 0;
  resources.get_mux() = true;
  for (SlotFactory* factory = firstFactory; factory; factory = factory->next()) factory->Query(resources);
  LGCP::Signal signal;
  signal.set_query(resources);
  SendSignal(signal);
}

void Slots::SendSlotSignal(const Slot& slot, const LGCP::Signal& signal) { SendSignal(slot.number(), signal); }
