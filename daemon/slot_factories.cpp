#include "daemon/slot_factories.h"

#include "hardware/mixer/mixer_factory.h"
#include "hardware/rtp/rtp_slot.h"
#include "signalling/hdlc/hdlc_slot.h"
#include "signalling/isdn/isdn_factory.h"
#include "signalling/pstn/pstn_slot.h"
#include "signalling/voice/voice_factory.h"
#include "slots/map_slot.h"
#include "slots/modem/modem_factory.h"
#include "slots/trunk_slot.h"

void CreateSlotFactories() {
  // The trunk and line factories are static objects, built before main;
  // naming one here keeps them in the program.
  TrunkFactory::instance(0);
  TrunkBRIFactory::instance(0);
  MapFactory::instance();
  PstnFactory::instance();
  RtpFactory::instance();
  ModemFactory::instance();
  Mixer::MixerFactory::instance();
  // ExtFactory, MccFactory, EchoFactory, VoiceFactory, T38SoftFactory, IsdnFactory,
  // RtpORVAFactory and RtpED137Factory follow, in this order.
  HdlcSlotFactory::instance();
  VoiceFactory::instance();
  IsdnFactory::instance();
}
