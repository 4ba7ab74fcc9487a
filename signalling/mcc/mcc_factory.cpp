/*
 * Creates MCC channel slots and reports how many MCC channels are free. A create opens the MCC
 * control device and maps the request to a channel kind. It then allocates a channel of that kind
 * on the descriptor and gives a duplicate of that descriptor to a new MccSlot. Query opens the
 * same device read-only and copies the three free counts from the device's info. If either step
 * fails, all three counts stay zero.
 */
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iostream>

#include "platform/device_io.h"
#include "signalling/mcc/mcc_slot.h"
#include "slots/device_names.h"
#include "slots/mcc_requests.h"

namespace {

std::ostream& Prefix(std::ostream& out) { return out << "mcc: "; }

// The channel kind of a create; -1 for a type this daemon does not know.
int32_t KindOf(const LGCP::MccParams& params) {
  // The ss7 mode is checked before the type, so an ss7 request of any type gets kSs7.
  if (int(params.get_mode()) == LGCP::MccMode::ss7) return Mcc::kSs7;
  switch (int(params.get_type())) {
    case LGCP::MccType::data: return Mcc::kData;
    case LGCP::MccType::bri: return Mcc::kBri;
    case LGCP::MccType::transparent: return Mcc::kTransparent;
    default: return -1;
  }
}

}  // namespace

MccFactory* MccFactory::instance() {
  static MccFactory factory;
  return &factory;
}

Slot* MccFactory::INewSlot(const LGCP::CreateParams& params) {
  if (!params.is_mcc()) return nullptr;
  Fd device(platform::devices().open(kMccCtlDevName, O_RDWR | O_NONBLOCK | O_CLOEXEC));
  if (!device.valid()) {
    Prefix(std::cerr) << "fail to open MCC device: " << std::strerror(errno) << std::endl;
    return nullptr;
  }
  const int32_t kind = KindOf(params.get_mcc());
  if (kind < 0) return nullptr;
  Prefix(std::clog) << "MCC_ALLOCATE" << " type=" << kind << std::endl;
  if (Mcc::Allocate(device, {kind, kPacketSize, 0, 1, 1}) < 0) {
    Prefix(std::cerr) << "MCC_ALLOCATE fail: " << std::strerror(errno) << std::endl;
    return nullptr;
  }
  // The slot gets a duplicate of the descriptor that holds the allocated channel.
  return new MccSlot(Fd(device.dup()));
}

void MccFactory::Query(LGCP::Resources& resources) {
  // Zeroed first, so a failed open or info query reports no free channels.
  resources.get_mcc_data() = 0;
  resources.get_mcc_bri() = 0;
  resources.get_mcc_trans() = 0;
  Fd device(platform::devices().open(kMccCtlDevName, O_RDONLY | O_CLOEXEC));
  std::array<int32_t, 3> free{};
  if (!device.valid() || !Mcc::Info(device, free)) return;
  // The info slots are read in the order data, BRI, transparent.
  resources.get_mcc_data() = free[0];
  resources.get_mcc_bri() = free[1];
  resources.get_mcc_trans() = free[2];
}
