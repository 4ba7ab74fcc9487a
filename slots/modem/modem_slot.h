#pragma once
// A dial-up data call on a TDM channel: a modem (an analogue one of the DSP
// modem driver, or a synchronous HDLC interface) with the PPP daemon or a fax
// program running on it as a child process. The PPP session's user is
// authenticated by the controller through the local authentication socket.

#include <ostream>
#include <string>

#include "core/loop/child_wait.h"
#include "core/loop/fd.h"
#include "core/loop/timer.h"
#include "slots/modem/auth_record.h"
#include "slots/slot.h"

class ModemFactory;

class ModemSlot : public Slot {
 public:
  static constexpr unsigned kTerminateMs = 5000;

  ModemSlot(ModemFactory& owner, const TERM::ModemParams& params);
  ~ModemSlot() override;

  // The authentication session id of this slot's agent.
  virtual int modem_id() const = 0;
  // Returns the modem to the factory.
  virtual void unbind() = 0;

  // Slot.
  bool IActivate(const TERM::TermActivateParams& params) override;
  bool IBeforeDestroy() override;
  const char* GetName() const override { return "generic-modem"; }
  void IDescribe(std::ostream& out) override;

  // One record of this slot's authentication agent.
  void OnAuth(const Modem::AuthRecord& record);

  int child_pid() const { return pid_; }

 protected:
  // The most extra words a child program's command line takes from the controller.
  static constexpr size_t kMaxExecArgs = 62;

  std::ostream& Log(std::ostream& out) const;
  // Runs the PPP daemon with the options file on the device (or interface).
  void pppd_exec(const std::string& options, const std::string& device);
  // Runs program watched by on_fax_terminate; false when no child was made.
  bool fax_exec(const std::string& path, std::vector<std::string> args, const char* announce);
  // SIGKILL to a child still known.
  void pppd_kill();

  const TERM::ModemParams params_;
  ModemFactory& owner_;

 private:
  void on_terminate(int status);
  void on_fax_terminate(int status);
  void child_ended();
  void on_terminate_timeout();
  int started(int pid);

  int pid_ = -1;
  ChildWait wait_;
  Timer terminate_;
};

// One analogue modem of "/dev/mctl", taken when a connection first uses the
// slot and kept until the slot goes.
class DspModemSlot : public ModemSlot {
 public:
  DspModemSlot(ModemFactory& owner, const TERM::ModemParams& params);
  ~DspModemSlot() override;

  int modem_id() const override { return modem_id_; }
  void unbind() override;

  bool IOnOutputStream() override { return initialise(), true; }
  bool IOnInputStream() override { return initialise(), true; }
  int IGetTransmitChannel() override { return channel_; }
  int IGetReceiveChannel() override { return channel_; }
  const char* GetName() const override { return "dsp-modem"; }

 private:
  void initialise();
  bool take_modem();
  bool request(uint32_t number, const int32_t* words, size_t count);
  void CloseDevice();

  Fd device_;
  int channel_ = -1;
  int modem_id_ = -1;
  bool initialised_ = false;
};

// A synchronous HDLC interface ("hdlc%d") switched to PPP for an ISDN data
// call; back to plain HDLC and down when the slot goes.
class HdlcModemSlot : public ModemSlot {
 public:
  HdlcModemSlot(ModemFactory& owner, const TERM::ModemParams& params, std::string interface);
  ~HdlcModemSlot() override;

  int modem_id() const override { return -1; }
  void unbind() override;

  bool IOnOutputStream() override { return initialise(), true; }
  bool IOnInputStream() override { return initialise(), true; }
  int IGetTransmitChannel() override { return channel_; }
  int IGetReceiveChannel() override { return channel_; }
  const char* GetName() const override { return "digital-modem"; }

  const std::string& interface() const { return interface_; }

 private:
  void initialise();
  void release_interface();

  std::string interface_;
  int channel_ = -1;
  bool bound_ = true;
};
