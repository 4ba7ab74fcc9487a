#include "signalling/hdlc/hdlc.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <poll.h>

#include "core/diagnostics/trace_ctl.h"
#include "platform/byte_order.h"
#include "platform/device_io.h"
#include "slots/device_names.h"
#include "slots/hw_mux.h"

namespace be = platform::be;

namespace {

const char* ErrorText(int error) { return std::strerror(error); }

}  // namespace

int32_t HDLC::channel_kind(int32_t mode) {
  switch (mode) {
    case ss7: return 3;
    case basic_rate: return 1;
    default: return 0;
  }
}

HDLC::~HDLC() { event_.Release(); }

void HDLC::PutHeader(std::ostream& out) const { out << "hdlc [" << id << "/" << timeslot << "]: "; }

bool HDLC::activate() {
  deactivate();
  counters_ = Counters{};

  Fd device(platform::devices().open(kMccCtlDevName, O_RDWR | O_NONBLOCK | O_CLOEXEC));
  if (!device.valid()) {
    PutHeader(std::cerr);
    std::cerr << "fail to open MCC device: " << ErrorText(errno) << std::endl;
    return false;
  }
  uint8_t words[20];
  be::put32(words, uint32_t(channel_kind(mode)));
  for (int i = 0; i < 4; ++i) be::put32(words + 4 + 4 * i, uint32_t(kAllocateWords[i]));
  if (platform::devices().ioctl(device, kAllocate, words) < 0) {
    PutHeader(std::clog);
    std::clog << "MCC_ALLOCATE fail: " << ErrorText(errno) << std::endl;
    platform::devices().close(device.release());
    return false;
  }
  const int m = platform::devices().ioctl(device, kTimeslot, uintptr_t(0));
  if (m < 0) {
    PutHeader(std::clog);
    std::clog << "MCC_TIMESLOT fail: " << ErrorText(errno) << std::endl;
    platform::devices().close(device.release());
    return false;
  }
  mcc_channel_ = m;
  // tdm and second may be changed before the next deactivate.
  line_channel_ = mode == basic_rate ? second : tdm;
  line_source_ = tdm;
  HwMux* mux = HwMux::instance();
  mux->Connect(m, line_channel_);
  mux->Connect(line_source_, m);

  event_.Bind<HDLC>("HDLC::OnEvent", &HDLC::on_event, this);
  event_.Schedule(device, POLLIN | POLLOUT);  // a duplicate
  platform::devices().close(device.release());
  ready_ = false;
  if (traces.hdlc) {
    PutHeader(std::clog);
    std::clog << "activated" << std::endl;
  }
  return true;
}

void HDLC::deactivate() {
  if (event_.fd().valid()) {
    // Through the device layer, so the board sees the channel go now.
    Fd fd = event_.fd();
    event_.Release();
    platform::devices().close(fd.release());
    // Neither route of the channel outlives it: the next holder of that
    // switch channel must not hear the line, nor the line a channel given
    // back. The routes are taken away, not replaced by the idle byte: the
    // line channel may be a bus channel that other equipment sends on, and
    // one that has been given another route since is left to its new user.
    if (mcc_channel_ >= 0) {
      HwMux* mux = HwMux::instance();
      mux->RemoveRoute(line_source_, mcc_channel_);
      mux->RemoveRoute(mcc_channel_, line_channel_);
    }
    mcc_channel_ = -1;
    line_channel_ = -1;
    line_source_ = -1;
  }
  event_.Release();
  ready_ = false;
  if (traces.hdlc) {
    PutHeader(std::clog);
    std::clog << "deactivated" << std::endl;
  }
}

void HDLC::on_event(int, short events) {
  if (!is_open()) return;
  if (events & (POLLIN | POLLERR | POLLHUP)) do_read();
  if (is_open() && (events & POLLOUT) && !ready_) {
    ready_ = true;
    event_.SetEvents(POLLIN);
    listener_->on_hdlc_ready();
  }
}

void HDLC::do_read() {
  if (traces.hdlc) {
    PutHeader(std::clog);
    std::clog << "do_read" << std::endl;
  }
  if (!is_open()) {
    PutHeader(std::clog);
    std::clog << "do_read: !m_event.IsActive()" << std::endl;
    return;
  }
  while (is_open()) {
    Packet frame;
    frame.reserve_head(0);
    const ssize_t n = platform::devices().read(event_.fd(), frame.tail_space(), frame.tailroom());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {
      // A channel the driver has let go reads as end of file: as fatal as an error.
      PutHeader(std::cerr);
      std::cerr << "read error: " << (n == 0 ? "end of file" : ErrorText(errno)) << std::endl;
      deactivate();
      listener_->on_hdlc_error(Notify::Cause::failed);
      return;
    }
    frame.extend(size_t(n));
    if (traces.hdlc) std::clog << "HDLC[" << id << "]: rx " << frame.text() << std::endl;
    ++counters_.received;
    listener_->on_hdlc_receive(frame);
  }
}

bool HDLC::hdlc_transmit(Packet& frame) {
  if (frame.length() == 0) return true;
  if (!is_open()) {
    ++counters_.discarded;
    return false;
  }
  if (traces.hdlc) std::clog << "HDLC[" << id << "]: tx " << frame.text() << std::endl;
  ssize_t n;
  do {
    n = platform::devices().write(event_.fd(), frame.data(), frame.length());
  } while (n < 0 && errno == EINTR);
  if (n >= 0) {
    ++counters_.sent;
    return true;
  }
  if (errno == EAGAIN || errno == EWOULDBLOCK) {
    ready_ = false;
    event_.SetEvents(POLLIN | POLLOUT);
    return false;
  }
  ++counters_.write_errors;
  return false;
}
