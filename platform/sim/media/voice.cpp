#include "platform/sim/media/voice.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <sstream>

#include "platform/byte_order.h"
#include "platform/sim/board/board_profile.h"
#include "platform/sim/board/models.h"
#include "platform/sim/media/rtp.h"

namespace platform::sim {

namespace {

template <class T>
bool parse(std::string_view text, T& out) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

VoiceModel::VoiceModel(const RtpModel& rtp, std::map<uint32_t, long> capacities)
    : rtp_(rtp), capacities_(std::move(capacities)) {}

int VoiceModel::open(OpenFile&) { return absent_ ? ENODEV : 0; }

long VoiceModel::available(uint32_t mask) const {
  auto it = capacities_.find(mask);
  if (it == capacities_.end()) return 0;
  const long left = rtp_.channel_limit() - long(rtp_.channels_in_use());
  return std::max(0L, std::min(it->second, left));
}

int VoiceModel::ioctl(OpenFile&, uint32_t request, uintptr_t arg) {
  if (request != kCapacity) {
    errno = ENOTTY;
    return -1;
  }
  ++queries_;
  if (refusals_) {
    --refusals_;
    errno = EIO;
    return -1;
  }
  if (!arg) {
    errno = EFAULT;
    return -1;
  }
  return int(available(be::get32(reinterpret_cast<const uint8_t*>(arg))));
}

std::string VoiceModel::command(const Args& args) {
  if (args.size() == 1 && args[0] == "show") {
    std::ostringstream out;
    out << "queries=" << queries_;
    for (auto [mask, count] : capacities_) out << ' ' << mask << ':' << available(mask) << '/' << count;
    return ok(out.str());
  }
  if ((args.size() == 1 || args.size() == 2) && args[0] == "refuse") {
    unsigned times = 1;
    if (args.size() == 2 && !parse(args[1], times)) return error("bad COUNT");
    refusals_ = times;
    return ok();
  }
  if (args.size() == 2 && args[0] == "absent" && (args[1] == "on" || args[1] == "off")) {
    absent_ = args[1] == "on";
    return ok();
  }
  return error("usage: voice show|refuse [COUNT]|absent on|off");
}

std::vector<std::string> VoiceModel::help() const {
  return {"show (queries=N then MASK:FREE/CAPACITY per codec mask of the profile)",
          "refuse [COUNT] (the next COUNT capacity queries fail with EIO, default 1, 0 stops)",
          "absent on|off (the device fails to open with ENODEV)"};
}

std::unique_ptr<DeviceModel> make_voice(const RtpModel& rtp) {
  std::map<uint32_t, long> capacities;
  for (const auto& values : BoardProfile::current().all("voice")) {
    uint32_t mask = 0;
    long count = 0;
    if (values.size() == 2 && parse(values[0], mask) && parse(values[1], count) && count >= 0)
      capacities[mask] = count;
  }
  return std::make_unique<VoiceModel>(rtp, std::move(capacities));
}

}  // namespace platform::sim
