#pragma once
// QSIG to a private exchange (ATS) carried through the DSP: the D-channel
// slot on the DSP data device, and the slots of its B channels. A B-channel
// slot knows its signalling slot by number only: destroying the signalling
// slot first closes the device, and the driver lets the B channels go; a
// later link on the same number is not the B channel's (its channel numbers
// may well be the same).

#include "signalling/isdn/isdn_slot.h"

class IsdnFactory;

class AtsQsigSlot : public IsdnSlot {
 public:
  AtsQsigSlot(Fd device, int channel, ISDN::LAPD* link)
      : IsdnSlot(std::move(device), channel, link, "AtsQsigSlot::OnEvent"), serial_(++made_) {}

  const char* GetName() const override { return "ATS-QSIG"; }
  // Closes the DSP data descriptor at once.
  bool IBeforeDestroy() override;

  // A B channel of this link, index 0..2; null (logged) when the driver refuses.
  Slot* NewBChannel(int index);
  // Tells this link from a later one on the same slot number.
  unsigned serial() const { return serial_; }

 private:
  static inline unsigned made_ = 0;
  unsigned serial_;
};

class AtsQsigBSlot : public Slot {
 public:
  AtsQsigBSlot(IsdnFactory& factory, int signalling_slot, unsigned signalling_serial, int index, int channel)
      : factory_(factory), signalling_slot_(signalling_slot), signalling_serial_(signalling_serial), index_(index),
        channel_(channel) {}

  int IGetTransmitChannel() override { return channel_; }
  int IGetReceiveChannel() override { return channel_; }
  bool IOnOutputStream() override { return true; }
  bool IOnInputStream() override { return true; }
  // Gives the B channel back to the driver, if its signalling slot is still there.
  bool IBeforeDestroy() override;
  const char* GetName() const override { return "ATS-QSIG-B"; }

  int signalling_slot() const { return signalling_slot_; }
  int index() const { return index_; }

 private:
  IsdnFactory& factory_;
  int signalling_slot_;
  unsigned signalling_serial_;
  int index_;
  int channel_;
};
