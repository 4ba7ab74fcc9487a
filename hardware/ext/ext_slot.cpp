/*
 * An ext slot's output is on from creation, while its input follows activation. The receive
 * channel is parked disconnected on activation and disabled in the hardware mux on deactivation
 * and on destruction.
 */
#include "hardware/ext/ext_slot.h"

#include "slots/hw_mux.h"

void ExtSlot::IAfterCreate() { OnChangeOutputStream(true); }

bool ExtSlot::IActivate(const TERM::TermActivateParams&) {
  OnChangeInputStream(true);
  HwMux::instance()->Disconnect(receive_channel_);  // idle until a source is connected
  return true;
}

bool ExtSlot::IDeactivate() {
  OnChangeInputStream(false);
  HwMux::instance()->Disable(receive_channel_);
  return true;
}

bool ExtSlot::IBeforeDestroy() {
  HwMux::instance()->Disable(receive_channel_);
  return true;
}

ExtFactory* ExtFactory::instance() {
  static ExtFactory factory;
  return &factory;
}

Slot* ExtFactory::INewSlot(const LGCP::CreateParams& params) {
  if (!params.is_ext()) return nullptr;
  const long long transmitter = params.get_ext().get_transmitter().getValue();
  const long long receiver = params.get_ext().get_receiver().getValue();
  // Channels beyond the shared bus would address nothing the switch knows.
  if (transmitter < 0 || transmitter >= kSharedChannels || receiver < 0 || receiver >= kSharedChannels) return nullptr;
  // Both channels are offset into the shared bus: transmitter 5 and receiver 7 become channels
  // 8197 and 8199.
  return new ExtSlot(kSharedBase + int(transmitter), kSharedBase + int(receiver));
}
