#pragma once
// One conference mixer unit as the driver reports it: it makes the unit's
// input and output slots, programs what each output sums, and keeps the
// slots it made. A unit that vanishes from the driver tells its slots to
// abort and lives on, unfindable, until the last of them is released.

#include <cstdint>
#include <ostream>
#include <vector>

#include "hardware/mixer/mixer_ctl.h"
#include "protocol/lgcp/LGCP.h"

namespace Mixer {

class MixerFactory;
class MixerSlot;
class TdmInput;
class TdmOutput;

class Mixer {
 public:
  Mixer(const MixerFactory& factory, int unit) : factory_(factory), unit_(unit) {}
  Mixer(const Mixer&) = delete;
  Mixer& operator=(const Mixer&) = delete;

  int unit() const { return unit_; }
  bool gone() const { return gone_; }
  void SetGone(bool gone) { gone_ = gone; }
  const std::vector<MixerSlot*>& slots() const { return slots_; }

  // Null when the parameters cannot be honoured; nothing is left made then.
  TdmInput* New(const LGCP::MixerInParams& params);
  TdmOutput* New(const LGCP::MixerOutParams& params);
  void Release(TdmInput& input);
  void Release(TdmOutput& output);

  // A new unit: every output sums nothing.
  void Reset();
  // The unit is gone: its slots abort; it goes once it has none.
  void Clear();

  bool Channel2Slot(const LGCP::MixerChannel& channel, mix_slot& slot) const;
  bool ClearTX(const LGCP::MixerChannel& channel);
  bool SetTX(const LGCP::MixerOutParams& params);
  // The switch channel of endpoint n; -1 when the driver gives none.
  int channel2timeslot(int n);

  void PutHeader(std::ostream& out) const { out << "mixer [" << unit_ << "]: "; }

 private:
  void Register(MixerSlot* slot) { slots_.push_back(slot); }
  void UnRegister(MixerSlot* slot);
  // Deletes this unit when it is gone and has no slot left.
  void CheckForDestroy();
  // The endpoint number of a TDM channel that this unit has, or -1.
  int EndpointOf(const LGCP::MixerChannel& channel) const;
  mix_slot Endpoint(int n) const { return {unit_, kTdmType, n}; }
  bool Add(const mix_slot& destination, const mix_slot& source, int32_t gain);

  const MixerFactory& factory_;
  const int unit_;
  std::vector<MixerSlot*> slots_;
  bool gone_ = false;
};

}  // namespace Mixer
