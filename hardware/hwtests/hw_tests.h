#pragma once
// The backplane test of the shared bus, run on the controller's testBpc
// command: a pseudo-random byte pattern (the C library's random() after
// srandom(seed), one draw per channel) is written onto a run of shared-bus
// channels of the TDM switch, read back and compared, or the channels are
// switched off again. The same seed gives the same pattern on every
// gateway, so one gateway can read what another wrote.

#include <cstdint>
#include <ostream>

#include "protocol/ctrl/ctrl_service.h"

class HwTests : public CtrlSrv::Service {
 public:
  static HwTests* instance();

  // Takes testBpc only; runs the test at once and answers it.
  bool OnCommand(const LGCP::Command& command) override;

  void PutHeader(std::ostream& out) const { out << "bus " << bus_ << ": "; }

  uint32_t first_channel() const { return first_; }
  uint32_t end_channel() const { return end_; }

 private:
  HwTests() = default;

  void OnTestBpc(const LGCP::BpcTestParams& params);
  void TestRead();
  void TestWrite();
  void TestDisconnect();
  // Compares the channels with the pattern of the seed; answers the command.
  void Compare(const char* failed, const char* expected, const char* got);

  uint32_t bus_ = 0;
  uint32_t first_ = 0;
  uint32_t end_ = 0;
  int seed_ = 0;
};
