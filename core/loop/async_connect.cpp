/*
 * Starts a non-blocking TCP connect, then waits on the loop until the socket becomes writable or
 * the timer expires, whichever comes first. Complete() is the single exit. It acts only while the
 * status is connecting, frees the event, timer and socket, and calls the owned handler last,
 * handing over the socket only on success.
 */
#include "core/loop/async_connect.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>

#include "core/config/inet4_addr.h"

namespace ASync {

void Connect::Bind(Handler* handler) {
  // The handler is owned, so rebinding the same pointer must not delete it.
  if (handler_ != handler) delete handler_;
  handler_ = handler;
}

void Connect::UnBind() {
  delete handler_;
  handler_ = nullptr;
}

void Connect::Start(const std::string& address, unsigned ms) {
  status_ = Status::connecting;
  socket_ = Fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP));
  if (!socket_.valid() || !socket_.NonBlock()) {
    Complete(Status::failed);
    return;
  }
  INet4::Addr addr;
  if (!addr.Assign(address)) {
    Complete(Status::failed);
    return;
  }
  const sockaddr_in& sa = addr.sockaddr();
  // An immediate connect completes inside Start(), so the handler can run before Start() returns.
  if (::connect(socket_, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0) {
    Complete(Status::connected);
    return;
  }
  if (errno != EINPROGRESS) {
    Complete(Status::failed);
    return;
  }
  event_.Bind<Connect>("Connect::OnSocketEvent", &Connect::OnSocketEvent, this);
  event_.Schedule(socket_, POLLOUT);
  timer_.set(ms, &Connect::OnTimeOut, this);
}

void Connect::OnSocketEvent(int, short revents) {
  if (revents & (POLLERR | POLLHUP | POLLNVAL)) {
    Complete(Status::failed);
    return;
  }
  if (!(revents & POLLOUT)) return;
  int error = 0;
  socklen_t len = sizeof error;
  // Being writable does not mean the connect succeeded; SO_ERROR holds its result.
  if (::getsockopt(socket_, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0) {
    Complete(Status::failed);
    return;
  }
  Complete(Status::connected);
}

void Connect::OnTimeOut(Timer*) { Complete(Status::failed); }

void Connect::Complete(Status::Type status) {
  if (status_ != Status::connecting) return;
  status_ = status;
  Fd result;
  // Every other outcome passes a default-constructed Fd.
  if (status == Status::connected) result = socket_;
  socket_.close();
  event_.UnBind();
  event_.Release();
  timer_.reset();
  if (handler_) handler_->Invoke(status, std::move(result));
}

}  // namespace ASync
