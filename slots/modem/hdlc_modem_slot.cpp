/*
 * Runs a digital modem slot on one "hdlc" interface. initialise reads the interface's switch
 * channel, puts the interface into PPP mode and starts pppd on it. release_interface kills pppd,
 * takes the interface down, puts it back into plain HDLC and hands it back to the factory.
 */
#include <iostream>

#include "slots/modem/hdlc_iface.h"
#include "slots/modem/modem_factory.h"
#include "slots/modem/modem_slot.h"

HdlcModemSlot::HdlcModemSlot(ModemFactory& owner, const TERM::ModemParams& params, std::string interface)
    : ModemSlot(owner, params), interface_(std::move(interface)) {}

HdlcModemSlot::~HdlcModemSlot() {
  if (bound_) release_interface();
}

void HdlcModemSlot::initialise() {
  // A running child means the slot was already started, so nothing is repeated.
  if (child_pid() > 0) return;
  channel_ = HdlcIface::SlotMap(interface_);
  // A negative channel ends initialisation before the protocol changes or pppd starts.
  if (channel_ < 0) {
    Log(std::cerr) << "SIOCWANDEV/IF_GET_IFACE fail!" << std::endl;
    return;
  }
  if (!HdlcIface::SetProtocol(interface_, true)) {
    Log(std::cerr) << "SIOCWANDEV/IF_PROTO_PPP fail!" << std::endl;
    return;
  }
  pppd_exec("/usr/local/etc/ppp/ioptions", interface_);
}

void HdlcModemSlot::release_interface() {
  // bound_ is cleared first, so a later unbind or the destructor does not release twice.
  bound_ = false;
  pppd_kill();
  const char* failed = nullptr;
  // Each step runs even if an earlier one failed. Failures are only logged, and the interface
  // always goes back to the factory.
  if (!HdlcIface::TakeDown(interface_, &failed)) Log(std::cerr) << failed << std::endl;
  if (!HdlcIface::SetProtocol(interface_, false)) Log(std::cerr) << "SIOCWANDEV/IF_PROTO_HDLC fail!" << std::endl;
  owner_.ReleaseInterface(this, interface_);
}

void HdlcModemSlot::unbind() {
  if (bound_) release_interface();
}
