#pragma once
// Makes the ISDN slots the controller creates directly: `isdn` (a D-channel
// on an MCC channel of its own), `ats-qsig` (the same on the DSP data
// device) and `ats-qsig-b` (a B channel of an `ats-qsig` slot). Device and
// allocation failures make the create fail.

#include <ostream>

#include "slots/slot_factory.h"

class IsdnFactory : public SlotFactory {
 public:
  static IsdnFactory* instance();

  const char* GetName() const override { return "ISDN"; }
  Slot* INewSlot(const LGCP::CreateParams& params) override;
  void Query(LGCP::Resources&) override {}
  void SelfSignal(const LGCP::Signal& signal) override { SignalTrunkStatusToSlots(signal); }

  // The factory's slot with that number, or null.
  Slot* FindSlot(int number) const;
  void PutHeader(std::ostream& out) const { out << "mcc/isdn: "; }

 private:
  IsdnFactory() = default;
  Slot* NewIsdnSlot(const LGCP::IsdnParams& params);
  Slot* NewAtsQsigSlot(const LGCP::AtsQsigParams& params);
  Slot* NewAtsQsigBSlot(const LGCP::AtsQsigBParams& params);
};
