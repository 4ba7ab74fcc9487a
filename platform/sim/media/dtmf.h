#pragma once
// "/dev/dtmf": the tone detectors and generators of the DSP channels. Per
// channel (timeslot) the detector's configuration, whether it is enabled and
// with which id, DTMF rejection, the echo canceller, the IVA detector and
// the generator's current output; a journal of every tone the generator was
// set to, stamped with the daemon's clock. A detector event injected on the
// board is one 16-byte record for the daemon to read: code, timeslot,
// timestamp, id; `digit` and `code` are short forms of `event`.
//
// Each kind of request can be refused on demand (EIO).

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/sim/board/device_model.h"
#include "platform/sim/board/fault_switches.h"

namespace platform::sim {

class DtmfModel final : public DeviceModel {
 public:
  enum class Request { configure, enable, disable, dial, lms, reject, iva, iva_configure, selcal, count_ };

  struct Channel {
    uint32_t twist = 0, ratio = 0, noise = 0, silence = 0;
    bool detector = false;
    uint32_t id = 0;
    bool lms = false;
    bool rejection = false;
    bool iva = false;
    int32_t iva_level = 0;
    std::array<uint16_t, 4> output{};  // f1, f2, a1, a2
    std::string selcal;
  };
  struct Dialled {
    uint64_t at_ms = 0;
    int32_t timeslot = 0;
    std::array<uint16_t, 4> tone{};
  };

  DtmfModel();
  std::string_view path() const override { return "/dev/dtmf"; }
  std::string_view name() const override { return "dtmf"; }
  int open(OpenFile&) override;
  void release(OpenFile&) override;
  int ioctl(OpenFile&, uint32_t request, uintptr_t arg) override;
  std::string command(const Args& args) override;
  std::vector<std::string> help() const override;

  const std::map<int32_t, Channel>& channels() const { return channels_; }
  const std::vector<Dialled>& journal() const { return journal_; }
  void reset();

 private:
  int handle(Request kind, uint32_t request, uintptr_t arg);
  std::string inject(const Args& args);

  std::map<int32_t, Channel> channels_;
  std::vector<Dialled> journal_;
  std::vector<const OpenFile*> readers_;
  FaultSwitches faults_;
};

}  // namespace platform::sim
