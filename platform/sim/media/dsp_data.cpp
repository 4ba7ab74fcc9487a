/*
 * Implements the D-channel device. Open takes a TDM channel from the shared resource channels and
 * attaches it to the MCC model as a frame channel. The owning Link goes into the open file's
 * state, while links_ keeps a non-owning pointer for reporting. Requests look up that Link and add
 * or remove carrier channels beside it; reads and writes pass straight to the MCC channel. Release
 * gives back everything open and the requests took, B channels first and then the D-channel.
 */
#include "platform/sim/media/dsp_data.h"

#include <algorithm>
#include <cerrno>
#include <sstream>

#include "platform/byte_order.h"
#include "platform/sim/board/board.h"
#include "platform/sim/board/command_words.h"
#include "platform/sim/media/resource_channels.h"

namespace platform::sim {

namespace {

// Indexed by Request values, so the order must follow that enum: channel, add_b, remove_b.
const char* const kDspDataRequests[] = {"channel", "add-b", "remove-b"};

}  // namespace

DspDataModel::DspDataModel(ResourceChannels& channels, MccModel& mcc) : resources_(channels), mcc_(mcc) {
  faults_.counted("refuse", {std::begin(kDspDataRequests), std::end(kDspDataRequests)},
                  "the next COUNT such requests fail with EIO, default 1, 0 stops");
  faults_.on_off("absent", "the device fails to open with ENODEV");
}

int DspDataModel::open(OpenFile& file) {
  if (faults_.on("absent")) return ENODEV;
  // A negative result means no resource channel is free; it is reported as ENOSPC before anything
  // is attached.
  const int tdm = resources_.acquire();
  if (tdm < 0) return ENOSPC;
  auto link = std::make_unique<Link>();
  mcc_.attach(link->d, file, tdm, kFrameSize);
  // links_ holds a raw pointer while file.state owns the Link, so release must erase the pointer
  // before the state is dropped.
  links_.push_back(link.get());
  file.state = std::move(link);
  return 0;
}

void DspDataModel::release(OpenFile& file) {
  auto* link = dynamic_cast<Link*>(file.state.get());
  if (!link) return;
  // Each held B channel loses its carrier before it goes back to the pool, and its slot returns to
  // -1.
  for (int& b : link->b)
    if (b >= 0) {
      resources_.set_carrier(b, false);
      resources_.release(b);
      b = -1;
    }
  mcc_.detach(link->d);
  resources_.release(link->d.tdm);
  std::erase(links_, link);
}

int DspDataModel::ioctl(OpenFile& file, uint32_t request, uintptr_t arg) {
  auto* link = dynamic_cast<Link*>(file.state.get());
  if (!link) return fail(EBADF);
  auto refused = [this](Request kind) { return faults_.take("refuse", kDspDataRequests[size_t(kind)]); };
  // The record is two big-endian 32-bit words: the B index, then the TDM channel (written by add,
  // checked by remove).
  auto* record = reinterpret_cast<uint8_t*>(arg);
  switch (request) {
    case kChannel:
      if (refused(Request::channel)) return fail(EIO);
      return link->d.tdm;
    case kAddB: {
      if (refused(Request::add_b)) return fail(EIO);
      if (!record) return fail(EFAULT);
      const int32_t index = be::get32s(record);
      if (index < 0 || index >= kBChannels) return fail(EINVAL);
      // An index that already holds a channel is EBUSY; add never replaces it.
      if (link->b[size_t(index)] >= 0) return fail(EBUSY);
      const int tdm = resources_.acquire();
      if (tdm < 0) return fail(ENOSPC);
      resources_.set_carrier(tdm, true);
      link->b[size_t(index)] = tdm;
      // Example: index 1 granted channel 20 leaves b = {-1, 20, -1} and writes 20 into bytes 4..7
      // of the record.
      be::put32(record + 4, uint32_t(tdm));
      return 0;
    }
    case kRemoveB: {
      if (refused(Request::remove_b)) return fail(EIO);
      if (!record) return fail(EFAULT);
      const int32_t index = be::get32s(record);
      const int32_t tdm = be::get32s(record + 4);
      // Only the channel this link holds on that index: a stale request
      // must not take another link's channel.
      if (index < 0 || index >= kBChannels || link->b[size_t(index)] != tdm || tdm < 0) return fail(EINVAL);
      resources_.set_carrier(tdm, false);
      resources_.release(tdm);
      link->b[size_t(index)] = -1;
      return 0;
    }
    default: return fail(ENOTTY);
  }
}

ssize_t DspDataModel::write_from(OpenFile& file, int daemon_fd, const uint8_t* data, size_t len) {
  auto* link = dynamic_cast<Link*>(file.state.get());
  if (!link) return fail(EBADF);
  return mcc_.write_channel(link->d, daemon_fd, data, len);
}

ssize_t DspDataModel::read(OpenFile& file, int daemon_fd, uint8_t* buf, size_t len) {
  auto* link = dynamic_cast<Link*>(file.state.get());
  if (!link) return fail(EBADF);
  return mcc_.read_channel(link->d, daemon_fd, buf, len);
}

// Example reply for one link on channel 17 holding B channel 20 at index 1: count=1
// 17:b=-,20,-,sent=3,received=0.
std::string DspDataModel::command(const Args& args) {
  if (args.size() == 1 && args[0] == "channels") {
    std::ostringstream out;
    out << "count=" << links_.size();
    for (const Link* link : links_) {
      out << ' ' << link->d.tdm << ":b=";
      for (size_t i = 0; i < link->b.size(); ++i) {
        out << (i ? "," : "");
        if (link->b[i] < 0)
          out << '-';
        else
          out << link->b[i];
      }
      out << ",sent=" << link->d.sent << ",received=" << link->d.received;
    }
    return ok(out.str());
  }
  // Words the fault switches do not recognise give no reply and fall through to the usage error.
  if (auto reply = faults_.command(args)) return *reply;
  return error("usage: dspdata channels|" + faults_.usage());
}

std::vector<std::string> DspDataModel::help() const {
  std::vector<std::string> lines = {"channels (count=N then D:b=B0,B1,B2,sent=S,received=R per open link: the D-channel's TDM channel, its B "
          "channels (- for none), frames sent into the switch and received from it)"};
  for (std::string& line : faults_.help()) lines.push_back(std::move(line));
  return lines;
}

std::unique_ptr<DeviceModel> make_dsp_data(SimBoard& board) {
  auto* mcc = board.model_as<MccModel>("mcc");
  // Without an MCC model on the board no device is made.
  if (!mcc) return nullptr;
  return std::make_unique<DspDataModel>(ResourceChannels::board(), *mcc);
}

}  // namespace platform::sim
