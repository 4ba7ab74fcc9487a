#pragma once
// The operator's end of the daemon's inspection socket: one command line
// out, one answer (the text before its blank line) back.

#include <string>

namespace ctl {

class InspectClient {
 public:
  static constexpr const char* kDefaultPath = "/var/run/kelvad.sock";
  static constexpr int kReplyTimeoutMs = 10000;

  InspectClient() = default;
  InspectClient(const InspectClient&) = delete;
  InspectClient& operator=(const InspectClient&) = delete;
  ~InspectClient();

  // Connects to the socket at the (resolved) path.
  bool Connect(const std::string& path, std::string& error);
  bool connected() const { return fd_ >= 0; }
  void Close();
  // Sends the line and reads the answer; false (with the reason) when the
  // daemon went away or did not answer in time.
  bool Ask(const std::string& line, std::string& answer, std::string& error);

 private:
  int fd_ = -1;
  std::string input_;
};

// An answer that reports an error rather than what was asked.
inline bool IsErrorAnswer(const std::string& answer) { return answer.rfind("error: ", 0) == 0; }

}  // namespace ctl
