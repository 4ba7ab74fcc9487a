/*
 * Encodes the ping commands once and drives them over a blocking socket as a controller that
 * matches answers to commands by seq. The frame at index i carries seq i + 1, and Send and Receive
 * share per-index pending flags and send times. next_ walks the indices in a cycle, so a seq is
 * sent again only after its earlier answer was received. NextFrame cuts TPKT frames out of a
 * receive buffer that keeps the unread bytes between in_begin_ and in_end_.
 */
#include "bench/ctrl/ping_controller.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <iterator>

#include "asn1/per/coder_env.h"
#include "protocol/lgcp/LGCP.h"

namespace bench {

namespace {

// Version byte, reserved byte and a 16-bit big-endian length that counts these four bytes too.
constexpr size_t tpktHeader = 4;

// Retries on EINTR and stops on an error or a zero-byte send; MSG_NOSIGNAL turns a closed peer
// into an error instead of SIGPIPE.
bool WriteAll(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
  }
  return true;
}

}  // namespace

// The header is four placeholder bytes that are filled in once the aligned PER payload is
// appended; a 6-byte payload gives a size of 10 and the header 3, 0, 0, 10.
PingFrames::PingFrames(int count) {
  const ASN1::CoderEnv env(ASN1::CoderEnv::per_Aligned);
  frames_.reserve(size_t(count));
  for (int i = 0; i < count; ++i) {
    LGCP::Message message;
    message.set_seq(ASN1::INTEGER(seq_of(i)));
    message.get_pdu().get_command().get_ping();
    Bytes frame(tpktHeader);
    env.encode(message, std::back_inserter(frame));
    frame[0] = 3;
    frame[1] = 0;
    frame[2] = uint8_t(frame.size() >> 8);
    frame[3] = uint8_t(frame.size());
    frames_.push_back(std::move(frame));
  }
}

// sent_at_ and pending_ hold one entry per frame. The timeout splits milliseconds into seconds and
// microseconds: 1500 gives {1, 500000}.
PingController::PingController(int fd, Expect expect, const PingFrames& frames, int answer_timeout_ms)
    : fd_(fd),
      expect_(expect),
      frames_(frames),
      sent_at_(size_t(frames.count())),
      pending_(size_t(frames.count()), false),
      in_(64 * 1024) {
  // A server that stops answering ends the run instead of hanging it.
  timeval tv{answer_timeout_ms / 1000, (answer_timeout_ms % 1000) * 1000};
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

PingController::~PingController() { Close(); }

void PingController::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// Fails when the frame at the next index still awaits its answer. next_ advances before the write,
// so a failed write leaves that index unmarked. The send time is taken before writing, so the
// round trip includes the send.
bool PingController::Send() {
  const int index = next_;
  if (pending_[size_t(index)]) {
    failure_ = "every seq is outstanding";
    return false;
  }
  next_ = (next_ + 1) % frames_.count();
  const Bytes& frame = frames_.frame(index);
  sent_at_[size_t(index)] = Clock::now();
  if (!WriteAll(fd_, frame.data(), frame.size())) {
    failure_ = std::string("send failed: ") + std::strerror(errno);
    return false;
  }
  pending_[size_t(index)] = true;
  ++outstanding_;
  return true;
}

// A 16-bit length is at most 65535, so after compaction any frame fits in the 64 KiB buffer. The
// returned payload points into in_, and the next call's memmove can overwrite it. A recv of 0
// means the peer closed; EAGAIN means SO_RCVTIMEO expired.
bool PingController::NextFrame(const uint8_t*& payload, size_t& length) {
  for (;;) {
    const size_t have = in_end_ - in_begin_;
    if (have >= tpktHeader) {
      const uint8_t* head = in_.data() + in_begin_;
      const size_t frame = size_t(head[2]) << 8 | head[3];
      if (head[0] != 3 || frame < tpktHeader) {
        failure_ = "answer stream is not TPKT";
        return false;
      }
      if (have >= frame) {
        payload = head + tpktHeader;
        length = frame - tpktHeader;
        in_begin_ += frame;
        return true;
      }
    }
    if (in_begin_ > 0) {
      std::memmove(in_.data(), in_.data() + in_begin_, have);
      in_begin_ = 0;
      in_end_ = have;
    }
    ssize_t n = ::recv(fd_, in_.data() + in_end_, in_.size() - in_end_, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) {
      failure_ = "server closed the connection";
      return false;
    }
    if (n < 0) {
      failure_ = errno == EAGAIN || errno == EWOULDBLOCK ? std::string("no answer in time")
                                                         : std::string("receive failed: ") + std::strerror(errno);
      return false;
    }
    in_end_ += size_t(n);
  }
}

// Only the first failure text is kept, for the report.
void PingController::Wrong(const std::string& what) {
  ++errors_;
  if (failure_.empty()) failure_ = what;
}

// The time is taken before decoding, so decoding is not part of the round trip. Seq 1 maps to
// index 0; an unknown or already answered seq counts as an error and leaves pending_ unchanged.
// Answers are still checked when record is false.
bool PingController::Receive(bool record) {
  const uint8_t* payload = nullptr;
  size_t length = 0;
  if (!NextFrame(payload, length)) return false;
  const Clock::time_point now = Clock::now();

  LGCP::Message answer;
  if (!ASN1::CoderEnv(ASN1::CoderEnv::per_Aligned).decode(payload, payload + length, answer)) {
    Wrong("answer does not decode");
    return true;
  }
  if (!answer.has_seq()) {
    Wrong("answer without seq");
    return true;
  }
  const long seq = long(answer.get_seq().getValue());
  const long index = seq - PingFrames::seq_of(0);
  if (index < 0 || index >= frames_.count() || !pending_[size_t(index)]) {
    Wrong("answer to seq " + std::to_string(seq) + ", which is not outstanding");
    return true;
  }
  pending_[size_t(index)] = false;
  --outstanding_;
  if (record) samples_.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(now - sent_at_[size_t(index)]).count());

  bool right = false;
  if (expect_ == Expect::Success) {
    right = !answer.has_slot() && answer.get_pdu().is_response() && answer.get_pdu().get_response().is_success();
  } else {
    const Bytes& sent = frames_.frame(int(index));
    right = length + tpktHeader == sent.size() && std::equal(payload, payload + length, sent.begin() + tpktHeader);
  }
  if (!right) Wrong("wrong answer to seq " + std::to_string(seq));
  return true;
}

// Nearest rank on a copy, so the caller's samples keep their order: 10 samples at 0.5 give rank 5,
// index 4. A fraction of 0 clamps to the minimum, and an empty set gives 0.
double PercentileMicros(std::vector<int64_t> samples, double fraction) {
  if (samples.empty()) return 0;
  size_t rank = size_t(std::ceil(fraction * double(samples.size())));
  rank = std::clamp<size_t>(rank, 1, samples.size()) - 1;
  std::nth_element(samples.begin(), samples.begin() + long(rank), samples.end());
  return double(samples[rank]) / 1000.0;
}

}  // namespace bench
