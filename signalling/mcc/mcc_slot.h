#pragma once
// Raw MCC channels: the controller itself exchanges a channel's data. Each
// read of the channel goes to the controller as one `userData` signal, and
// each `userData` command is one write to it.

#include <cstdint>
#include <vector>

#include "core/loop/event.h"
#include "core/loop/fd.h"
#include "slots/slot.h"
#include "slots/slot_factory.h"

class MccSlot : public Slot {
 public:
  static constexpr size_t kReadSize = 1024;

  // Takes a descriptor that holds an allocated channel.
  explicit MccSlot(Fd channel);

  bool IUserData(const std::vector<uint8_t>& octets) override;
  bool IOnOutputStream() override { return true; }
  bool IOnInputStream() override { return true; }
  int IGetTransmitChannel() override { return channel_; }
  int IGetReceiveChannel() override { return channel_; }
  const char* GetName() const override { return "MCC"; }

 private:
  void OnEvent(int fd, short revents);
  void DoRead();

  Event event_;
  int channel_;
};

class MccFactory : public SlotFactory {
 public:
  static constexpr int32_t kPacketSize = 512;

  static MccFactory* instance();

  const char* GetName() const override { return "MCC"; }
  Slot* INewSlot(const LGCP::CreateParams& params) override;
  void Query(LGCP::Resources& resources) override;

 private:
  MccFactory() = default;
};
