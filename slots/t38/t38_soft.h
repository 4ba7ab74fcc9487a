#pragma once
// T.38 fax relay slots: each runs the relay program as a child on a
// transparent MCC channel of its own (the child's standard input) and
// reports the child's end to the controller with `abort`.

#include <string>
#include <string_view>
#include <vector>

#include "core/loop/child_wait.h"
#include "slots/slot.h"
#include "slots/slot_factory.h"

class T38SoftSlot : public Slot {
 public:
  T38SoftSlot(int pid, int channel);
  ~T38SoftSlot() override;

  void IAfterCreate() override;
  bool IBeforeDestroy() override;
  bool IOnOutputStream() override { return true; }
  bool IOnInputStream() override { return true; }
  int IGetTransmitChannel() override { return channel_; }
  int IGetReceiveChannel() override { return channel_; }
  const char* GetName() const override { return "t38 soft"; }

  // The relay's process id; -1 once it has ended.
  int pid() const { return pid_; }

 private:
  void OnT38Terminate(int status);

  int pid_;
  int channel_;
  ChildWait wait_;
};

class T38SoftFactory : public SlotFactory {
 public:
  static constexpr const char* kProgram = "/usr/local/sbin/t38";
  // Strings of `args` passed on; further ones are dropped.
  static constexpr size_t kMaxExtraArgs = 27;
  // The remote text must fit the relay's 64-byte buffer with its terminator.
  static constexpr size_t kMaxRemoteText = 63;

  static T38SoftFactory* instance();

  const char* GetName() const override { return "T.38 soft"; }
  Slot* INewSlot(const LGCP::CreateParams& params) override;
  void Query(LGCP::Resources& resources) override;

  // Relays the board can run, as the relay program tells; 0 when it cannot.
  static int QueryNumOfInstances();
  // The relay's answer line: a decimal count after optional blanks, read up
  // to the first other character; 0 without digits.
  static int ParseInstances(std::string_view line);
  // The relay's argument vector after argv[0]; empty when the remote text
  // would not fit.
  static std::vector<std::string> Arguments(const LGCP::T38Soft& params);

 private:
  T38SoftFactory() = default;
};
