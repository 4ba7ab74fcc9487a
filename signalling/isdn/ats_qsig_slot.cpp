#include "signalling/isdn/ats_qsig_slot.h"

#include <cerrno>
#include <cstring>
#include <iostream>

#include "signalling/isdn/dsp_data_channel.h"
#include "signalling/isdn/isdn_factory.h"
#include "slots/hw_mux.h"

bool AtsQsigSlot::IBeforeDestroy() {
  Close();
  return true;
}

Slot* AtsQsigSlot::NewBChannel(int index) {
  const int channel = is_open() ? DspDataChannel::AddB(descriptor(), index) : -1;
  if (channel < 0) {
    std::cerr << "ats-qsig: " << "add B channel fail !!!" << std::endl;
    return nullptr;
  }
  return new AtsQsigBSlot(*IsdnFactory::instance(), number(), serial(), index, channel);
}

bool AtsQsigBSlot::IBeforeDestroy() {
  Slot* slot = factory_.FindSlot(signalling_slot_);
  auto* signalling = dynamic_cast<AtsQsigSlot*>(slot);
  if (signalling && signalling->serial() != signalling_serial_) slot = signalling = nullptr;
  if (signalling) {
    // The switch entry goes only with a channel the driver took back: one
    // it did not know may belong to someone else by now.
    if (signalling->is_open() && DspDataChannel::RemoveB(signalling->descriptor(), index_, channel_))
      HwMux::instance()->Disable(channel_);
  } else if (!slot) {
    std::clog << "ats-qsig-b: " << "Can't find signalling slot" << std::endl;
  }
  return true;
}
