#pragma once
// The E1 trunks: each trunk's framer status reported to the controller once
// a second, the trunks that take their clock from the line (the TCLK mask),
// and channel-associated signalling (CAS) on the trunks' timeslots.

#include <array>
#include <cstdint>
#include <map>
#include <utility>
#include <ostream>

#include "core/loop/event.h"
#include "core/loop/fd.h"
#include "core/loop/timer.h"
#include "hardware/e1/e1_records.h"
#include "hardware/e1/e1_requests.h"
#include "protocol/ctrl/ctrl_service.h"

class E1Ctl : public CtrlSrv::Service {
 public:
  static constexpr unsigned kStatusPeriodMs = 1000;

  static E1Ctl* instance();

  void OnConnect() override;
  void OnDisconnect() override;
  // Takes ioctl (CAS) and trunkCfg; both are answered with success.
  bool OnCommand(const LGCP::Command& command) override;

  void PutHeader(std::ostream& out) const { out << "E1: "; }

  uint32_t tclk_mask() const { return tclk_; }
  bool cas_open(int trunk) const { return trunk >= 0 && trunk < E1::kTrunks && casOpen_[size_t(trunk)]; }

  // What the drivers said last, for the operator's view.
  // The framer's last status of the trunk; null before the first read.
  const E1::SyncStatus* last_status(int trunk) const {
    return trunk >= 0 && trunk < E1::kTrunks && haveStatus_[size_t(trunk)] ? &status_[size_t(trunk)] : nullptr;
  }
  struct CasBits {
    int rx = -1, tx = -1;
  };
  // The last bits reported per {trunk, timeslot} on trunks with CAS open.
  const std::map<std::pair<int, int>, CasBits>& cas_bits() const { return casBits_; }

 private:
  E1Ctl() = default;
  ~E1Ctl() override;

  // Framer status and TCLK (e1_ctl.cpp).
  bool IsOpen();
  void SetMode(const LGCP::TrunkCfg& cfg);
  void UpdateTclk();
  void SendStatus();
  void OnCheckStatus();
  void SetTimer();

  // CAS (e1_cas.cpp). Results reach the controller only as cas signals.
  bool CheckOpenCas();
  void CloseCasDevice();
  void ForgetCasBits(int trunk);
  void HandleCas(const LGCP::IoctlParams& params);
  void HandleCasOpen(E1::CasChannel channel, int value);
  void HandleCasClose(E1::CasChannel channel);
  void HandleCasSet(E1::CasChannel channel, int value);
  void HandleCasGet(E1::CasChannel channel);
  void SignalReadBack(E1::CasChannel channel);
  void OnUpdateCas(int fd, short revents);
  void SendCASSignal(int trunk, int timeslot, int rx, int tx);
  void SendCASTrunkStatus(int trunk, int status) { SendCASSignal(trunk, 0, status, 0); }

  Timer statusTimer_;
  Fd cas_;
  Event casEvent_;
  int maintenance_ = -1;
  std::array<int, E1::kTrunks> casOpen_{};
  uint32_t tclk_ = 0;
  std::array<E1::SyncStatus, E1::kTrunks> status_{};
  std::array<bool, E1::kTrunks> haveStatus_{};
  std::map<std::pair<int, int>, CasBits> casBits_;
};
