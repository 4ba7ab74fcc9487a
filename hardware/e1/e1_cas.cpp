// Channel-associated signalling on the E1 trunks, through "/dev/e1-cas".
// Every outcome, refusals included, reaches the controller as a cas signal;
// a cas signal on timeslot 0 carries the trunk's CAS state in rx: 0 open,
// 1 closed, negative the driver's refusal.

#include <cerrno>
#include <fcntl.h>
#include <iostream>
#include <poll.h>

#include "core/diagnostics/ext.h"
#include "hardware/e1/e1_ctl.h"
#include "hardware/e1/e1_reports.h"
#include "platform/device_io.h"

namespace {

// Timeslot 16 carries the signalling and timeslot 0 stands for the whole trunk, so channel opens
// skip both.
constexpr int kSignallingTimeslot = 16;
// The four ABCD bits of a channel.
constexpr uint8_t kAbcdMask = 0x0F;

// The unsigned cast turns a negative trunk into a huge value, so one compare rejects values below
// 0 and at or above kTrunks.
bool TrunkInRange(int trunk) { return unsigned(trunk) < unsigned(E1::kTrunks); }

}  // namespace

// Opens read-write and non-blocking and binds the read handler only when the open succeeds; a
// failed open logs nothing here, and the caller drops the command.
bool E1Ctl::CheckOpenCas() {
  if (cas_.valid()) return true;
  const int fd = platform::devices().open(E1::kCasDevName, O_RDWR | O_NONBLOCK);
  if (fd < 0) return false;
  cas_ = Fd(fd);
  std::clog << ext::header(this) << "cas interface opened!" << std::endl;
  casEvent_.Bind("E1/Cas", &E1Ctl::OnUpdateCas, this);
  casEvent_.Schedule(cas_, POLLIN);
  return true;
}

// Drops the cached bits of every timeslot on the trunk; erase returns the next iterator, so the
// walk stays valid.
void E1Ctl::ForgetCasBits(int trunk) {
  for (auto it = casBits_.begin(); it != casBits_.end();)
    it = it->first.first == trunk ? casBits_.erase(it) : std::next(it);
}

void E1Ctl::CloseCasDevice() {
  casEvent_.Release();
  if (cas_.valid()) platform::devices().close(cas_.release());
}

// Ignores non-CAS parameters and commands that arrive while the device cannot be opened; a command
// that is none of open, close, set or get does nothing.
void E1Ctl::HandleCas(const LGCP::IoctlParams& params) {
  if (!params.is_cas() || !CheckOpenCas()) return;
  const LGCP::CasCommand& command = params.get_cas();
  E1::CasChannel channel;
  channel.trunk = command.get_channel().get_path();
  channel.timeslot = command.get_channel().get_timeslot();
  const LGCP::CasCommandSignal& cmd = command.get_cmd();
  if (cmd.is_open())
    HandleCasOpen(channel, cmd.get_open());
  else if (cmd.is_close())
    HandleCasClose(channel);
  else if (cmd.is_set())
    HandleCasSet(channel, cmd.get_set());
  else if (cmd.is_get())
    HandleCasGet(channel);
}

// Opening a trunk that is already open still reports status 0 and goes on to the channel.
// Timeslots 0 and 16 stop after the trunk step; any other channel is opened with its tx bits and
// then read back, so the controller sees the bits the driver holds.
void E1Ctl::HandleCasOpen(E1::CasChannel channel, int value) {
  const int trunk = channel.trunk;
  if (!TrunkInRange(trunk)) return;
  if (casOpen_[size_t(trunk)]) {
    SendCASTrunkStatus(trunk, 0);
  } else {
    const int result = platform::devices().ioctl(cas_, E1::CAS_OPEN_TRUNK, uintptr_t(trunk));
    SendCASTrunkStatus(trunk, result < 0 ? result : 0);
    if (result < 0) {
      std::clog << ext::header(this) << "open cas signalling on trunk(" << trunk << ") - fail(" << result << ")"
                << std::endl;
      return;
    }
    std::clog << ext::header(this) << "open cas signalling on trunk(" << trunk << ") - ok" << std::endl;
    casOpen_[size_t(trunk)] = 1;
  }
  if (channel.timeslot == 0 || channel.timeslot == kSignallingTimeslot) return;

  channel.rx = 0;
  channel.tx = uint8_t(value & kAbcdMask);
  auto request = E1::PackChannelRequest(channel, E1::CasOperation::open);
  const int result = platform::devices().ioctl(cas_, E1::CAS_CHANNEL, request.data());
  if (result < 0) {
    SendCASSignal(trunk, channel.timeslot, result, 0);
    return;
  }
  SignalReadBack(channel);
}

void E1Ctl::HandleCasClose(E1::CasChannel channel) {
  const int trunk = channel.trunk;
  if (!TrunkInRange(trunk) || !casOpen_[size_t(trunk)]) return;
  if (channel.timeslot == 0) {
    const int result = platform::devices().ioctl(cas_, E1::CAS_CLOSE_TRUNK, uintptr_t(trunk));
    // The driver's 0 becomes trunk state 1 (closed); a negative refusal passes through and leaves
    // the trunk marked open with its cached bits.
    const int status = result == 0 ? 1 : result;
    SendCASTrunkStatus(trunk, status);
    if (status >= 0) {
      casOpen_[size_t(trunk)] = 0;
      ForgetCasBits(trunk);
    }
    return;
  }
  if (channel.timeslot == kSignallingTimeslot) return;
  // A closed channel is reported as rx -1 and tx 1, which SendCASSignal takes as the cue to forget
  // that channel's cached bits.
  channel.rx = 0;
  channel.tx = 0;
  auto request = E1::PackChannelRequest(channel, E1::CasOperation::close);
  const int result = platform::devices().ioctl(cas_, E1::CAS_CHANNEL, request.data());
  if (result < 0)
    SendCASSignal(trunk, channel.timeslot, result, 0);
  else
    SendCASSignal(trunk, channel.timeslot, -1, 1);
}

// Unlike open, set does not exclude timeslots 0 and 16; only the low four bits of value are sent.
void E1Ctl::HandleCasSet(E1::CasChannel channel, int value) {
  const int trunk = channel.trunk;
  if (!TrunkInRange(trunk) || !casOpen_[size_t(trunk)]) return;
  channel.rx = 0;
  channel.tx = uint8_t(value & kAbcdMask);
  auto record = E1::Pack(channel);
  const int result = platform::devices().ioctl(cas_, E1::CAS_SET, record.data());
  if (result < 0) {
    SendCASSignal(trunk, channel.timeslot, result, 0);
    return;
  }
  SignalReadBack(channel);
}

void E1Ctl::HandleCasGet(E1::CasChannel channel) {
  if (!TrunkInRange(channel.trunk) || !casOpen_[size_t(channel.trunk)]) return;
  SignalReadBack(channel);
}

// rx and tx are zeroed before the get, so only the trunk and timeslot select the channel; the
// driver's answer is masked to four bits each.
void E1Ctl::SignalReadBack(E1::CasChannel channel) {
  channel.rx = 0;
  channel.tx = 0;
  auto record = E1::Pack(channel);
  const int result = platform::devices().ioctl(cas_, E1::CAS_GET, record.data());
  if (result < 0) {
    SendCASSignal(channel.trunk, channel.timeslot, result, 0);
    return;
  }
  const E1::CasChannel read = E1::UnpackCasChannel(record);
  SendCASSignal(channel.trunk, channel.timeslot, read.rx & kAbcdMask, read.tx & kAbcdMask);
}

void E1Ctl::OnUpdateCas(int, short revents) {
  if (revents & POLLIN) {
    // One byte extra, so an oversized record reads longer than kSize and is not taken as a change.
    Driver::Record<E1::CasChannel::kSize + 1> record{};
    const ssize_t got = platform::devices().read(cas_, record.data(), record.size());
    if (got == ssize_t(E1::CasChannel::kSize)) {
      Driver::Record<E1::CasChannel::kSize> exact{};
      for (size_t i = 0; i < exact.size(); ++i) exact[i] = record[i];
      const E1::CasChannel change = E1::UnpackCasChannel(exact);
      // Only channels already cached are updated; a change for any other channel is forwarded but
      // not cached.
      if (change.timeslot > 0 && casBits_.count({change.trunk, change.timeslot}))
        casBits_[{change.trunk, change.timeslot}] = CasBits{change.rx & kAbcdMask, change.tx & kAbcdMask};
      LGCP::Signal signal;
      E1::FillCasChange(signal.get_cas(), change);
      SendSignal(signal);
    }
    // Data, a would-block or an interrupted read keeps the device; a read of 0 or any other error
    // falls through and closes it.
    if (got > 0 || (got < 0 && (errno == EAGAIN || errno == EINTR))) return;
  } else if (!(revents & (POLLHUP | POLLERR | POLLNVAL))) {
    return;
  }
  // The driver went away: watching a dead descriptor would spin the loop.
  // The next poll or CAS command opens it again.
  std::cerr << ext::header(this) << "cas interface lost" << std::endl;
  CloseCasDevice();
}

// The cache is updated before the signal is sent: a non-negative rx stores the bits, and a closed
// report removes them.
void E1Ctl::SendCASSignal(int trunk, int timeslot, int rx, int tx) {
  // Timeslot 0 carries the trunk's CAS state, not a channel's bits; rx -1
  // with tx 1 reports a channel closed.
  if (timeslot > 0 && rx >= 0) casBits_[{trunk, timeslot}] = CasBits{rx & kAbcdMask, tx & kAbcdMask};
  if (timeslot > 0 && rx == -1 && tx == 1) casBits_.erase({trunk, timeslot});
  LGCP::Signal signal;
  E1::FillCas(signal.get_cas(), trunk, timeslot, rx, tx);
  SendSignal(signal);
}
