/*
 * Builds the ISDN factory's slots. INewSlot picks a builder by the kind of the create parameters
 * and returns null for any other kind. The two D-channel builders open their device non-blocking,
 * get its TDM channel from the driver, and only then hand the device and a new LAPD link to the
 * slot; a failure is logged, whatever was made is released and null is returned. A B-channel slot
 * opens no device: it asks its signalling slot's device for a channel.
 */
#include "signalling/isdn/isdn_factory.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "platform/byte_order.h"
#include "platform/device_io.h"
#include "signalling/isdn/ats_qsig_slot.h"
#include "signalling/isdn/dsp_data_channel.h"
#include "signalling/isdn/isdn_slot.h"
#include "slots/device_names.h"

namespace {

constexpr uint32_t kMccAllocate = 0x40144D00;  // five 32-bit words
constexpr uint32_t kMccTimeslot = 0x20004D02;  // no argument; the channel's TDM channel

ISDN::Side::type SideOf(const LGCP::IsdnSide& side) { return side.is_network() ? ISDN::Side::network : ISDN::Side::user; }

// Negative log levels are clamped to 0, so -3 gives 0.
unsigned LogLevel(long long log) { return unsigned(log < 0 ? 0 : log); }

}  // namespace

IsdnFactory* IsdnFactory::instance() {
  static IsdnFactory factory;
  return &factory;
}

Slot* IsdnFactory::INewSlot(const LGCP::CreateParams& params) {
  if (params.is_isdn()) return NewIsdnSlot(params.get_isdn());
  if (params.is_ats_qsig()) return NewAtsQsigSlot(params.get_ats_qsig());
  if (params.is_ats_qsig_b()) return NewAtsQsigBSlot(params.get_ats_qsig_b());
  return nullptr;
}

// A linear search over this factory's slots; the first slot with the number wins.
Slot* IsdnFactory::FindSlot(int number) const {
  for (Slot* slot : slots())
    if (slot->number() == number) return slot;
  return nullptr;
}

Slot* IsdnFactory::NewIsdnSlot(const LGCP::IsdnParams& params) {
  Fd device(platform::devices().open(kMccCtlDevName, O_RDWR | O_NONBLOCK | O_CLOEXEC));
  if (!device.valid()) {
    PutHeader(std::cerr);
    std::cerr << "fail to open MCC device: " << std::strerror(errno) << std::endl;
    return nullptr;
  }
  // The same flag sets the first allocation word below: 1 for BRI, 0 otherwise.
  const bool bri = params.get_type().asInt() == LGCP::IsdnType::bri;
  auto* link = new ISDN::LAPD(SideOf(params.get_side()), LogLevel(params.get_log().getValue()));
  if (bri) link->change_to_bri();
  link->set_id(uint32_t(params.get_trunk().getValue()));

  uint8_t words[20];
  const int32_t values[5] = {bri ? 1 : 0, 512, 0, 1, 1};
  // The five values reach the driver as big-endian 32-bit words, in this order.
  for (int i = 0; i < 5; ++i) platform::be::put32(words + 4 * i, uint32_t(values[i]));
  if (platform::devices().ioctl(device, kMccAllocate, words) < 0) {
    PutHeader(std::cerr);
    std::cerr << "MCC_ALLOCATE fail: " << std::strerror(errno) << std::endl;
    // No slot owns the link yet, so the factory deletes it itself, then closes the device through
    // the device layer.
    delete link;
    platform::devices().close(device.release());
    return nullptr;
  }
  const int channel = platform::devices().ioctl(device, kMccTimeslot, uintptr_t(0));
  if (channel < 0) {
    // A slot without a TDM channel could never be connected.
    PutHeader(std::cerr);
    std::cerr << "MCC_TIMESLOT fail: " << std::strerror(errno) << std::endl;
    delete link;
    platform::devices().close(device.release());
    return nullptr;
  }
  return new IsdnSlot(std::move(device), channel, link, "IsdnSlot::OnEvent");
}

Slot* IsdnFactory::NewAtsQsigSlot(const LGCP::AtsQsigParams& params) {
  Fd device(platform::devices().open(kDspDataDevName, O_RDWR | O_NONBLOCK | O_CLOEXEC));
  if (!device.valid()) {
    PutHeader(std::cerr);
    std::cerr << "fail to open dsp-data device: " << std::strerror(errno) << std::endl;
    return nullptr;
  }
  const int channel = DspDataChannel::Channel(device);
  if (channel < 0) {
    // Without the D-channel's TDM channel the link could never be connected.
    PutHeader(std::cerr);
    std::cerr << "DSP_DATA_CHANNEL fail: " << std::strerror(errno) << std::endl;
    platform::devices().close(device.release());
    return nullptr;
  }
  auto* link = new ISDN::LAPD(SideOf(params.get_side()), LogLevel(params.get_log().getValue()));
  // An ATS link takes its D-channel's TDM channel as its id, where an MCC link takes the trunk
  // number.
  link->set_id(uint32_t(channel));
  return new AtsQsigSlot(std::move(device), channel, link);
}

Slot* IsdnFactory::NewAtsQsigBSlot(const LGCP::AtsQsigBParams& params) {
  const int number = int(params.get_slot().getValue());
  const int subslot = int(params.get_subslot().getValue());
  // This is null both when no slot has that number and when the slot is not an ATS-QSIG one, for
  // example a plain isdn slot.
  auto* signalling = dynamic_cast<AtsQsigSlot*>(FindSlot(number));
  if (!signalling) {
    std::cerr << "ats-qsig-b: " << "no ats-qsig slot " << number << std::endl;
    return nullptr;
  }
  if (subslot < 1 || subslot > DspDataChannel::kBChannels) {
    std::cerr << "ats-qsig-b: " << "bad B channel " << subslot << " (1.." << DspDataChannel::kBChannels << ")" << std::endl;
    return nullptr;
  }
  // Subslots count from 1 and driver indices from 0, so subslot 3 asks for index 2.
  return signalling->NewBChannel(subslot - 1);
}
