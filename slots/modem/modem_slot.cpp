/*
 * Holds what both modem slot kinds share. It starts and watches at most one child per slot (pppd
 * or a fax program). The child's end becomes an abort, or during destroy the slot's release.
 * Records from the authentication client become ModemProceeding messages, and activation answers
 * the client with an accept record and an IP record. Destroy sends HUP to a running child and sets
 * a timer that kills the child if it has not ended in time.
 */
#include "slots/modem/modem_slot.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>

#include "platform/child_programs.h"
#include "platform/paths.h"
#include "slots/modem/modem_factory.h"

namespace {

constexpr const char* kPppd = "/usr/local/sbin/pppd";

// Dotted text to a host-order address; 0 for text that is none.
uint32_t Address(const std::string& text) {
  in_addr a{};
  if (::inet_pton(AF_INET, text.c_str(), &a) != 1) return 0;
  return ntohl(a.s_addr);
}

BASE::INTEGER64Bits Split(uint64_t value) {
  BASE::INTEGER64Bits out;
  // The value is split into two 32-bit halves, each cast to int. 0x100000005 gives high 1 and low
  // 5; a half above 0x7FFFFFFF becomes a negative int.
  out.get_low() = int(uint32_t(value));
  out.get_high() = int(uint32_t(value >> 32));
  return out;
}

}  // namespace

ModemSlot::ModemSlot(ModemFactory& owner, const TERM::ModemParams& params) : params_(params), owner_(owner) {}

ModemSlot::~ModemSlot() {
  // A child still running when the slot goes (the daemon ends) is not left
  // behind.
  if (pid_ > 0) platform::signal_child(pid_, SIGKILL);
  // The slot is removed from every factory list as it goes.
  owner_.Forget(this);
}

std::ostream& ModemSlot::Log(std::ostream& out) const {
  PutHeader(out);
  return out;
}

int ModemSlot::started(int pid) {
  pid_ = pid;
  // pid_ and the wait are set together. Callers bind wait_ to the matching end handler before the
  // child starts.
  wait_.Attach(pid);
  return pid;
}

void ModemSlot::pppd_exec(const std::string& options, const std::string& device) {
  // A running child makes this a no-op, so one slot never has two children.
  if (pid_ > 0) return;
  platform::ChildProgram program;
  program.path = params_.has_execfile() ? std::string(params_.get_execfile()) : kPppd;
  // Configured arguments replace the defaults entirely. The defaults are "file <resolved options>
  // <device>", plus "remotenumber <cid>" only when a caller id is set.
  if (params_.has_execargs()) {
    const auto& args = params_.get_execargs();
    for (size_t i = 0; i < args.size() && i < kMaxExecArgs; ++i) program.args.push_back(args[i]);
  } else {
    program.args = {"file", platform::resolve(options), device};
    const std::string& cid = params_.get_cid();
    if (!cid.empty()) {
      program.args.push_back("remotenumber");
      program.args.push_back(cid);
    }
  }
  // The end of pppd goes to on_terminate.
  wait_.Bind(this, &ModemSlot::on_terminate);
  const int pid = platform::start_child(program);
  if (pid < 0) {
    // errno is saved first because logging may change it; OnAbort gets the same code.
    const int error = errno;
    Log(std::cerr) << "vfork fail: " << std::strerror(error) << std::endl;
    OnAbort(error);
    return;
  }
  started(pid);
  Log(std::clog) << "pppd executed" << " cid=\"" << std::string(params_.get_cid()) << "\" pid=" << pid << std::endl;
}

bool ModemSlot::fax_exec(const std::string& path, std::vector<std::string> args, const char* announce) {
  platform::ChildProgram program;
  program.path = path;
  program.args = std::move(args);
  program.announce = announce;
  // A fax child ends in on_fax_terminate instead, which also reports the pages.
  wait_.Bind(this, &ModemSlot::on_fax_terminate);
  const int pid = platform::start_child(program);
  if (pid < 0) {
    const int error = errno;
    Log(std::cerr) << "vfork fail: " << std::strerror(error) << std::endl;
    OnAbort(error);
    return false;
  }
  started(pid);
  return true;
}

void ModemSlot::pppd_kill() {
  if (pid_ <= 0) return;
  Log(std::cerr) << "pppd isn't terminated, killing ..." << std::endl;
  platform::signal_child(pid_, SIGKILL);
  // The end is reaped by the child service; nobody waits for it any more.
  wait_.Detach();
  // With pid_ at -1, IBeforeDestroy sees no child and a later pppd_exec may start a new one.
  pid_ = -1;
}

void ModemSlot::on_terminate(int status) {
  Log(std::clog) << "pppd terminated with code " << status << std::endl;
  pid_ = -1;
  // During destroy, the child's end finishes the destroy instead of aborting.
  if (destroying()) return child_ended();
  OnAbort(status);
}

void ModemSlot::on_fax_terminate(int status) {
  Log(std::clog) << "fax terminated with code " << status << std::endl;
  // A nonzero low byte is logged as a failure, and the next byte is the page count: status 0x0300
  // means 3 pages with no failure.
  if (status & 0xFF) Log(std::cerr) << "fax transfer failed" << std::endl;
  const int pages = (status >> 8) & 0xFF;
  Log(std::clog) << "pages received: " << pages << std::endl;
  TERM::ModemProceeding proceeding;
  TERM::MdmAccounting& acct = proceeding.get_acct();
  acct.get_octetsOut() = Split(0);
  // The page count goes out in the octetsIn counter; all other counters are 0.
  acct.get_octetsIn() = Split(uint64_t(pages));
  acct.get_packetsOut() = Split(0);
  acct.get_packetsIn() = Split(0);
  acct.get_time() = Split(0);
  OnModem(proceeding);
  pid_ = -1;
  if (destroying()) return child_ended();
  OnAbort(status);
}

void ModemSlot::child_ended() {
  // The timeout is cancelled so it cannot fire after the slot is deleted.
  terminate_.reset();
  unbind();
  on_release();  // deletes this slot
}

bool ModemSlot::IBeforeDestroy() {
  // With no child, the slot unbinds and returns true at once. Otherwise it returns false, and the
  // destroy finishes later in child_ended or on_terminate_timeout.
  if (pid_ <= 0) {
    unbind();
    return true;
  }
  Log(std::clog) << "sent HUP to pppd." << std::endl;
  platform::signal_child(pid_, SIGHUP);
  // If the child has not ended within kTerminateMs, on_terminate_timeout kills it.
  terminate_.set(kTerminateMs, &ModemSlot::on_terminate_timeout, this);
  return false;
}

void ModemSlot::on_terminate_timeout() {
  Log(std::cerr) << "pppd terminate timeout!" << std::endl;
  // pppd_kill detaches the wait, so on_terminate does not also run for this child. The release
  // below is the only one.
  pppd_kill();
  if (destroying()) {
    unbind();
    on_release();  // deletes this slot
  }
}

bool ModemSlot::IActivate(const TERM::TermActivateParams& params) {
  if (!params.is_modem()) {
    Log(std::cerr) << "modem's activation requests parameter." << std::endl;
    return false;
  }
  const TERM::ModemUserParameters& user = params.get_modem();
  AuthClient* client = owner_.ClientOf(modem_id());
  // Activation with no open client for this modem id is logged but still reported as success.
  if (!client) {
    Log(std::clog) << "send error: unknown auth " << modem_id() << " session." << std::endl;
    return true;
  }
  const auto accept = Modem::AuthAcceptRecord(modem_id());
  Modem::AuthIp ip;
  ip.remote = Address(user.get_remoteAddr());
  ip.netmask = Address(user.get_netmask());
  ip.gateway = Address(user.get_gateway());
  ip.dns = Address(user.get_dns());
  ip.mtu = uint32_t(user.get_mtu().getValue());
  const auto address = Modem::AuthIpRecord(modem_id(), ip);
  client->Send(accept.data(), accept.size());
  // Send closes the client on a write error, so the IP record goes only if the accept left the
  // client open.
  if (!client->closed()) client->Send(address.data(), address.size());
  return true;
}

void ModemSlot::OnAuth(const Modem::AuthRecord& record) {
  switch (record.type) {
    case Modem::kAuthRequest: {
      // Only a record of exactly kAuthRequestSize bytes is parsed. Any other length is logged and
      // dropped.
      if (record.length != Modem::kAuthRequestSize) {
        Log(std::cerr) << "auth request, invalid size: " << record.length << std::endl;
        return;
      }
      const Modem::AuthRequest request = Modem::ParseAuthRequest(record);
      TERM::ModemProceeding proceeding;
      proceeding.get_auth().get_username() = request.username;
      proceeding.get_auth().get_password() = request.password;
      OnModem(proceeding);
      return;
    }
    case Modem::kAccounting: {
      if (record.length != Modem::kAccountingSize) {
        Log(std::cerr) << "auth accounting, invalid size: " << record.length << std::endl;
        return;
      }
      const Modem::Accounting a = Modem::ParseAccounting(record);
      TERM::ModemProceeding proceeding;
      TERM::MdmAccounting& acct = proceeding.get_acct();
      acct.get_octetsOut() = Split(a.octets_out);
      acct.get_octetsIn() = Split(a.octets_in);
      acct.get_packetsOut() = Split(a.packets_out);
      acct.get_packetsIn() = Split(a.packets_in);
      // The session time is 32-bit, so its high half is always 0.
      acct.get_time() = Split(a.session_time);
      OnModem(proceeding);
      return;
    }
    // Accept and IP records are ones this side sends. When received, they are only logged.
    case Modem::kAuthAccept: Log(std::cerr) << "auth accept, ignored." << std::endl; return;
    case Modem::kAuthIp: Log(std::cerr) << "auth ip, ignored." << std::endl; return;
    default:
      // An unknown type is logged in hex, and the stream is set back to decimal after it.
      Log(std::cerr) << "unknown request from portslave: " << std::hex << record.type << std::dec << std::endl;
  }
}

void ModemSlot::IDescribe(std::ostream& out) {
  // "-" stands for no running child.
  out << "modem id: " << modem_id() << '\n' << "child pid: " << (pid_ > 0 ? std::to_string(pid_) : "-") << '\n';
}
