/*
 * A player learns its TDM channel from the driver when it is built, and it leaves the factory's
 * player list before it is destroyed.
 */
#include "signalling/voice/voice_slot.h"

#include "platform/device_io.h"
#include "signalling/voice/mcc_voice_channel.h"
#include "signalling/voice/voice_factory.h"

PlaySlotGeneric::PlaySlotGeneric(Fd device) : VoiceSlot(std::move(device), -1) {
  // This reads device_ because the parameter has already been moved from.
  channel_ = MccVoiceChannel::Timeslot(device_);
}

bool PlaySlotGeneric::IBeforeDestroy() {
  VoiceFactory::instance()->RemovePlayer(this);
  return true;
}

void VoiceSlot::IDescribe(std::ostream& out) {
  out << "mcc channel: " << channel_ << ", device " << (device_.valid() ? "open" : "closed") << '\n';
}
