#pragma once
// The signalling half of a radio RTP slot: a session on the header-extension
// engine tied to the slot's RTP session, through which radio signalling
// records come from the channel (the peers) and go to it. The base holds the
// session, the receive filter that follows push-to-talk and the status timer;
// the families (ORVA, ED-137) translate records and controller states.
//
// Everything runs on the event loop's thread.

#include <netinet/in.h>
#include <sys/types.h>

#include <cstdint>
#include <string>

#include "core/loop/event.h"
#include "core/loop/fd.h"
#include "core/loop/timer.h"
#include "protocol/term/TERM.h"
#include "radio/control/rtp_ext_requests.h"
#include "slots/rtp_records.h"

namespace RTPSignalling {

const char* GetRtpExtDevName();

// What the slot asks of its control.
class IRadioController {
 public:
  virtual ~IRadioController() = default;
  // True when the value belongs to the control's family.
  virtual bool SendASNToChan(const TERM::RadioStatus& status) = 0;
  virtual bool SendASNToChan(const TERM::RadioModifier& modifier) = 0;
  virtual bool GetSQU() = 0;
};

// What the control's own event watch and timer drive.
class IRadioIntController {
 public:
  virtual ~IRadioIntController() = default;
  virtual void OnRtpExtEvent(int fd, short events) = 0;
  // The milliseconds until the next run.
  virtual unsigned long ProcessRadioStatus(unsigned long now, unsigned long interval) = 0;
};

// Implemented by the slot.
class IRadioControlNotify {
 public:
  virtual ~IRadioControlNotify() = default;
  // A report for the controller (signal rtpExt).
  virtual void RadioControlNotify(const TERM::RtpRadioRequest& request) = 0;
  virtual void RadioControlNotify(int abort_code) = 0;
};

enum RadioControlType {
  // Own extension session attached to the slot's RTP session.
  RadioControlOwnSession = 0,
  // The slot's RTP session attached to another process's extension session.
  RadioControlForeignSession = 1,
};

// 0x0A010203 for 10.1.2.3: an address in network order kept as a number
// of the host (in_addr's s_addr), as the records of this folder hold them.
std::string DottedAddress(uint32_t s_addr);

class RadioControl : public IRadioController, public IRadioIntController {
 public:
  // Kind 0.
  RadioControl(unsigned long id, const rtp_ext_attach_session_params& attach, const rtp_ext_init_params& init);
  // Kind 1: rtp is the slot's RTP engine descriptor (duplicated).
  RadioControl(unsigned long id, const Fd& rtp, const rtp_attach_session_params& attach);
  ~RadioControl() override;
  RadioControl(const RadioControl&) = delete;
  RadioControl& operator=(const RadioControl&) = delete;

  bool SendASNToChan(const TERM::RadioStatus&) override { return false; }
  bool SendASNToChan(const TERM::RadioModifier&) override { return false; }
  bool GetSQU() override { return false; }
  void OnRtpExtEvent(int, short) override {}
  unsigned long ProcessRadioStatus(unsigned long, unsigned long interval) override { return interval; }

  // Opens (kind 0) or joins (kind 1) the extension session; false on failure.
  bool RtpExtStart(bool first);
  // The slot's RTP session changed (a codec change begins a new one): later
  // starts attach to, or join through, this descriptor.
  void RebindRtp(const Fd& rtp);
  // Detaches and closes the extension session (kind 0). Always true.
  bool RtpExtStop();
  // Keeps the engine's receive filter on the session that holds the radio.
  void UpdateAccess(bool on, uint32_t address);

  void SetTimerEnable(bool on);
  void SetTimerInterval(unsigned long ms) { timerInterval_ = ms; }
  void SetTimer(unsigned long ms);
  void SetNotify(IRadioControlNotify* notify) { notify_ = notify; }

  // "rtp_ext[ID] TIME:"
  const std::string& GetPrefix();

  RadioControlType kind() const { return kind_; }
  bool started() const { return extFd_.valid() || kind_ == RadioControlForeignSession; }
  bool filterActive() const { return filterActive_; }
  const rtp_ext_filter& filter() const { return filter_; }
  bool timerEnabled() const { return timerEnabled_; }
  unsigned long timerInterval() const { return timerInterval_; }
  uint32_t localAddress() const { return localAddress_; }
  uint32_t lastActivity() const { return lastActivity_; }
  const Fd& extensionDescriptor() const { return extFd_; }

 protected:
  // Room for the largest record the engine hands over.
  static constexpr size_t kRecordBuffer = 1024;
  // now - stamp, or 0 when the stamp is not earlier than now.
  static uint32_t Elapsed(uint32_t now, uint32_t stamp) {
    const int32_t d = int32_t(now - stamp);
    return d > 0 ? uint32_t(d) : 0;
  }

  void OnProcessStatus(Timer*);
  // Reads one record of the extension session with its sender; the bytes
  // read, 0 or less when there is none.
  ssize_t ReadRecord(uint8_t* buffer, size_t size);
  // Hands one packed record to the engine; what write returned.
  ssize_t WriteRecord(const uint8_t* data, size_t size);

  RadioControlType kind_ = RadioControlOwnSession;
  Fd rtpFd_;
  Fd extFd_;
  Event event_;
  Timer timer_;
  rtp_attach_session_params rtpAttach_;
  rtp_ext_attach_session_params extAttach_;
  rtp_ext_init_params init_;
  rtp_ext_packet_info packetInfo_;
  uint32_t lastActivity_ = 0;
  unsigned long timerInterval_ = 1000;
  unsigned long id_;
  bool timerEnabled_ = false;
  bool filterActive_ = false;
  rtp_ext_filter filter_;
  IRadioControlNotify* notify_ = nullptr;
  std::string prefix_;
  uint32_t localAddress_ = 0;  // s_addr

 private:
  void Init(RadioControlType kind);
  void OnEvent(int fd, short events) { OnRtpExtEvent(fd, events); }
  void Fail(const char* message);
};

}  // namespace RTPSignalling
