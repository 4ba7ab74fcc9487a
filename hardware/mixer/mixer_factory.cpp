/*
 * Keeps the process-wide list of mixer units and rebuilds it from the driver's MIX_INFO answers on
 * each resources query. Slots are made only on units that are present. A unit missing from a
 * refresh leaves the list and is told to Clear, and its remaining slots keep it alive. findMixer
 * skips gone units, so none of them gets new slots. Each unit reports the smallest channel and
 * input counts found over all units.
 */
#include "hardware/mixer/mixer_factory.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iostream>

#include "core/diagnostics/ext.h"
#include "hardware/mixer/mixer.h"
#include "hardware/mixer/mixer_slots.h"
#include "platform/device_io.h"
#include "slots/device_names.h"

namespace Mixer {

// One factory per process, made on the first call.
MixerFactory* MixerFactory::instance() {
  static MixerFactory factory;
  return &factory;
}

MixerFactory::~MixerFactory() {
  // A unit with slots goes with its last slot.
  for (Mixer* unit : units_) {
    unit->SetGone(true);
    if (unit->slots().empty()) delete unit;
  }
}

Mixer* MixerFactory::findMixer(int unit) const {
  for (Mixer* m : units_)
    if (m->unit() == unit && !m->gone()) return m;
  return nullptr;
}

void MixerFactory::RefreshResources() {
  // Every known unit starts as gone, and only the ones the driver answers for below are marked
  // present again.
  for (Mixer* unit : units_) unit->SetGone(true);
  tdmChannels_ = mixerInputs_ = -1;
  UnitInfo info;
  // Units found by this pass count against the limit, gone ones do not. At
  // most as many questions as units are kept: a driver that names the same
  // unit over and over cannot hold the loop.
  size_t found = 0;
  for (size_t asked = 0; found < kMaxUnits && asked < kMaxUnits; ++asked) {
    // Each question carries the previous answer, so the first asks with unit -1 and each later one
    // asks with the unit just reported.
    auto arg = Pack(info);
    if (mixer_ctl(MIX_INFO, arg.data()) < 0) break;
    info = UnpackInfo(arg);
    tdmChannels_ = tdmChannels_ < 0 ? info.tdm_channels : std::min(tdmChannels_, int(info.tdm_channels));
    mixerInputs_ = mixerInputs_ < 0 ? info.mixer_inputs : std::min(mixerInputs_, int(info.mixer_inputs));
    auto known = std::find_if(units_.begin(), units_.end(), [&](Mixer* m) { return m->unit() == info.unit; });
    if (known != units_.end()) {
      // A unit already marked present in this pass was named twice and is not counted again.
      if ((*known)->gone()) ++found;
      (*known)->SetGone(false);
      continue;
    }
    ++found;
    auto* unit = new Mixer(*this, info.unit);
    units_.push_back(unit);
    unit->Reset();
  }
  std::vector<Mixer*> vanished;
  for (Mixer* unit : units_)
    if (unit->gone()) vanished.push_back(unit);
  // Vanished units leave the list before Clear runs, since Clear may delete a unit that has no
  // slots.
  std::erase_if(units_, [](Mixer* m) { return m->gone(); });
  for (Mixer* unit : vanished) unit->Clear();
  QueryDriverVersion();
}

void MixerFactory::QueryDriverVersion() {
  const int fd = platform::devices().open(GetVoiceDevName(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::cerr << "device \"" << GetVoiceDevName() << "\" open fail: " << std::strerror(errno) << std::endl;
    return;
  }
  Driver::Record<20> words{};
  versionRead_ = platform::devices().ioctl(fd, VOICE_VERSION, reinterpret_cast<uintptr_t>(words.data())) >= 0;
  if (versionRead_)
    version_ = {Driver::get32s<0>(words), Driver::get32s<4>(words), Driver::get32s<8>(words),
                Driver::get32s<12>(words), Driver::get32s<16>(words)};
  platform::devices().close(fd);
}

void MixerFactory::Query(LGCP::Resources& resources) {
  RefreshResources();
  for (Mixer* unit : units_) {
    LGCP::MixerResources_subtype entry;
    entry.set_unit(ASN1::INTEGER(unit->unit()));
    // Counts still at -1, because no unit answered, are reported as 0.
    entry.set_tdm_inputs(ASN1::INTEGER(std::max(tdmChannels_, 0)));
    entry.set_tdm_outputs(ASN1::INTEGER(std::max(tdmChannels_, 0)));
    entry.set_mixer_inputs(ASN1::INTEGER(std::max(mixerInputs_, 0)));
    entry.set_dpu_per_mixer(ASN1::INTEGER(770));
    entry.set_dpu_per_ec(ASN1::INTEGER(17));
    entry.set_dpu_per_lms(ASN1::INTEGER(24));
    resources.get_mixer().push_back(entry);
  }
}

Slot* MixerFactory::INewSlot(const LGCP::CreateParams& params) {
  int unit = 0;
  if (params.is_mixerOut())
    unit = params.get_mixerOut().get_unit().getValue();
  else if (params.is_mixerIn())
    unit = params.get_mixerIn().get_unit().getValue();
  else
    return nullptr;
  // Gone units are not found, so a vanished unit gets no new slot.
  Mixer* mixer = findMixer(unit);
  if (!mixer) {
    std::clog << ext::header(this) << "no unit " << unit << std::endl;
    return nullptr;
  }
  if (params.is_mixerOut()) return mixer->New(params.get_mixerOut());
  return mixer->New(params.get_mixerIn());
}

}  // namespace Mixer
