/*
 * An AuthClient serves one auth-agent connection. Incoming bytes are assembled by reader_ into
 * records, and each record is handed to the owner's OnAuth. Answers queued by Send are flushed at
 * once, and the rest waits for POLLOUT. Close runs once: it releases the event and tells the
 * owner.
 */
#include "slots/modem/auth_client.h"

#include <cerrno>
#include <cstring>
#include <iostream>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/auth_socket.h"
#include "slots/modem/modem_factory.h"

AuthClient::AuthClient(ModemFactory& owner, int fd, std::string peer) : owner_(owner), peer_(std::move(peer)) {
  event_.Bind("AuthClient::OnSocketEvent", &AuthClient::OnSocketEvent, this);
  event_.Schedule(Fd(fd), POLLIN);
}

AuthClient::~AuthClient() { event_.Release(); }

void AuthClient::OnSocketEvent(int, short revents) {
  ++busy_;
  if (revents & POLLOUT) Flush();
  if (!closed_ && (revents & POLLIN)) Read();
  // Error or hangup alone closes the client. When data arrived as well, Read handles it and sees
  // the end or the error itself.
  if (!closed_ && (revents & (POLLERR | POLLHUP | POLLNVAL)) && !(revents & POLLIN)) Close();
  --busy_;
}

void AuthClient::Read() {
  // At most kRecordsPerWakeup complete records are handled per wakeup. Partial reads and EINTR
  // retries do not count toward the limit.
  for (int records = 0; records < kRecordsPerWakeup && !closed_;) {
    const ssize_t n = ::read(event_.fd(), reader_.space(), reader_.wanted());
    // A read of zero bytes means the peer closed its side.
    if (n == 0) return Close();
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) return;
      if (errno == EINTR) continue;
      return Close();
    }
    switch (reader_.received(size_t(n))) {
      case Modem::AuthRecordReader::State::partial: break;
      case Modem::AuthRecordReader::State::bad_length:
        owner_.Prefix(std::cerr) << "auth client " << peer_ << ": invalid record length " << reader_.refused_length()
                                 << std::endl;
        return Close();
      case Modem::AuthRecordReader::State::complete: {
        const Modem::AuthRecord record = reader_.take();
        ++records;
        // Without type and session words a record belongs to nobody.
        if (record.length < Modem::kAuthHeaderSize) {
          owner_.Prefix(std::cerr) << "auth client " << peer_ << ": record too short: " << record.length << " bytes"
                                   << std::endl;
          break;
        }
        // session_ follows the latest record before the owner sees it.
        session_ = record.session;
        owner_.OnAuth(*this, record);
        break;
      }
    }
  }
}

void AuthClient::Send(const uint8_t* data, size_t len) {
  if (closed_) return;
  // Pending output is bounded by kOutputLimit; past it the client is closed instead of buffering
  // more.
  if (output_.size() + len > kOutputLimit) {
    owner_.Prefix(std::cerr) << "auth client " << peer_ << ": does not read its answers" << std::endl;
    return Close();
  }
  output_.insert(output_.end(), data, data + len);
  ++busy_;
  Flush();
  --busy_;
}

void AuthClient::Flush() {
  while (!output_.empty()) {
    const ssize_t n = platform::send_to_auth_agent(event_.fd(), output_.data(), output_.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n < 0) owner_.Prefix(std::cerr) << "auth client " << peer_ << ": send fail: " << std::strerror(errno) << std::endl;
    // A send of zero bytes also closes the client, so the loop cannot spin on it.
    if (n <= 0) return Close();
    output_.erase(output_.begin(), output_.begin() + n);
  }
  // POLLOUT is requested only while output is pending, so an idle socket wakes the loop only for
  // reading.
  event_.SetEvents(short(POLLIN | (output_.empty() ? 0 : POLLOUT)));
}

void AuthClient::Close() {
  // The guard makes Close safe to repeat, so the owner is told only once.
  if (closed_) return;
  closed_ = true;
  event_.Release();
  owner_.OnClientClosed(*this);
}
