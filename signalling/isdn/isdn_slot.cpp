/*
 * Runs an ISDN D-channel over a non-blocking device. OnEvent reads each received frame into the
 * LAPD link, and hdlc_transmit writes the link's frames. ready_ is set on the first writable event
 * after opening, or after a write that would have blocked; at that point POLLOUT is dropped and
 * the link is told. The link's reports reach the controller until Close sets closing_.
 */
#include "signalling/isdn/isdn_slot.h"

#include <cerrno>
#include <iostream>
#include <poll.h>

#include "core/diagnostics/trace_ctl.h"
#include "platform/device_io.h"
#include "slots/hw_mux.h"

IsdnSlot::IsdnSlot(Fd device, int channel, ISDN::LAPD* link, const char* event_name) : channel_(channel), link_(link) {
  link_->set_notify(this);
  link_->set_channel(this);
  event_.Bind<IsdnSlot>(event_name, &IsdnSlot::OnEvent, this);
  event_.Schedule(device, POLLIN | POLLOUT);  // a duplicate
  platform::devices().close(device.release());
  add_protocol_tail(link_);
}

// Closes first, while the link can still send its release, and only then detaches the link so it
// keeps no pointers to this slot.
IsdnSlot::~IsdnSlot() {
  Close();
  link_->set_channel(nullptr);
  link_->set_notify(nullptr);
  // The family deletes the link with the chain.
}

void IsdnSlot::ReleaseEstablishedLink() {
  const auto state = link_->state();
  if (state == ISDN::LAPDState::multiple_frame_established || state == ISDN::LAPDState::timer_recovery)
    link_->local_deactivate();
}

void IsdnSlot::Close() {
  // This is set before anything else so that reports caused by the local deactivation below are
  // dropped. A second Close finds the descriptor already gone and does nothing more.
  closing_ = true;
  if (!is_open()) return;
  ReleaseEstablishedLink();
  // Through the device layer, so the board sees the resource go now.
  Fd fd = event_.fd();
  event_.Release();
  platform::devices().close(fd.release());
  ready_ = false;
  // The driver hands the channel out again; the destroy's disconnect of the
  // input left the idle byte on it, which the next holder must not inherit.
  HwMux::instance()->Disable(channel_);
}

void IsdnSlot::IOnLeaving() {
  if (is_open()) ReleaseEstablishedLink();
}

bool IsdnSlot::IActivate(const TERM::TermActivateParams&) {
  activate();
  return true;
}

bool IsdnSlot::IDeactivate() {
  deactivate();
  return true;
}

bool IsdnSlot::IUserData(const std::vector<uint8_t>& data) {
  Packet packet;
  prepare_head(packet);
  prepare_tail(packet);
  // Oversized data is logged and dropped, yet the call still reports success.
  if (data.size() > packet.tailroom()) {
    PutHeader(std::cerr);
    std::cerr << "user data too long, dropped: " << data.size() << " octets" << std::endl;
    return true;
  }
  packet.put(data.data(), data.size());
  message(packet);
  return true;
}

void IsdnSlot::on_activate() {
  if (closing_) return;
  // The statistics response goes out before the state change is reported.
  UpdateISDN_Statistics();
  OnActivated();
}

void IsdnSlot::on_deactivate(const Protocol_status&) {
  if (closing_) return;
  UpdateISDN_Statistics();
  OnDeactivated();
}

void IsdnSlot::on_message(Packet& packet) {
  if (closing_) return;
  OnUserData(std::vector<uint8_t>(packet.data(), packet.data() + packet.length()));
}

void IsdnSlot::UpdateISDN_Statistics() {
  ACP::IsdnLinkInfo info;
  if (!link_->GetInfo(info)) return;
  LGCP::IoctlResponse response;
  response.set_isdnLinkInfo(info);
  OnIoctlResponse(response);
}

void IsdnSlot::OnEvent(int, short events) {
  if (!is_open()) return;
  if (events & (POLLIN | POLLERR | POLLHUP)) {
    Packet frame;
    // The frame starts at the very beginning of the buffer, and a read of zero or less leaves it
    // unused.
    frame.reserve_head(0);
    const ssize_t n = platform::devices().read(event_.fd(), frame.tail_space(), frame.tailroom());
    if (n > 0) {
      frame.extend(size_t(n));
      if (traces.isdn) {
        PutHeader(std::clog);
        std::clog << ": rx " << frame.text() << std::endl;
      }
      link_->receive(frame);
    }
  }
  // is_open is read again because the receive above runs link code. POLLOUT is dropped once ready,
  // so a writable descriptor stops waking the loop.
  if (is_open() && (events & POLLOUT) && !ready_) {
    ready_ = true;
    event_.SetEvents(POLLIN);
    link_->on_hdlc_ready();
  }
}

bool IsdnSlot::hdlc_transmit(Packet& frame) {
  // An empty frame counts as sent without touching the device.
  if (frame.length() == 0) return true;
  if (!is_open()) return false;
  ssize_t n;
  do {
    n = platform::devices().write(event_.fd(), frame.data(), frame.length());
  } while (n < 0 && errno == EINTR);
  if (n >= 0) {
    if (traces.isdn) {
      PutHeader(std::clog);
      std::clog << ": tx " << frame.text() << std::endl;
    }
    return true;
  }
  // Only a full device clears ready_ and watches POLLOUT again, after which OnEvent sets ready_
  // and calls on_hdlc_ready. Any other error leaves readiness as it was.
  if (errno == EAGAIN || errno == EWOULDBLOCK) {
    ready_ = false;
    event_.SetEvents(POLLIN | POLLOUT);
  }
  return false;
}
