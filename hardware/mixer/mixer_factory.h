#pragma once
// The conference mixer factory: discovers the mixer units on "/dev/mixer"
// with every resources report (so no mixer slot exists before the first
// one), reports them, and makes their input and output slots.

#include <array>
#include <cstdint>
#include <ostream>
#include <vector>

#include "slots/slot_factory.h"

namespace Mixer {

class Mixer;

class MixerFactory : public SlotFactory {
 public:
  static constexpr size_t kMaxUnits = 100;

  static MixerFactory* instance();
  ~MixerFactory() override;

  const char* GetName() const override { return "Mixer"; }
  Slot* INewSlot(const LGCP::CreateParams& params) override;
  void Query(LGCP::Resources& resources) override;

  void RefreshResources();
  void QueryDriverVersion();
  // The first known unit of that number that is not gone; null if none.
  Mixer* findMixer(int unit) const;

  // The smallest counts over all units; -1 before a unit was found.
  int tdmChannels() const { return tdmChannels_; }
  int mixerInputs() const { return mixerInputs_; }
  const std::vector<Mixer*>& units() const { return units_; }
  bool versionRead() const { return versionRead_; }
  const std::array<int32_t, 5>& version() const { return version_; }

  void PutHeader(std::ostream& out) const { out << "mixer: "; }

 private:
  MixerFactory() = default;

  std::vector<Mixer*> units_;
  int tdmChannels_ = -1;
  int mixerInputs_ = -1;
  std::array<int32_t, 5> version_{};
  bool versionRead_ = false;
};

}  // namespace Mixer
