/*
 * Drives the processing block device. One service owns the device, reads its event records and
 * routes each one to the receiver registered for the same timeslot. Each DSProcReceiver sends
 * configure, enable and disable requests for its own timeslot. Receivers register with the service
 * on construction and leave on destruction. Every enable takes a fresh id from the service, and
 * VAD and SD events are passed on only when their id matches the receiver's current enable. The
 * device is opened non-blocking, reopened by the configure paths if it was closed, and polled for
 * input through the multiplexer event.
 */
#include "hardware/dsp/dsproc_receiver.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <ios>
#include <iostream>
#include <poll.h>
#include <string>

#include "core/diagnostics/trace_ctl.h"
#include "platform/device_io.h"

namespace Hardware {

namespace {

// The DSPROC_VERSION result that selects the version-2 VAD configure layout.
constexpr int kVadInterfaceV2 = 2;

// Runs one ioctl on the service's device and logs any failure. A closed device (fd < 0) is
// reported as EBADF rather than whatever errno holds.
bool ProcessorRequest(uint32_t request, uintptr_t arg, const std::string& name, int timeslot, const uint32_t* id = nullptr) {
  const int fd = DSProcReceiverService::instance().fd();
  if (platform::devices().ioctl(fd, request, arg) != -1) return true;
  const int error = fd < 0 ? EBADF : errno;
  std::cerr << name << " fail:" << " timeslot=" << timeslot;
  if (id) std::cerr << " id=" << *id;
  std::cerr << " errno=\"" << std::strerror(error) << "\"" << std::endl;
  return false;
}

}  // namespace

// ---- the service ----

DSProcReceiverService& DSProcReceiverService::instance() {
  // Never deleted, so it is never destroyed before the receivers that unregister from their
  // destructors.
  static DSProcReceiverService* service = new DSProcReceiverService;  // lives to process exit
  return *service;
}

// The open is best effort: a failure is logged, and later configure calls try again.
DSProcReceiverService::DSProcReceiverService() { CheckOpen(); }

bool DSProcReceiverService::CheckOpen() {
  if (device_.valid()) return true;
  // Non-blocking, so OnEvent can read until the driver has nothing left (EAGAIN) without stalling
  // the loop.
  const int fd = platform::devices().open(Dsp::kDSProcDevName, O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    std::cerr << "open dsproc fail, VAD proceeding disabled: " << std::strerror(errno) << std::endl;
    return false;
  }
  device_ = Fd(fd);
  // Bound and scheduled only after a successful open, so a failed open leaves nothing polling an
  // invalid fd.
  event_.Bind("DSProcReceiverService::OnEvent", &DSProcReceiverService::OnEvent, this);
  event_.Schedule(device_, POLLIN);
  return true;
}

void DSProcReceiverService::Close() {
  // The event is released before the fd is closed, so the multiplexer stops watching the
  // descriptor first.
  event_.Release();
  if (device_.valid()) platform::devices().close(device_.release());
}

uint32_t DSProcReceiverService::NextId() {
  // Wraps from 0xFFFFFFFF back to 1 and so never yields 0, the id that disable requests carry.
  lastId_ = lastId_ == 0xFFFFFFFFu ? 1 : lastId_ + 1;
  return lastId_;
}

// Linear search by timeslot; if two receivers share a timeslot, the first one in receivers_ gets
// every event.
DSProcReceiver* DSProcReceiverService::Find(int timeslot) const {
  for (DSProcReceiver* r : receivers_)
    if (r->dsproc_timeslot() == timeslot) return r;
  return nullptr;
}

void DSProcReceiverService::OnEvent(int, short revents) {
  // Without POLLIN, only a hang-up or an error closes the device; any other wake-up is ignored.
  if (!(revents & POLLIN)) {
    if (revents & (POLLHUP | POLLERR | POLLNVAL)) {
      std::cerr << "fail to read from dsproc: device lost" << std::endl;
      Close();
    }
    return;
  }
  for (;;) {
    // One byte larger than a record, so an oversized record shows up as a wrong length instead of
    // being silently cut to fit.
    Driver::Record<Dsp::DSProcRecord::kSize + 1> buffer{};
    const ssize_t got = platform::devices().read(device_, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno != EAGAIN && errno != EWOULDBLOCK) std::cerr << "fail to read from dsproc: " << std::strerror(errno) << std::endl;
      return;
    }
    if (got == 0) return;
    // Records of the wrong length are skipped, and reading goes on with the next one.
    if (got != ssize_t(Dsp::DSProcRecord::kSize)) {
      std::cerr << "fail to read from dsproc: record of " << got << " bytes ignored" << std::endl;
      continue;
    }
    Driver::Record<Dsp::DSProcRecord::kSize> exact{};
    // Copied into an exact-size record because UnpackDSProcRecord accepts only that size.
    for (size_t i = 0; i < exact.size(); ++i) exact[i] = buffer[i];
    Dispatch(Dsp::UnpackDSProcRecord(exact));
  }
}

void DSProcReceiverService::Dispatch(const Dsp::DSProcRecord& r) {
  // Read once, so a single dispatch is either traced throughout or not at all.
  const bool trace = traces.events;
  using Type = Dsp::DSProcEventType;
  if (trace) {
    std::clog << "dsproc event: " << " timeslot=" << r.timeslot << " id=" << r.id << " type=" << r.type;
    switch (Type(r.type)) {
      case Type::vad:
        std::clog << "dsproc vad event: " << " dir_mask=" << r.word[0] << " vad_rx=" << int32_t(r.word[1])
                  << " vad_tx=" << int32_t(r.word[2]);
        break;
      case Type::sd: std::clog << "dsproc sd event: " << " sd_rx=" << int32_t(r.word[0]); break;
      case Type::bss: std::clog << "dsproc bss event: " << " score=" << BssEventOf(r).score; break;
      case Type::flags:
        std::clog << "dsproc flags event: " << " flags=" << std::hex << r.word[0] << ", mask=" << r.word[1] << std::dec;
        break;
      default: break;
    }
    std::clog << std::endl;
  }
  // The receiver is chosen by timeslot only; r.id is checked later, per feature.
  DSProcReceiver* receiver = Find(r.timeslot);
  if (!receiver) {
    if (trace) std::cerr << "receive dsproc event from unknown timeslot " << r.timeslot << std::endl;
    return;
  }
  auto fields = [&](std::ostream& out) -> std::ostream& {
    return out << " timeslot=" << r.timeslot << " id=" << r.id << " type=" << r.type;
  };
  // VAD and SD events count only for the enable that is current.
  auto current = [&](const DSProcReceiver::Feature& feature, const char* off_text) {
    // Any state other than 1 (enabled) drops the event.
    if (feature.state != 1) {
      if (trace) fields(std::clog << off_text) << std::endl;
      return false;
    }
    // An id different from the latest enable means the event belongs to an earlier enable. For
    // example, after re-enabling changes the id from 7 to 8, late events tagged 7 are ignored.
    if (feature.id != r.id) {
      if (trace) fields(std::clog << "ignore spurious dsproc vad event: ") << " rid=" << feature.id << std::endl;
      return false;
    }
    return true;
  };
  switch (Type(r.type)) {
    case Type::vad:
      if (current(receiver->vad(), "ignore spurious dsproc vad event (dsproc disabled): "))
        receiver->dsproc_vad_event(VadEventOf(r));
      break;
    case Type::sd:
      if (current(receiver->sd(), "ignore spurious dsproc vad event (dsproc disabled): "))
        receiver->dsproc_sd_event(SdEventOf(r));
      break;
    case Type::bss:
      // BSS events need only the enabled state; their id is not compared.
      if (receiver->bss().state == 1) {
        const dsproc_bss_event event = BssEventOf(r);
        // The event lives on the stack, so the pointer the receiver gets is valid only during the
        // call.
        receiver->dsproc_bss_event(&event);
      } else if (trace) {
        fields(std::clog << "ignore spurious dsproc bss event (dsproc disabled): ") << std::endl;
      }
      break;
    // Tone and flags events are passed on whatever the feature states are.
    case Type::tone: {
      const dsproc_tone_event event = ToneEventOf(r);
      receiver->dsproc_tone_flt_event(&event);
      break;
    }
    case Type::flags: {
      const dsproc_flags_event event = FlagsEventOf(r);
      receiver->dsproc_flags_event(&event);
      break;
    }
    default: break;
  }
}

// ---- the receiver ----

DSProcReceiver::DSProcReceiver() { DSProcReceiverService::instance().Add(this); }

DSProcReceiver::~DSProcReceiver() { DSProcReceiverService::instance().Remove(this); }

// The common path of the configure requests: it reopens the device if needed and then sends
// DSPROC_CONFIGURE. The argument what labels the log when the device cannot be opened, and name
// labels an ioctl failure.
bool DSProcReceiver::Configure(Driver::Record<20>& record, const char* what, const char* name) {
  const int ts = dsproc_timeslot();
  if (!DSProcReceiverService::instance().CheckOpen()) {
    std::cerr << what << " fail: (interface not opened)" << " timeslot=" << ts << std::endl;
    return false;
  }
  return ProcessorRequest(Dsp::DSPROC_CONFIGURE, Driver::Arg(record), name, ts);
}

bool DSProcReceiver::configureVAD(const LGCP::VADParams& params) {
  const int ts = dsproc_timeslot();
  if (!DSProcReceiverService::instance().CheckOpen()) {
    std::cerr << "configure VAD fail: (interface not opened)" << " timeslot=" << ts << std::endl;
    return false;
  }
  // The version is asked on every configure; a failed ioctl returns -1 and so takes the non-v2
  // branch.
  const int version = platform::devices().ioctl(DSProcReceiverService::instance().fd(), Dsp::DSPROC_VERSION, uintptr_t(0));
  Driver::Record<20> record{};
  if (version == kVadInterfaceV2) {
    if (!params.is_v2()) {
      std::cerr << "DSPROC_CONFIGURE VAD: params not specified for v2: " << " timeslot=" << ts << std::endl;
      return false;
    }
    const TERM::VADParamsV2& v2 = params.get_v2();
    // Each value goes through int and is then narrowed: 70000 ms becomes 4464 in the 16-bit field,
    // while -3 dB stays -3.
    record = Dsp::PackVadV2(ts, uint16_t(int(v2.get_voice_th_msec())), uint16_t(int(v2.get_silence_th_msec())),
                            int8_t(int(v2.get_e_th_dB())));
  } else {
    record = Dsp::PackVadOther(ts);
  }
  if (!Configure(record, "configure VAD", "DSPROC_CONFIGURE VAD")) return false;
  std::clog << "DSPROC_CONFIGURE VAD" << " ts=" << ts << std::endl;
  return true;
}

bool DSProcReceiver::configureSD() {
  auto record = Dsp::PackConfigureHead(dsproc_timeslot(), Dsp::ConfigureKind::sd);
  if (!Configure(record, "configure SD", "DSPROC_CONFIGURE SD")) return false;
  std::clog << "DSPROC_CONFIGURE SD" << " ts=" << dsproc_timeslot() << std::endl;
  return true;
}

bool DSProcReceiver::EnableFeature(Feature& feature, bool on, uint32_t bit, const char* name) {
  // Skips the request when the state already matches; a state of -1 always sends one. So enabling
  // twice sends a single DSPROC_ENABLE.
  if (feature.state >= 0 && (feature.state != 0) == on) return true;
  const int ts = dsproc_timeslot();
  if (on) {
    // The new id for each enable is what lets Dispatch drop events from an earlier enable.
    const uint32_t id = DSProcReceiverService::instance().NextId();
    auto record = Dsp::PackFeatures(ts, id, bit);
    if (!ProcessorRequest(Dsp::DSPROC_ENABLE, Driver::Arg(record), std::string("DSPROC_ENABLE ") + name, ts, &id)) return false;
    std::cerr << "DSPROC_ENABLE " << name << " done:" << " timeslot=" << ts << " id=" << id << std::endl;
    // State and id change only after the driver accepts; a failed request leaves both as they
    // were.
    feature.state = 1;
    feature.id = id;
  } else {
    auto record = Dsp::PackFeatures(ts, 0, bit);
    if (!ProcessorRequest(Dsp::DSPROC_DISABLE, Driver::Arg(record), std::string("DSPROC_DISABLE ") + name, ts)) return false;
    std::cerr << "DSPROC_DISABLE " << name << " done:" << " timeslot=" << ts << std::endl;
    feature.state = 0;
  }
  return true;
}

bool DSProcReceiver::enableMute(bool receive, bool transmit) {
  // The same skip as in EnableFeature, applied to the pair: both directions must be known and both
  // must match.
  if (muteRx_ >= 0 && muteTx_ >= 0 && (muteRx_ != 0) == receive && (muteTx_ != 0) == transmit) return true;
  const int ts = dsproc_timeslot();
  if (receive || transmit) {
    const uint32_t id = DSProcReceiverService::instance().NextId();
    // One request carries both bits: receive alone gives mute_rx, and both give mute_rx | mute_tx.
    const uint32_t bits = (receive ? Dsp::Feature::mute_rx : 0) | (transmit ? Dsp::Feature::mute_tx : 0);
    auto record = Dsp::PackFeatures(ts, id, bits);
    if (!ProcessorRequest(Dsp::DSPROC_ENABLE, Driver::Arg(record), "DSPROC_ENABLE MUTE", ts, &id)) return false;
    std::cerr << "DSPROC_ENABLE MUTE done:" << " timeslot=" << ts << " id=" << id << std::endl;
    muteId_ = id;
  } else {
    // Both bits are cleared together. A change that keeps one direction muted goes through the
    // enable branch with only that bit.
    auto record = Dsp::PackFeatures(ts, 0, Dsp::Feature::mute_rx | Dsp::Feature::mute_tx);
    if (!ProcessorRequest(Dsp::DSPROC_DISABLE, Driver::Arg(record), "DSPROC_DISABLE MUTE", ts)) return false;
    std::cerr << "DSPROC_DISABLE MUTE done:" << " timeslot=" << ts << std::endl;
  }
  muteRx_ = receive;
  muteTx_ = transmit;
  return true;
}

bool DSProcReceiver::configureDelays(uint32_t rx, uint32_t tx, uint32_t selcal) {
  const int ts = dsproc_timeslot();
  auto record = Dsp::PackDelays(ts, rx, tx, selcal);
  if (!Configure(record, "configure Delays", "DSPROC_CONFIGURE DELAYS")) return false;
  std::clog << "DSPROC_CONFIGURE DELAYS" << " ts=" << ts << " rx=" << rx << " tx=" << tx << " selcal=" << selcal
            << std::endl;
  // Records whether any value was non-zero, so CleanBeforeDestroy resets the delays only in that
  // case.
  delaysSet_ = rx != 0 || tx != 0 || selcal != 0;
  return true;
}

bool DSProcReceiver::configureRxGain(int8_t gain) {
  const int ts = dsproc_timeslot();
  auto record = Dsp::PackRxGain(ts, gain);
  if (!Configure(record, "Configure Rx gain", "DSPROC_CONFIGURE RX GAIN")) return false;
  std::clog << "DSPROC_CONFIGURE RX GAIN" << " ts=" << ts << " gain_dB=" << int(gain) << std::endl;
  // The same rule for the gain: 0 dB counts as not set.
  gainSet_ = gain != 0;
  return true;
}

bool DSProcReceiver::configureToneFilter(uint16_t freq, bool enable, uint16_t duration, int8_t level) {
  const int ts = dsproc_timeslot();
  auto record = Dsp::PackToneFilter(ts, freq, enable ? 1 : 0, duration, level);
  if (!Configure(record, "Configure Tone Filter", "DSPROC_CONFIGURE TONE FILTER")) return false;
  std::clog << "DSPROC_CONFIGURE TONE FILTER" << " ts=" << ts << " freq=" << freq << ", en=" << int(enable)
            << ", dur_th_msec=" << duration << ", det_lvl_dB=" << int(level) << std::endl;
  return true;
}

bool DSProcReceiver::disableToneAll() {
  const int ts = dsproc_timeslot();
  if (!DSProcReceiverService::instance().CheckOpen()) {
    std::cerr << "Disable All Tone fail: (interface not opened)" << " timeslot=" << ts << std::endl;
    return false;
  }
  auto record = Dsp::PackFeatures(ts, 0, Dsp::Feature::tones);
  if (!ProcessorRequest(Dsp::DSPROC_DISABLE, Driver::Arg(record), "Disable All Tone", ts)) return false;
  std::clog << "DISABLE ALL TONE done: " << " ts=" << ts << std::endl;
  return true;
}

// Before the receiver goes away, this undoes each feature it has enabled and each non-zero delay
// or gain, then disables all tones regardless. A step that fails is logged and does not stop the
// steps after it.
void DSProcReceiver::CleanBeforeDestroy() {
  if (vad_.state == 1) disableVAD();
  if (bss_.state == 1) disableBSS();
  if (ng_.state == 1) disableNG();
  if (selcalSh_.state == 1) disableSelcalSh();
  if (delaysSet_) configureDelays(0, 0, 0);
  if (gainSet_) configureRxGain(0);
  disableToneAll();
}

}  // namespace Hardware
