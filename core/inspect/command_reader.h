#pragma once
// Cuts the bytes a client of the inspection socket sends into command lines.
// A command is printable text on one line; anything else ends the client.

#include <cstddef>
#include <string>
#include <vector>

namespace Inspect {

class CommandReader {
 public:
  static constexpr size_t kMaxLine = 256;

  enum class Outcome { line, more, too_long, binary };

  // Adds received bytes; nothing is parsed until next() is asked.
  void feed(const char* data, size_t length) { input_.append(data, length); }
  // The next complete line (without its end, a carriage return before the
  // newline dropped), or why there is none: more bytes needed, or a line that
  // is over-long or holds a control or non-ASCII byte. After too_long or
  // binary the reader stays failed.
  Outcome next(std::string& line);
  size_t buffered() const { return input_.size(); }

 private:
  std::string input_;
  size_t scanned_ = 0;  // bytes of input_ already checked
  Outcome failed_ = Outcome::more;
};

// The blank-separated words of a command line.
std::vector<std::string> SplitWords(const std::string& line);

}  // namespace Inspect
