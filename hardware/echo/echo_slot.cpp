/*
 * Echo slots carry both streams from creation. The factory builds a slot only for a bus that Scan
 * marked present, and lists only those buses as resources.
 */
#include "hardware/echo/echo_slot.h"

#include <iostream>

void EchoSlot::IAfterCreate() {
  OnChangeOutputStream(true);
  OnChangeInputStream(true);
}

EchoFactory* EchoFactory::instance() {
  static EchoFactory factory;
  return &factory;
}

EchoFactory::EchoFactory() { Scan(); }

void EchoFactory::Scan() {
  present_.fill(false);
  std::clog << "Scanning echo channels ..." << std::endl;
}

Slot* EchoFactory::INewSlot(const LGCP::CreateParams& params) {
  if (!params.is_echo()) return nullptr;
  const LGCP::EchoParams& echo = params.get_echo();
  const auto bus = static_cast<unsigned>(echo.get_bus().getValue());
  const auto channel = static_cast<unsigned>(echo.get_channel().getValue());
  if (bus >= kBuses || !present_[bus]) return nullptr;
  // The slot's channel is the bus's base plus the channel: bus 2, channel 5 gives 2 * 32 + 5 = 69.
  return new EchoSlot(bus * kChannelsPerBus + channel);
}

void EchoFactory::Query(LGCP::Resources& resources) {
  for (unsigned bus = 0; bus < kBuses; ++bus)
    if (present_[bus]) resources.get_echoBus().push_back(ASN1::INTEGER(int(bus)));
}
