/*
 * Runs a modem slot backed by the DSP modem driver. take_modem opens the driver device and asks it
 * for a modem id and a switch channel. initialise then sets the digital data modes and parameters
 * and turns both streams on. Last, it starts exactly one of these: a fax transfer program, a fax
 * originate request, a fax receiver, or pppd on "/dev/mdmN" after an originate or answer request.
 * request() packs word arguments big-endian into a fixed record. unbind closes the device and
 * tells the factory the modem is given back.
 */
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <iostream>

#include "platform/byte_order.h"
#include "platform/child_programs.h"
#include "platform/device_io.h"
#include "platform/paths.h"
#include "slots/modem/modem_factory.h"
#include "slots/modem/modem_slot.h"
#include "slots/modem/mctl_requests.h"

namespace {

constexpr const char* kFaxTransfer = "/usr/local/sbin/fax";
constexpr const char* kFaxReceiver = "/usr/local/bin/fax";

// errno is read at the moment of the call, so ErrorText must be used right after the failing call,
// before anything else can change errno.
const char* ErrorText() { return std::strerror(errno); }

}  // namespace

DspModemSlot::DspModemSlot(ModemFactory& owner, const TERM::ModemParams& params) : ModemSlot(owner, params) {}

DspModemSlot::~DspModemSlot() { CloseDevice(); }

void DspModemSlot::CloseDevice() {
  // device_ gives up the descriptor before it is closed, so a second call (the destructor after
  // unbind) finds device_ invalid and does nothing.
  if (device_.valid()) platform::devices().close(device_.release());
}

void DspModemSlot::unbind() {
  CloseDevice();
  owner_.ReleaseModemSlot(this);
}

bool DspModemSlot::request(uint32_t number, const int32_t* words, size_t count) {
  // The record always has kMaxWords words. Words not given stay zero, and a count above kMaxWords
  // is cut to kMaxWords.
  uint8_t record[Mctl::kMaxWords * 4] = {};
  for (size_t i = 0; i < count && i < Mctl::kMaxWords; ++i) platform::be::put32(record + 4 * i, uint32_t(words[i]));
  // A negative ioctl result is a failure; errno then holds the cause, which callers log through
  // ErrorText.
  return platform::devices().ioctl(device_, number, record) >= 0;
}

bool DspModemSlot::take_modem() {
  const int fd = platform::devices().open(Mctl::kDevice, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    Log(std::cerr) << "fail to open device: " << ErrorText() << std::endl;
    return false;
  }
  // device_ holds the descriptor from here on. Both later failures close it, so a failed take
  // leaves no device open.
  device_ = Fd(fd);
  const int id = platform::devices().ioctl(device_, Mctl::kAllocate, uintptr_t(0));
  if (id < 0) {
    Log(std::cerr) << "insufficient resources : " << ErrorText() << std::endl;
    CloseDevice();
    return false;
  }
  const int channel = platform::devices().ioctl(device_, Mctl::kTimeslot, uintptr_t(0));
  if (channel < 0) {
    Log(std::cerr) << "get timeslot fail : " << ErrorText() << std::endl;
    CloseDevice();
    return false;
  }
  // modem_id_ and channel_ are set only once both requests have succeeded.
  modem_id_ = id;
  channel_ = channel;
  return true;
}

void DspModemSlot::initialise() {
  // The flag is set before take_modem, so initialise runs at most once per slot: after a failure,
  // a second call does not retry.
  if (initialised_) return;
  initialised_ = true;
  if (!take_modem()) return;

  if (params_.has_ddm()) {
    int32_t flags = 0;
    for (const auto& mode : params_.get_ddm()) {
      // The modes build a bit set: V.110 is 1, 8-bit is 2, 7-bit is 4. A list of V.110 and 7-bit
      // gives flags 5; other modes add nothing.
      switch (mode.asInt()) {
        case TERM::DigitalDataModeEnum::ddmV110: flags |= 1; break;
        case TERM::DigitalDataModeEnum::ddm8BIT: flags |= 2; break;
        case TERM::DigitalDataModeEnum::ddm7BIT: flags |= 4; break;
        default: break;
      }
    }
    const int32_t words[] = {modem_id_, flags};
    if (!request(Mctl::kSetDdm, words, 2)) {
      Log(std::cerr) << "set DDM failed : " << ErrorText() << std::endl;
      // A failed DDM request ends initialisation here: no parameters are set, no stream is turned
      // on and no program starts.
      return;
    }
  }
  const int32_t reset[] = {modem_id_, -1};
  // Parameters are reset before the configured offsets are written. A failed reset, or a failed
  // single parameter, is only logged and the loop goes on.
  if (!request(Mctl::kResetParams, reset, 2)) Log(std::cerr) << "reset dmp parameters failed : " << ErrorText() << std::endl;
  if (params_.has_dmp()) {
    for (const auto& p : params_.get_dmp()) {
      const int32_t words[] = {modem_id_, p.get_offset().getValue(), p.get_value().getValue()};
      if (!request(Mctl::kSetParam, words, 3))
        Log(std::cerr) << "set dmp parameter " << "index=" << words[1] << " value=" << words[2]
                       << " failed : " << ErrorText() << std::endl;
    }
  }
  // Both streams are turned on before any call request or program start below.
  OnChangeOutputStream(true);
  OnChangeInputStream(true);

  // {id, -1} is the argument record shared by the fax originate, originate and answer requests.
  const int32_t modem[] = {modem_id_, -1};
  if (params_.has_fax()) {
    if (params_.has_execargs()) {
      // The fax transfer always gets "-m <modem id>" first, then at most kMaxExecArgs configured
      // arguments. A configured execfile replaces the default path.
      std::vector<std::string> args = {"-m", std::to_string(modem_id_)};
      const auto& extra = params_.get_execargs();
      for (size_t i = 0; i < extra.size() && i < kMaxExecArgs; ++i) args.push_back(extra[i]);
      const std::string path = params_.has_execfile() ? std::string(params_.get_execfile()) : kFaxTransfer;
      if (fax_exec(path, std::move(args), "executing fax transfer"))
        Log(std::clog) << "fax transfer executed" << " modem=" << modem_id_ << " ts=" << channel_ << std::endl;
    } else if (params_.has_originate()) {
      if (!request(Mctl::kOriginateFax, modem, 2)) Log(std::cerr) << "originate failed : " << ErrorText() << std::endl;
    } else {
      // The device descriptor is closed before the receiver starts, so the slot holds none in this
      // mode.
      CloseDevice();
      char stamp[16] = "00-00-00";
      const std::time_t now = std::time(nullptr);
      std::tm local{};
      // If local time cannot be read, the stamp stays "00-00-00". At 14:05:09 the file is
      // "/var/fax-14-05-09.g3", passed through platform::resolve.
      if (localtime_r(&now, &local)) std::strftime(stamp, sizeof stamp, "%H-%M-%S", &local);
      platform::ChildProgram program;
      program.path = kFaxReceiver;
      program.args = {"-m", std::to_string(modem_id_), "receive", platform::resolve(std::string("/var/fax-") + stamp + ".g3")};
      program.delay_s = 1;
      program.announce = "executing";
      // Nobody waits for the receiver: the child service reaps it.
      if (platform::start_child(program) < 0)
        Log(std::cerr) << "vfork fail: " << ErrorText() << std::endl;
      else
        Log(std::clog) << "fax receiver executed" << " modem=" << modem_id_ << " ts=" << channel_ << std::endl;
    }
    // Every fax mode ends here, so pppd starts only for slots without fax.
    return;
  }
  if (params_.has_originate()) {
    if (!request(Mctl::kOriginate, modem, 2)) {
      Log(std::cerr) << "originate failed : " << ErrorText() << std::endl;
      return;
    }
    // An originating slot runs pppd with the "coptions" file on the modem's device: modem id 3
    // gives "/dev/mdm3".
    pppd_exec("/usr/local/etc/ppp/coptions", "/dev/mdm" + std::to_string(modem_id_));
    return;
  }
  // A slot with neither fax nor originate answers. If the answer request fails, no pppd is
  // started.
  if (!request(Mctl::kAnswer, modem, 2)) {
    Log(std::cerr) << "answer failed : " << ErrorText() << std::endl;
    return;
  }
  pppd_exec("/usr/local/etc/ppp/aoptions", "/dev/mdm" + std::to_string(modem_id_));
}
