/*
 * Cuts a client's byte stream into checked command lines, and lines into words. next() scans only
 * bytes it has not checked yet, returns one line per call and leaves the rest buffered for the
 * next call.
 */
#include "core/inspect/command_reader.h"

namespace Inspect {

CommandReader::Outcome CommandReader::next(std::string& line) {
  if (failed_ != Outcome::more) return failed_;
  for (size_t i = scanned_; i < input_.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(input_[i]);
    if (c == '\n') {
      size_t end = i;
      if (end > 0 && input_[end - 1] == '\r') --end;
      line.assign(input_, 0, end);
      input_.erase(0, i + 1);
      scanned_ = 0;
      return Outcome::line;
    }
    if (c == '\r' && i + 1 == input_.size()) {
      // A lone final '\r' is scanned again from here once more bytes arrive, because only the byte
      // after it decides whether it is part of "\r\n".
      scanned_ = i;  // a line end, or not: the next byte tells
      return Outcome::more;
    }
    const bool printable = (c >= 0x20 && c < 0x7f) || c == '\t' || (c == '\r' && input_[i + 1] == '\n');
    if (!printable) {
      input_.clear();
      return failed_ = Outcome::binary;
    }
    // Each returned line is erased, so i counts from the line's start: a 257th byte that is not
    // the newline fails the client.
    if (i >= kMaxLine) {
      input_.clear();
      return failed_ = Outcome::too_long;
    }
  }
  scanned_ = input_.size();
  return Outcome::more;
}

std::vector<std::string> SplitWords(const std::string& line) {
  std::vector<std::string> words;
  size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    size_t end = at;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
    if (end > at) words.push_back(line.substr(at, end - at));
    at = end;
  }
  return words;
}

}  // namespace Inspect
