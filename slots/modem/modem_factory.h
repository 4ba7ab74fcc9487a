#pragma once
// Owner of the modems: counts the DSP modems of "/dev/mctl" and the free
// "hdlc" interfaces, makes the modem slots, and serves the local
// authentication socket whose clients speak for the slots' PPP sessions.

#include <list>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/loop/dpc.h"
#include "core/loop/event.h"
#include "slots/modem/auth_client.h"
#include "slots/slot_factory.h"

class ModemSlot;
class DspModemSlot;
class HdlcModemSlot;

class ModemFactory : public SlotFactory {
 public:
  static ModemFactory* instance();
  ~ModemFactory() override;

  const char* GetName() const override { return "Modem"; }
  Slot* INewSlot(const LGCP::CreateParams& params) override;
  void Query(LGCP::Resources& resources) override;

  std::ostream& Prefix(std::ostream& out) const;

  // A DSP modem slot gives its modem back.
  void ReleaseModemSlot(DspModemSlot* slot);
  // A digital modem slot gives its interface back.
  void ReleaseInterface(HdlcModemSlot* slot, const std::string& name);
  // A slot goes: it is forgotten in every list.
  void Forget(ModemSlot* slot);

  // Records of the clients.
  void OnAuth(AuthClient& client, const Modem::AuthRecord& record);
  void OnClientClosed(AuthClient& client);
  // The client speaking for session, or null.
  AuthClient* ClientOf(int session);

  int dsp_modems() const { return dspModems_; }
  const std::vector<std::string>& free_interfaces() const { return freeInterfaces_; }

 private:
  ModemFactory();
  void CountDspModems();
  void FindInterfaces();
  void OpenAuthSocket();
  void OnSocketEvent(int fd, short revents);
  void ReapClients();

  std::vector<DspModemSlot*> dspSlots_;
  std::vector<HdlcModemSlot*> digitalSlots_;
  std::vector<ModemSlot*> allSlots_;
  int dspModems_ = 0;
  Event authSocket_;
  std::list<std::unique_ptr<AuthClient>> clients_;
  std::vector<std::string> freeInterfaces_;
  Dpc reap_;
};
