#include "daemon/slot_factories.h"

#include "hardware/echo/echo_slot.h"
#include "hardware/ext/ext_slot.h"
#include "hardware/mixer/mixer_factory.h"
#include "hardware/rtp/rtp_slot.h"
#include "radio/slots/rtp_radio_factories.h"
#include "signalling/hdlc/hdlc_slot.h"
#include "signalling/isdn/isdn_factory.h"
#include "signalling/mcc/mcc_slot.h"
#include "signalling/pstn/pstn_slot.h"
#include "signalling/voice/voice_factory.h"
#include "slots/map_slot.h"
#include "slots/modem/modem_factory.h"
#include "slots/t38/t38_soft.h"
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
  ExtFactory::instance();
  MccFactory::instance();
  EchoFactory::instance();
  HdlcSlotFactory::instance();
  VoiceFactory::instance();
  T38SoftFactory::instance();
  IsdnFactory::instance();
  // Asked before RtpFactory: the rtp creates that carry a radio part are theirs.
  RtpORVAFactory::instance();
  RtpED137Factory::instance();
}
