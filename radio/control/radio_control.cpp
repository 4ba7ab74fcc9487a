/*
 * Implements the base radio control, which either owns a header-extension engine session attached
 * to the slot's RTP session or joins another process's session through the RTP descriptor. Each
 * constructor stores its session records and calls Init. Init resets the timer state, starts the
 * session and picks a local address. RtpExtStart and RtpExtStop open, replace and close the
 * extension descriptor and its event watch. UpdateAccess keeps the engine's receive filter in step
 * with filter_ and filterActive_. The timer calls ProcessRadioStatus and re-arms itself with the
 * delay that call returns. ReadRecord and WriteRecord move one record at a time through the
 * session descriptor.
 */
#include "radio/control/radio_control.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <list>

#include "core/loop/mux_clock.h"
#include "platform/device_io.h"
#include "slots/device_names.h"
#include "transport/net_ifconfig.h"

namespace RTPSignalling {

const char* GetRtpExtDevName() { return ::GetRtpExtDevName(); }

// s_addr is already in network order, so it goes into in_addr unchanged and inet_ntop prints it
// directly.
std::string DottedAddress(uint32_t s_addr) {
  in_addr a{s_addr};
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}

RadioControl::RadioControl(unsigned long id, const rtp_ext_attach_session_params& attach,
                           const rtp_ext_init_params& init)
    : extAttach_(attach), init_(init), id_(id) {
  Init(RadioControlOwnSession);
}

RadioControl::RadioControl(unsigned long id, const Fd& rtp, const rtp_attach_session_params& attach)
    : rtpFd_(rtp), rtpAttach_(attach), id_(id) {
  Init(RadioControlForeignSession);
}

RadioControl::~RadioControl() {
  timer_.reset();
  event_.Release();
}

void RadioControl::Init(RadioControlType kind) {
  kind_ = kind;
  lastActivity_ = Mux::milliseconds();
  timerInterval_ = 1000;
  timerEnabled_ = false;
  notify_ = nullptr;
  filterActive_ = false;
  // Only the own-session kind gets an event watch, because only that kind ever schedules extFd_ in
  // RtpExtStart.
  if (kind == RadioControlOwnSession) event_.Bind<RadioControl>("RadioControl::OnRtpExtEvent", &RadioControl::OnEvent, this);
  // The result is not checked here: a failed start leaves extFd_ invalid, and started() then
  // reports false for the own-session kind.
  RtpExtStart(true);

  std::list<INet4::Addr> addresses;
  Net::ifconfig(addresses, Net::ifconfig_private);
  // The first private interface address, stored in s_addr form through htonl. Loopback is used
  // when no private address exists.
  localAddress_ = addresses.empty() ? htonl(INADDR_LOOPBACK) : htonl(addresses.front().address());
}

// prefix_ is rebuilt with the current time on each call, so the returned reference reflects only
// the latest call.
const std::string& RadioControl::GetPrefix() {
  Mux::timeval now;
  Mux::gettimeval(now);
  char text[128];
  std::snprintf(text, sizeof text, "rtp_ext[%lu] %s:", id_, Mux::timevaltostring(now).c_str());
  prefix_ = text;
  return prefix_;
}

void RadioControl::Fail(const char* message) { std::cerr << GetPrefix() << message << std::endl; }

// For the foreign kind, the attach record goes to the RTP descriptor and no extension descriptor
// is kept. For the own kind, the engine device is opened, initialised and then attached, in that
// order.
bool RadioControl::RtpExtStart(bool) {
  platform::DeviceIo& io = platform::devices();
  if (kind_ == RadioControlForeignSession) {
    rtp_attach_session_params::Bytes record = rtpAttach_.pack();
    if (io.ioctl(rtpFd_.get(), RtpExt::kRtpAttach, record.data()) < 0) {
      Fail("attach rtp session fail !!!");
      return false;
    }
    return true;
  }

  // Non-blocking, so that draining the session ends when it is empty.
  Fd session(io.open(GetRtpExtDevName(), O_RDWR | O_NONBLOCK));
  if (!session.valid()) {
    Fail("create rtp_ext session fail !!!");
    return false;
  }
  // Any failure closes only the new descriptor, so the current extFd_ and its watch stay as they
  // were.
  auto failed = [&](const char* message) {
    Fail(message);
    session.close();
    return false;
  };
  rtp_ext_init_params::Bytes init = init_.pack();
  if (io.ioctl(session.get(), RtpExt::kInit, init.data()) < 0) return failed("init rtp_ext session fail !!!");
  rtp_ext_attach_session_params::Bytes attach = extAttach_.pack();
  if (io.ioctl(session.get(), RtpExt::kAttach, attach.data()) < 0) return failed("attach rtp_ext session fail !!!");

  // The old watch is released before extFd_ is replaced, so it never refers to a descriptor that
  // has been moved over.
  event_.Release();
  extFd_ = std::move(session);
  event_.Schedule(extFd_, POLLIN);
  return true;
}

// Only the stored parameters change; the new descriptor is used at the next RtpExtStart.
void RadioControl::RebindRtp(const Fd& rtp) {
  if (kind_ == RadioControlForeignSession)
    rtpFd_ = rtp;
  else
    extAttach_.fd_rtp = rtp.get();
}

// The foreign kind has nothing to detach. A failed detach is logged, but the descriptor is still
// closed and the watch is released.
bool RadioControl::RtpExtStop() {
  if (kind_ == RadioControlForeignSession) return true;
  if (extFd_.valid()) {
    if (platform::devices().ioctl(extFd_.get(), RtpExt::kDetach, uintptr_t(0)) < 0)
      Fail("detach rtp_ext session fail !!!");
    extFd_.close();
  }
  event_.Release();
  return true;
}

void RadioControl::UpdateAccess(bool on, uint32_t address) {
  platform::DeviceIo& io = platform::devices();
  if (on) {
    if (filterActive_ && filter_.address == ntohl(address)) return;
    filter_.address = ntohl(address);
    filterActive_ = true;
    // Without an extension session there is no filter to keep; the state still follows.
    if (!extFd_.valid()) return;
    rtp_ext_filter::Bytes record = filter_.pack();
    if (io.ioctl(extFd_.get(), RtpExt::kSetFilter, record.data()) < 0) Fail("set filer rtp_ext session fail !!!");
    return;
  }
  if (!filterActive_) return;
  filter_ = {};
  filterActive_ = false;
  if (!extFd_.valid()) return;
  if (io.ioctl(extFd_.get(), RtpExt::kResetFilter, uintptr_t(0)) < 0) Fail("reset filer rtp_ext session fail !!!");
}

// Enabling arms the timer with timerInterval_; disabling cancels any pending run.
void RadioControl::SetTimerEnable(bool on) {
  timerEnabled_ = on;
  if (on)
    SetTimer(timerInterval_);
  else
    timer_.reset();
}

void RadioControl::SetTimer(unsigned long ms) { timer_.set(unsigned(ms), &RadioControl::OnProcessStatus, this); }

// lastActivity_ keeps only 32 bits of the clock, and Elapsed compares such stamps by signed
// difference, so wrap-around stays correct. The base ProcessRadioStatus returns the interval it is
// given, which gives a fixed period.
void RadioControl::OnProcessStatus(Timer*) {
  lastActivity_ = Mux::milliseconds();
  SetTimer(ProcessRadioStatus(lastActivity_, timerInterval_));
}

// The sender of the pending record is fetched before the read. If that request fails, packetInfo_
// keeps the previous sender. Because the descriptor is non-blocking, the read returns below zero
// when nothing is queued.
ssize_t RadioControl::ReadRecord(uint8_t* buffer, size_t size) {
  if (!extFd_.valid()) return -1;
  platform::DeviceIo& io = platform::devices();
  rtp_ext_packet_info::Bytes info = packetInfo_.pack();
  if (io.ioctl(extFd_.get(), RtpExt::kPacketInfo, info.data()) >= 0) packetInfo_ = rtp_ext_packet_info::unpack(info);
  return io.read(extFd_.get(), buffer, size);
}

// Returns -1 when there is no extension session, as ReadRecord does.
ssize_t RadioControl::WriteRecord(const uint8_t* data, size_t size) {
  if (!extFd_.valid()) return -1;
  return platform::devices().write(extFd_.get(), data, size);
}

}  // namespace RTPSignalling
