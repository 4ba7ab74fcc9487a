/*
 * Drives one mixer unit through mixer_ctl requests. TDM endpoints are translated to timeslots, and
 * sums are set as gain routes from source endpoints to a destination and cleared again. The two
 * New overloads build and register TdmInput and TdmOutput slots, and the Release overloads undo
 * their routing and unregister them. The mixer deletes itself once it is marked gone and its last
 * slot has unregistered.
 */
#include "hardware/mixer/mixer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>

#include "core/diagnostics/ext.h"
#include "hardware/mixer/mixer_factory.h"
#include "hardware/mixer/mixer_slots.h"

namespace Mixer {

namespace {

const char* ErrorText() { return std::strerror(errno); }

}  // namespace

int Mixer::EndpointOf(const LGCP::MixerChannel& channel) const {
  if (!channel.is_tdm()) return -1;
  const int n = channel.get_tdm().getValue();
  // Only a TDM channel within 0..tdmChannels()-1 yields an endpoint; anything else gives -1.
  return n >= 0 && n < factory_.tdmChannels() ? n : -1;
}

bool Mixer::Add(const mix_slot& destination, const mix_slot& source, int32_t gain) {
  auto arg = PackRoute(destination, source, gain);
  if (mixer_ctl(MIX_RX_ADD, arg.data()) >= 0) return true;
  std::cerr << ext::header(this) << "MIX_RX_ADD" << " fail : " << ErrorText() << std::endl;
  return false;
}

int Mixer::channel2timeslot(int n) {
  auto arg = Pack(Endpoint(n));
  // A non-negative result is the timeslot the unit gives the endpoint; a negative one is a failed
  // request.
  const int channel = mixer_ctl(MIX_TDM, arg.data());
  if (channel >= 0) return channel;
  std::cerr << ext::header(this) << "MIX_TDM" << " dev_no=" << unit_ << " type=" << kTdmType << " number=" << n
            << " fail : " << ErrorText() << std::endl;
  return -1;
}

bool Mixer::Channel2Slot(const LGCP::MixerChannel& channel, mix_slot& slot) const {
  if (!channel.is_tdm()) return false;
  // The TDM number is passed on as given; only EndpointOf compares it with the factory's count.
  slot = Endpoint(channel.get_tdm().getValue());
  return true;
}

TdmInput* Mixer::New(const LGCP::MixerInParams& params) {
  const int n = EndpointOf(params.get_channel());
  if (n < 0) {
    std::clog << ext::header(this) << "no tdm input " << params.get_channel() << " (inputs 0.."
              << factory_.tdmChannels() - 1 << ")" << std::endl;
    return nullptr;
  }
  const int channel = channel2timeslot(n);
  if (channel < 0) return nullptr;
  auto* input = new TdmInput(*this, n, channel);
  if (params.has_summator()) {
    int summator = -1;
    if (params.get_summator().is_tdm())
      summator = params.get_summator().get_tdm().getValue();
    else
      std::cerr << ext::header(this) << "wrong summator coding !" << std::endl;
    input->SetSummator(summator);
    // With a summator, the input is routed into it at full gain.
    Add(Endpoint(summator), Endpoint(n), kFullGain);
  }
  if (params.has_ecm()) {
    const LGCP::EchoCancelMode& ecm = params.get_ecm();
    // Either echo cancel or echo suppress turns echo cancelling on.
    input->echoCancel(bool(ecm.get_ec()) || bool(ecm.get_es()));
  }
  Register(input);
  return input;
}

TdmOutput* Mixer::New(const LGCP::MixerOutParams& params) {
  // The channel is checked before the unit is touched, and a sum that could
  // only be set in part is cleared again: a refused create leaves the unit
  // as it was.
  const int n = EndpointOf(params.get_channel());
  if (n < 0) {
    std::clog << ext::header(this) << "no tdm output " << params.get_channel() << " (outputs 0.."
              << factory_.tdmChannels() - 1 << ")" << std::endl;
    return nullptr;
  }
  const int channel = channel2timeslot(n);
  if (channel < 0) return nullptr;
  if (!SetTX(params)) {
    auto arg = Pack(Endpoint(n));
    (void)mixer_ctl(MIX_RX_CLEAR, arg.data());
    return nullptr;
  }
  auto* output = new TdmOutput(*this, n, channel);
  Register(output);
  return output;
}

bool Mixer::ClearTX(const LGCP::MixerChannel& channel) {
  mix_slot slot;
  if (!Channel2Slot(channel, slot)) {
    std::clog << ext::header(this) << "ClearTX error: translation fail" << std::endl;
    return false;
  }
  auto arg = Pack(slot);
  if (mixer_ctl(MIX_RX_CLEAR, arg.data()) >= 0) return true;
  std::cerr << ext::header(this) << "MIX_RX_CLEAR" << " dev_no=" << slot.dev_no << " type=" << slot.type
            << " number=" << slot.number << " fail : " << ErrorText() << std::endl;
  return false;
}

bool Mixer::SetTX(const LGCP::MixerOutParams& params) {
  if (!ClearTX(params.get_channel())) return false;
  mix_slot output;
  // With no inputs, the output is routed from itself at full gain.
  if (params.get_inputs().empty()) {
    if (!Channel2Slot(params.get_channel(), output)) {
      std::cerr << ext::header(this) << "SetTX error: mixer translation fail" << std::endl;
      return false;
    }
    return Add(output, output, kFullGain);
  }
  for (const LGCP::MixerInput& input : params.get_inputs()) {
    if (!Channel2Slot(params.get_channel(), output)) {
      std::cerr << ext::header(this) << "SetTX error: translation fail [1]" << std::endl;
      return false;
    }
    mix_slot source;
    if (!Channel2Slot(input.get_channel(), source)) {
      std::cerr << ext::header(this) << "SetTX error: translation fail [2]" << std::endl;
      return false;
    }
    // Routes are added in the order of the inputs. The first failure stops the loop and leaves the
    // earlier routes in place for the caller to clear.
    if (!Add(output, source, int32_t(input.get_gain().getValue()))) return false;
  }
  return true;
}

void Mixer::Release(TdmInput& input) {
  input.StopDialling();
  if (input.summator() >= 0) {
    // Removal names the same destination and source as the route New added; the gain field is sent
    // as 0.
    auto arg = PackRoute(Endpoint(input.summator()), Endpoint(input.endpoint()), 0);
    if (mixer_ctl(MIX_RX_REMOVE, arg.data()) < 0)
      std::cerr << ext::header(this) << "MIX_RX_REMOVE" << " rx.number=" << input.summator()
                << " tx.number=" << input.endpoint() << " fail : " << ErrorText() << std::endl;
  }
  UnRegister(&input);
}

void Mixer::Release(TdmOutput& output) {
  output.StopDialling();
  std::clog << ext::header(this) << "clear tdm output " << output.endpoint() << std::endl;
  auto arg = Pack(Endpoint(output.endpoint()));
  (void)mixer_ctl(MIX_RX_CLEAR, arg.data());
  UnRegister(&output);
}

void Mixer::Reset() {
  std::clog << ext::header(this) << "clear all inputs" << std::endl;
  int failures = 0;
  for (int n = 0; n < factory_.tdmChannels(); ++n) {
    auto arg = Pack(Endpoint(n));
    // Every endpoint is cleared even after a failure; failures are only counted for one log line.
    if (mixer_ctl(MIX_RX_CLEAR, arg.data()) < 0) ++failures;
  }
  if (failures) std::cerr << ext::header(this) << "reset fail: " << failures << " errors." << std::endl;
}

void Mixer::Clear() {
  // The slots are walked on a copy, since OnAbort may lead to UnRegister, which erases from
  // slots_.
  const std::vector<MixerSlot*> told = slots_;
  for (MixerSlot* slot : told) slot->OnAbort(0);
  CheckForDestroy();
}

void Mixer::UnRegister(MixerSlot* slot) {
  std::erase(slots_, slot);
  CheckForDestroy();
}

void Mixer::CheckForDestroy() {
  // After this the object is gone; callers must not touch it once CheckForDestroy returns.
  if (gone_ && slots_.empty()) delete this;
}

}  // namespace Mixer
