#pragma once
// A player of files of the gateway: each name under "/usr/local/voice/" in
// turn, as raw channel bytes; names that cannot be played are skipped (said
// once per name, then counted). The list plays `repeat` times in all, for
// ever when that is 0; then abort 0. A round due that finds nothing left to
// play also aborts with 0, but keeps the output and its routes.

#include <ostream>
#include <string>
#include <vector>

#include "core/loop/async_copy.h"
#include "core/loop/dpc.h"
#include "signalling/voice/voice_slot.h"

class PlaySlotFile : public PlaySlotGeneric {
 public:
  static constexpr size_t kBlockBytes = 8192;

  PlaySlotFile(Fd device, std::vector<std::string> names, int repeat);

  bool IOnOutputStream() override;
  void IDescribe(std::ostream& out) override;

  // Inspection.
  int rounds() const { return rounds_; }

 private:
  bool restart();
  bool next_phrase();
  void OnCopy(ASync::Copy::Status::Type status);
  void Release();
  void delayed_abort();
  // Counts a skip of the current name; true for its first, which is logged.
  bool FirstSkip();

  std::vector<std::string> names_;
  std::vector<unsigned> skips_;  // by name
  size_t position_ = 0;
  int repeat_;
  int rounds_ = 0;  // rounds of the list played to the end
  bool started_ = false;
  Fd file_;
  ASync::Copy copy_;
  Dpc abort_;
};
