#pragma once
// The controller side of the ping benchmark: a blocking TCP client that keeps
// a number of {seq N, ping} commands outstanding, matches each answer to its
// command by seq, checks it and records the round-trip time.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

using Bytes = std::vector<uint8_t>;

// What a correct answer to {seq N, ping} is.
enum class Expect {
  Success,  // {seq N, response success}, as the control server answers
  Echo,     // the very frame that was sent, as the echo baseline answers
};

// The TPKT frames of {seq N, ping} for seq 1..count, encoded once so that
// the controller spends the same little time on each command whatever serves it.
class PingFrames {
 public:
  explicit PingFrames(int count);
  int count() const { return int(frames_.size()); }
  const Bytes& frame(int index) const { return frames_[size_t(index)]; }
  // The seq carried by the frame at index.
  static int32_t seq_of(int index) { return index + 1; }

 private:
  std::vector<Bytes> frames_;
};

class PingController {
 public:
  // fd: a connected blocking stream socket, owned (closed) by the controller.
  // An answer that does not come within answer_timeout_ms ends the run.
  PingController(int fd, Expect expect, const PingFrames& frames, int answer_timeout_ms = 5000);
  ~PingController();
  PingController(const PingController&) = delete;
  PingController& operator=(const PingController&) = delete;

  // Sends the next command. False (with failure() set) when the socket failed
  // or every seq is still outstanding.
  bool Send();
  // Waits for one answer and checks it; record adds its round-trip time to
  // the samples. False only when no answer could be read (failure() says
  // why); a wrong answer is counted in errors() and the run goes on.
  bool Receive(bool record = true);
  void Close();

  int outstanding() const { return outstanding_; }
  long errors() const { return errors_; }
  // The first wrong answer or the read failure, for the report.
  const std::string& failure() const { return failure_; }
  // Round-trip times in nanoseconds, in the order the answers came.
  const std::vector<int64_t>& samples() const { return samples_; }

 private:
  using Clock = std::chrono::steady_clock;

  // The payload of the next complete frame, valid until the next call.
  bool NextFrame(const uint8_t*& payload, size_t& length);
  void Wrong(const std::string& what);

  int fd_;
  Expect expect_;
  const PingFrames& frames_;
  std::vector<Clock::time_point> sent_at_;
  std::vector<bool> pending_;
  int next_ = 0;
  int outstanding_ = 0;
  long errors_ = 0;
  std::string failure_;
  std::vector<int64_t> samples_;
  Bytes in_;
  size_t in_begin_ = 0;
  size_t in_end_ = 0;
};

// The value below which the given fraction (0..1) of the samples lie, in microseconds.
double PercentileMicros(std::vector<int64_t> samples, double fraction);

}  // namespace bench
