/*
 * Drives the DSP tone device: one process-wide service opens it non-blocking, watches it in the
 * event loop, reads fixed-size detector records and routes each one to the registered receiver
 * with the matching timeslot. A record is dropped unless that receiver has events enabled and the
 * record's id equals the id of its last detector enable. Receivers register themselves on
 * construction and unregister on destruction. They issue ioctl requests for DTMF and IVA
 * detection, rejection, echo cancelling and tone generation. Dialling a DTMF string and the
 * audible call tone are timer-driven cycles that alternate tone and silence on one shared timer.
 * CleanBeforeDestroy stops that timer and switches off what the receiver turned on.
 */
#include "hardware/dsp/tonec_receiver.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <poll.h>

#include "hardware/dsp/dsp_records.h"
#include "platform/device_io.h"

namespace Hardware {

namespace {

// Defaults for a dial string that omits amplitude, tone or pause; the durations are milliseconds
// given to the timer.
constexpr uint16_t kDefaultAmplitude = 16384;
constexpr unsigned kDefaultToneMs = 70;
constexpr unsigned kDefaultPauseMs = 70;
// The audible call is a single 425 Hz tone, on for 1000 ms and off for 3000 ms, repeated until
// cancelled.
constexpr uint16_t kWaitToneHz = 425;
constexpr uint16_t kWaitToneAmplitude = 2048;
constexpr unsigned kWaitToneOnMs = 1000;
constexpr unsigned kWaitToneOffMs = 3000;
// Amplitude for SELCAL_DIAL when the command carries none.
constexpr uint16_t kSelcalAmplitude = 12000;

// The controller's numbers are unbounded; the driver's fields are 16-bit and
// a negative duration must not become a timer of weeks.
uint16_t Field16(int value) { return uint16_t(std::clamp(value, 0, 0xFFFF)); }
// Example: Field16(70000) gives 65535, Field16(-3) gives 0, and Duration(-3) gives 0.
unsigned Duration(int value) { return unsigned(std::max(value, 0)); }

// One request on "/dev/dtmf"; on failure the common log form.
bool Request(uint32_t request, uintptr_t arg, const char* name, int timeslot, const uint32_t* id = nullptr) {
  const int fd = TonecReceiverService::instance().fd();
  if (platform::devices().ioctl(fd, request, arg) != -1) return true;
  // errno is read before any logging can change it; with no device open, the reported error is
  // EBADF.
  const int error = fd < 0 ? EBADF : errno;
  std::cerr << name << " fail:" << " timeslot=" << timeslot;
  // Only the detector enable passes an id, so only its failures log one.
  if (id) std::cerr << " id=" << *id;
  std::cerr << " errno=\"" << std::strerror(error) << "\"" << std::endl;
  return false;
}

// Returns true when the device is still closed after an attempt to open it, and logs that; callers
// then give up.
bool NotOpened(const char* what, int timeslot) {
  if (TonecReceiverService::instance().CheckOpen()) return false;
  std::cerr << what << " fail: (interface not opened)" << " timeslot=" << timeslot << std::endl;
  return true;
}

// The on/off requests whose success reads NAME_ON[ts] ok.
bool Switch(bool on, uint32_t on_request, uint32_t off_request, const char* name, const char* on_word,
            const char* off_word, int timeslot) {
  // Example: name DTMF_REJECTION with on true gives DTMF_REJECTION_ENABLE, both in the failure log
  // and in the ok line.
  std::string full = std::string(name) + (on ? on_word : off_word);
  // These requests take the timeslot itself as their argument, not a packed record.
  if (!Request(on ? on_request : off_request, uintptr_t(uint32_t(timeslot)), full.c_str(), timeslot)) return false;
  std::clog << full << "[" << timeslot << "] ok" << std::endl;
  return true;
}

}  // namespace

// ---- the service ----

TonecReceiverService& TonecReceiverService::instance() {
  static TonecReceiverService* service = new TonecReceiverService;  // lives to process exit
  return *service;
}

// The constructor tries to open once; later CheckOpen calls from the configure paths retry if that
// failed.
TonecReceiverService::TonecReceiverService() { CheckOpen(); }

// Opens, binds and schedules the read handler only when the device is not already open, so
// repeated calls never schedule twice.
bool TonecReceiverService::CheckOpen() {
  if (device_.valid()) return true;
  const int fd = platform::devices().open(Dsp::kTonecDevName, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    std::cerr << "open tonec fail, DTMF proceeding disabled: " << std::strerror(errno) << std::endl;
    return false;
  }
  device_ = Fd(fd);
  event_.Bind("TonecReceiverService::OnEvent", &TonecReceiverService::OnEvent, this);
  event_.Schedule(device_, POLLIN);
  return true;
}

// The event is released before the close so the loop stops polling the descriptor; IsOpen then
// turns false, and the next CheckOpen reopens and rebinds.
void TonecReceiverService::Close() {
  event_.Release();
  if (device_.valid()) platform::devices().close(device_.release());
}

// Ids wrap from 0xFFFFFFFF to 1 and skip 0, so a fresh receiver whose eventId_ is 0 never matches
// an issued id.
uint32_t TonecReceiverService::NextId() {
  lastId_ = lastId_ == 0xFFFFFFFFu ? 1 : lastId_ + 1;
  return lastId_;
}

// The first match wins, so if two receivers share a timeslot, the later one never gets events.
TonecReceiver* TonecReceiverService::Find(int timeslot) const {
  for (TonecReceiver* r : receivers_)
    if (r->tonec_timeslot() == timeslot) return r;
  return nullptr;
}

void TonecReceiverService::OnEvent(int, short revents) {
  if (!(revents & POLLIN)) {
    if (revents & (POLLHUP | POLLERR | POLLNVAL)) {
      // A dead descriptor would spin the loop; the next configure reopens.
      std::cerr << "fail to read from tonec: device lost" << std::endl;
      Close();
    }
    return;
  }
  // Drains the descriptor until read reports would-block, an error or no data, since one POLLIN
  // can cover several records.
  for (;;) {
    // One byte more than a record, so that a longer record is seen as bad.
    Driver::Record<Dsp::TonecRecord::kSize + 1> buffer{};
    const ssize_t got = platform::devices().read(device_, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno != EAGAIN && errno != EWOULDBLOCK) std::cerr << "fail to read from tonec: " << std::strerror(errno) << std::endl;
      return;
    }
    if (got == 0) return;
    // A short or long read is logged and skipped, and the loop reads on.
    if (got != ssize_t(Dsp::TonecRecord::kSize)) {
      std::cerr << "fail to read from tonec: record of " << got << " bytes ignored" << std::endl;
      continue;
    }
    Driver::Record<Dsp::TonecRecord::kSize> exact{};
    // Copies the first kSize bytes into a buffer of exactly the size the unpacker takes.
    for (size_t i = 0; i < exact.size(); ++i) exact[i] = buffer[i];
    const Dsp::TonecRecord record = Dsp::UnpackTonecRecord(exact);
    Dispatch(record.code, record.timeslot, record.timestamp, record.id);
  }
}

// Every record is logged first. It is then dropped if no receiver has the timeslot, if that
// receiver's events are off, or if its id differs from the receiver's last enable id; the id check
// filters records queued before a disable or a re-enable.
void TonecReceiverService::Dispatch(uint32_t code, int32_t timeslot, uint32_t timestamp, uint32_t id) {
  auto fields = [&](std::ostream& out) -> std::ostream& {
    return out << " timestamp=" << timestamp << " timeslot=" << timeslot << " code=" << code << " id=" << id;
  };
  fields(std::clog << "dtmf event: ") << std::endl;
  TonecReceiver* receiver = Find(timeslot);
  if (!receiver) {
    std::cerr << "receive tonec event from unknown timeslot " << timeslot << std::endl;
    return;
  }
  if (!receiver->events_enabled()) {
    fields(std::clog << "ignore spurious dtmf event (DTMF disabled): ") << std::endl;
    return;
  }
  if (id != receiver->event_id()) {
    fields(std::clog << "ignore spurious dtmf event: ") << " rid=" << receiver->event_id() << std::endl;
    return;
  }
  receiver->tonec_event(TonecReceiver::Params{code, timestamp});
}

// ---- the receiver ----

TonecReceiver::TonecReceiver() { TonecReceiverService::instance().Add(this); }

TonecReceiver::~TonecReceiver() { TonecReceiverService::instance().Remove(this); }

// Each threshold goes through int and then uint32_t, so a negative value reaches the driver as its
// two's complement bit pattern.
bool TonecReceiver::configureDTMF(const LGCP::DTMFParams& params) {
  const int ts = tonec_timeslot();
  if (NotOpened("configure DTMF", ts)) return false;
  Dsp::DtmfThresholds t;
  t.twist = uint32_t(int(params.get_threshold().get_twist()));
  t.ratio = uint32_t(int(params.get_threshold().get_ratio()));
  t.noise = uint32_t(int(params.get_threshold().get_noise()));
  t.silence = uint32_t(int(params.get_level().get_silence()));
  auto record = Dsp::PackDtmfConfigure(ts, t);
  if (!Request(Dsp::DTMF_CONFIGURE_DETECTOR, Driver::Arg(record), "DTMF_CONFIGURE_DETECTOR", ts)) return false;
  std::clog << "DTMF_CONFIGURE_DETECTOR ts=" << ts << " twist=" << t.twist << " ratio=" << t.ratio
            << " noise=" << t.noise << " silence=" << t.silence << std::endl;
  return true;
}

// Returns at once when eventsEnabled_ already equals on; that flag is also set by enableIVA, so
// after enableIVA(true) a call to enableDTMF(true) sends nothing.
bool TonecReceiver::enableDTMF(bool on) {
  if (eventsEnabled_ == on) return true;
  const int ts = tonec_timeslot();
  if (on) {
    // Each enable gets a fresh id; Dispatch drops any record whose id differs from it.
    const uint32_t id = TonecReceiverService::instance().NextId();
    auto record = Dsp::PackTimeslotId(ts, id);
    if (!Request(Dsp::DTMF_ENABLE_DETECTOR, Driver::Arg(record), "DTMF_ENABLE_DETECTOR", ts, &id)) return false;
    std::cerr << "DTMF_ENABLE_DETECTOR done:" << " timeslot=" << ts << " id=" << id << std::endl;
    // The id is stored only after the driver accepts the enable, so a failed enable keeps the old
    // one.
    eventId_ = id;
  } else {
    if (!Request(Dsp::DTMF_DISABLE_DETECTOR, uintptr_t(uint32_t(ts)), "DTMF_DISABLE_DETECTOR", ts)) return false;
    std::cerr << "DTMF_DISABLE_DETECTOR done:" << " timeslot=" << ts << std::endl;
  }
  // Both flags change only on success; a failed request leaves the state as it was.
  eventsEnabled_ = on;
  dtmfOn_ = on;
  return true;
}

bool TonecReceiver::enableDTMFReject(bool on) {
  if (!Switch(on, Dsp::DTMF_REJECTION_ENABLE, Dsp::DTMF_REJECTION_DISABLE, "DTMF_REJECTION", "_ENABLE", "_DISABLE",
              tonec_timeslot()))
    return false;
  rejectOn_ = on;
  return true;
}

bool TonecReceiver::echoCancel(bool on) {
  return Switch(on, Dsp::CHANNEL_LMS_ON, Dsp::CHANNEL_LMS_OFF, "CHANNEL_LMS", "_ON", "_OFF", tonec_timeslot());
}

// Sets the same eventsEnabled_ flag as DTMF, so turning IVA off also stops Dispatch from passing
// DTMF records; records are still matched against eventId_, which only enableDTMF sets.
bool TonecReceiver::enableIVA(bool on) {
  if (!Switch(on, Dsp::IVA_DETECTOR_ENABLE, Dsp::IVA_DETECTOR_DISABLE, "IVA_DETECTOR", "_ENABLE", "_DISABLE",
              tonec_timeslot()))
    return false;
  eventsEnabled_ = on;
  ivaOn_ = on;
  return true;
}

bool TonecReceiver::configureIVA(const LGCP::IVAParams& params) {
  const int ts = tonec_timeslot();
  if (NotOpened("configure IVA", ts)) return false;
  const int level = params.get_det_lvl_dB();
  // Two 32-bit fields: the timeslot at offset 0 and the level in dB at offset 4, with the signed
  // level passed as its bit pattern.
  Driver::Record<8> record{};
  Driver::put32<0>(record, uint32_t(ts));
  Driver::put32<4>(record, uint32_t(level));
  if (!Request(Dsp::IVA_CONFIGURE_DETECTOR, Driver::Arg(record), "IVA_CONFIGURE_DETECTOR", ts)) return false;
  std::clog << "IVA_CONFIGURE_DETECTOR ts=" << ts << " det_lvl_dB=" << level << std::endl;
  return true;
}

bool TonecReceiver::enableToneGenerator(uint16_t f1, uint16_t f2, uint16_t a1, uint16_t a2) {
  auto record = Dsp::PackDial(tonec_timeslot(), f1, f2, a1, a2);
  return Request(Dsp::DTMF_DIAL, Driver::Arg(record), "DTMF_DIAL", tonec_timeslot());
}

// Without force it acts only while a DTMF string is dialling; with force it sends the all-zero
// dial request even when nothing is dialling.
bool TonecReceiver::disableToneGenerator(bool force) {
  if (!force && !dialling_) return true;
  if (dialling_) {
    toneTimer_.reset();
    dialling_ = false;
  }
  return enableToneGenerator(0, 0, 0, 0);
}

// A new string replaces any queued digits. If a string is already dialling, the running timer
// chain picks up the new digits; otherwise the first digit plays at once.
bool TonecReceiver::translateDTMF(const LGCP::TranslateDtmfParams& params) {
  dialString_ = params;
  if (dialling_) return true;
  dialling_ = true;
  NextDigit();
  return true;
}

// Pops the front digit, plays it and arms the timer for ToneEnd. With no digits left, it silences
// the generator, clears dialling_ and reports completion. Example with three digits and no
// durations: tone 70 ms, silence 70 ms, three times, then tone_gen_complete about 420 ms after the
// start.
void TonecReceiver::NextDigit() {
  auto& digits = dialString_.get_digits();
  if (digits.empty()) {
    disableToneGenerator(true);
    tone_gen_complete();
    return;
  }
  const LGCP::DualTone tone = digits[0];
  digits.erase(0);
  // Amplitudes absent from the string fall back to 16384, and present ones are clamped to
  // 0..65535.
  const auto amp = [](bool has, int value) { return has ? Field16(value) : kDefaultAmplitude; };
  enableToneGenerator(Field16(tone.get_freq1()), Field16(tone.get_freq2()),
                      amp(dialString_.has_amp1(), dialString_.get_amp1()),
                      amp(dialString_.has_amp2(), dialString_.get_amp2()));
  const unsigned ms = dialString_.has_toneDuration() ? Duration(dialString_.get_toneDuration()) : kDefaultToneMs;
  toneTimer_.set(ms, &TonecReceiver::ToneEnd, this);
}

// The pause between digits uses enableSilence rather than the all-zero request that
// disableToneGenerator sends.
void TonecReceiver::ToneEnd() {
  enableSilence();
  const unsigned ms =
      dialString_.has_pauseDuration() ? Duration(dialString_.get_pauseDuration()) : kDefaultPauseMs;
  toneTimer_.set(ms, &TonecReceiver::NextDigit, this);
}

bool TonecReceiver::activateAudibleCall() {
  WaitToneOn();
  return true;
}

// WaitToneOn and WaitToneOff rearm the shared timer for each other, so the cycle repeats until the
// timer is reset.
void TonecReceiver::WaitToneOn() {
  enableToneGenerator(kWaitToneHz, 0, kWaitToneAmplitude, kWaitToneAmplitude);
  toneTimer_.set(kWaitToneOnMs, &TonecReceiver::WaitToneOff, this);
}

void TonecReceiver::WaitToneOff() {
  enableSilence();
  toneTimer_.set(kWaitToneOffMs, &TonecReceiver::WaitToneOn, this);
}

// A running DTMF string is left alone, since the timer then belongs to the dialling; otherwise the
// wait-tone cycle stops and the generator is zeroed.
bool TonecReceiver::cancelAudibleCall() {
  if (dialling_) return true;
  toneTimer_.reset();
  return enableToneGenerator(0, 0, 0, 0);
}

bool TonecReceiver::translateSelcal(const TERM::SelcalCommand& command) {
  const int ts = tonec_timeslot();
  const std::string& signs = command.get_signs();
  // At least four signs are required; longer strings pass to the packer unchanged.
  if (signs.size() < 4) {
    std::cerr << "SELCAL_DIAL fail:" << " timeslot=" << ts << " incorect signs:" << signs << std::endl;
    return false;
  }
  const uint16_t amp = command.has_amp() ? Field16(command.get_amp()) : kSelcalAmplitude;
  auto record = Dsp::PackSelcalDial(ts, amp, signs);
  return Request(Dsp::SELCAL_DIAL, Driver::Arg(record), "SELCAL_DIAL", ts);
}

void TonecReceiver::CleanBeforeDestroy() {
  toneTimer_.reset();
  dialling_ = false;
  if (dtmfOn_) {
    // The detector is off whatever the shared flag says.
    eventsEnabled_ = true;
    enableDTMF(false);
  }
  // Each flag is set only by a successful enable, so only features this receiver turned on are
  // switched off.
  if (ivaOn_) enableIVA(false);
  if (rejectOn_) enableDTMFReject(false);
}

}  // namespace Hardware
