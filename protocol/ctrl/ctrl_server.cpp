/*
 * Runs the gateway end of the control link. OnMessage decodes each aligned-PER message, retrying
 * once with out-of-range slot and connect-target numbers zeroed. Handle then records the seq and
 * slot, checks the envelope and offers the command to the bound services until one takes it. seq_,
 * slot_ and response_state_ describe the command being handled, and Success, Error, delayResponse
 * and SendSignal use them while a service runs; slot_ goes back to -1 after each message. Send
 * refuses a slot over 1023 or a frame over maxPayload, counts what it passes on and hands it to
 * the connection.
 */
#include "protocol/ctrl/ctrl_server.h"

#include "core/loop/mux_clock.h"

#include <iostream>
#include <algorithm>
#include <iterator>

#include "asn1/per/coder_env.h"
#include "core/diagnostics/ext.h"
#include "protocol/ctrl/ctrl_service.h"
#include "protocol/ctrl/envelope.h"

CtrlSrv::Server ctrlServer;

namespace CtrlSrv {

namespace {

constexpr int encodingReserve = 200;
// A TPKT frame carries at most 65535 octets, its 4-octet header included.
constexpr size_t maxPayload = 65535 - 4;

}  // namespace

// Whichever of a server and its services goes first, neither keeps a
// pointer to the other: a service outliving its server (a singleton bound to
// a short-lived server) finds itself unbound, and a service going first
// leaves the server's list.
Server::~Server() {
  Deactivate();
  for (Service* service : services_) service->server_ = nullptr;
}

void Server::Bind(Service* service) {
  // A service sits in only one server's list: binding it elsewhere first takes it out of the old
  // one.
  if (service->server_) service->server_->Unbind(service);
  services_.push_back(service);
  service->server_ = this;
}

void Server::Unbind(Service* service) {
  std::erase(services_, service);
  service->server_ = nullptr;
}

bool Server::Activate(Control::Service* connection) {
  // At most one connection is owned; the previous one is deactivated and deleted first.
  Deactivate();
  connection_ = connection;
  connection_->socket_layer().set_display_name("server");
  connection_->Bind(this);
  return connection_->Activate();
}

void Server::Deactivate() {
  if (!connection_) return;
  connection_->Deactivate();
  // Services hear of the disconnect here, whatever state the connection had reached.
  OnDisconnect();
  connection_->UnBind();
  delete connection_;
  connection_ = nullptr;
}

void Server::Success() {
  // Sent only while the command is unanswered, so a Success after a Success, an Error or
  // delayResponse is dropped.
  if (response_state_ != nothingSent) return;
  LGCP::Response response;
  response.get_success();
  SendResponse(seq_present_, seq_, slot_, response);
  response_state_ = successSent;
}

void Server::Error(LGCP::ErrorCause::Value cause) {
  // Only a repeated Error is dropped; an Error after a Success still goes out, so a command can
  // get a success and then an error.
  if (response_state_ == errorSent) return;
  LGCP::Response response;
  response.get_error() = cause;
  SendResponse(seq_present_, seq_, slot_, response);
  response_state_ = errorSent;
}

int Server::delayResponse() {
  // Marking the command answered keeps Handle from replying internal; the returned seq, with
  // GetSlot, is what delayedSuccess needs later.
  response_state_ = successSent;
  return seq_;
}

void Server::delayedSuccess(int slot, int seq) {
  LGCP::Response response;
  response.get_success();
  SendResponse(true, seq, slot, response);
}

void Server::SendSignal(const LGCP::Signal& signal) { SendSignal(slot_, signal); }

void Server::SendSignal(int slot, const LGCP::Signal& signal) {
  LGCP::Message message;
  // -1 stands for no slot, and the field is then left out.
  if (slot != -1) message.set_slot(LGCP::Message::slot::value_type(unsigned(slot)));
  message.get_pdu().set_signal(signal);
  Send(message);
}

bool Server::CheckServerConnection(bool& connected) const {
  // Returns false only when there is no connection; connected is then left untouched.
  if (!connection_) return false;
  connected = connection_->state() == Control::Service::State::Connected;
  return true;
}

void Server::OnHeartbeatTimeout() {
  if (connection_) connection_->Disconnect();
}

void Server::PutHeader(std::ostream& out) const {
  if (!connection_)
    out << "ctrl [null]: ";
  else if (connection_->state() != Control::Service::State::Connected)
    out << "ctrl [not connected]: ";
  else
    out << "ctrl [" << connection_->service_name() << "]: ";
}

void Server::OnConnect() {
  std::cout << ext::header(this) << "controller connect." << std::endl;
  counters_ = Counters{};
  Mux::gettimeval(connected_since_);
  for (Service* service : services_) service->OnConnect();
}

void Server::OnDisconnect() {
  for (Service* service : services_) service->OnDisconnect();
}

void Server::OnMessage(const char* data, int length) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(data);
  const size_t size = length > 0 ? size_t(length) : 0;
  const ASN1::CoderEnv env(ASN1::CoderEnv::per_Aligned);
  LGCP::Message message;
  if (env.decode(bytes, bytes + size, message, true)) {
    Handle(message, false);
  } else {
    // The decoder refuses a slot beyond its range; such a message is still
    // answered, with invalidSlot, when the rest of it decodes. A connect
    // target beyond the range reaches the services as it was sent.
    const OutOfRangeNumbers numbers = ClearOutOfRangeNumbers(bytes, size);
    LGCP::Message retry;
    // An empty copy means no number was out of range, so the decode failure stands and is counted.
    if (!numbers.cleared.empty() && env.decode(numbers.cleared.begin(), numbers.cleared.end(), retry, true)) {
      // The target was zeroed only so the message would decode; the value as sent is put back,
      // e.g. 2000 decodes as 0 and is restored to 2000.
      if (numbers.connect_target) retry.get_pdu().get_command().get_connect() = *numbers.connect_target;
      // When the slot was out of range the decoded one is 0, so Handle needs this flag to answer
      // invalidSlot.
      Handle(retry, numbers.slot);
    } else {
      ++counters_.undecodable;
      std::cerr << ext::header(this) << "receive fail: decode error!" << std::endl
                << " msg: " << ext::OutBufInHex(bytes, size) << std::endl;
    }
  }
  slot_ = -1;
}

void Server::Handle(const LGCP::Message& message, bool slot_out_of_range) {
  response_state_ = nothingSent;
  seq_present_ = message.has_seq();
  // Without a seq, seq_ keeps its old value and the response carries none.
  if (seq_present_) seq_ = message.get_seq().getValue();

  const LGCP::PDU& pdu = message.get_pdu();
  if (!pdu.is_command()) {
    // slot_ is still -1 from the end of the last message, so this error carries no slot.
    Error(LGCP::ErrorCause::unexpectedMsgType);
    return;
  }
  // Checked before slot_ is set, so for example slot 1024 gets invalidSlot in a reply that carries
  // no slot.
  if (message.has_slot() && (slot_out_of_range || message.get_slot().getValue() > 1023u)) {
    slot_ = -1;
    Error(LGCP::ErrorCause::invalidSlot);
    return;
  }
  slot_ = message.has_slot() ? int32_t(message.get_slot().getValue()) : -1;

  const LGCP::Command& command = pdu.get_command();
  ++counters_.commands;
  for (Service* service : services_) {
    // The first service that takes the command owns it, and later services never see it.
    if (!service->OnCommand(command)) continue;
    if (response_state_ == nothingSent) {
      std::cerr << ext::header(this) << "software error: server do NOT send ack!!!" << std::endl
                << "Please contact technical support." << std::endl;
      Error(LGCP::ErrorCause::internal);
    }
    return;
  }
  Error(LGCP::ErrorCause::unexpectedMsgType);
}

void Server::SendResponse(bool with_seq, int seq, int slot, const LGCP::Response& response) {
  LGCP::Message message;
  if (with_seq) message.set_seq(ASN1::INTEGER(seq));
  if (slot != -1) message.set_slot(LGCP::Message::slot::value_type(unsigned(slot)));
  message.get_pdu().set_response(response);
  Send(message);
}

void Server::Send(const LGCP::Message& message) {
  std::vector<uint8_t> bytes;
  bytes.reserve(encodingReserve);
  // The codec writes a slot beyond its range without complaint; the
  // controller would read another slot.
  const bool slot_in_range = !message.has_slot() || message.get_slot().getValue() <= 1023u;
  // The message is dropped and not counted.
  if (!slot_in_range || !ASN1::CoderEnv(ASN1::CoderEnv::per_Aligned).encode(message, std::back_inserter(bytes))) {
    std::cerr << ext::header(this) << "send fail: encode error!" << message << std::endl;
    return;
  }
  if (!connection_) {
    std::cerr << ext::header(this) << "send fail: Service not attached!" << std::endl;
    return;
  }
  // One frame cannot carry more; handing it down would abort the process.
  if (bytes.size() > maxPayload) {
    std::cerr << ext::header(this) << "send fail: message of " << bytes.size()
              << " bytes does not fit one frame!" << std::endl;
    return;
  }
  const LGCP::PDU& pdu = message.get_pdu();
  if (pdu.is_signal())
    ++counters_.signals;
  else if (pdu.is_response() && pdu.get_response().is_success())
    ++counters_.successes;
  else if (pdu.is_response())
    ++counters_.errors;
  connection_->Send(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
}

}  // namespace CtrlSrv
