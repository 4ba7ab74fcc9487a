#pragma once
// The language of `kelvad-ctl lgcp`, typed or in a script file, one step
// per line:
//
//   # a comment (also blank lines)
//   send VALUE           one message in value notation, sent as it is
//   { ...                a line that starts with "{" is a send too
//   wait MS              pause; what arrives meanwhile is printed
//   expect TEXT          the first response or signal printed and not yet taken
//                        by an expectation must hold TEXT
//   expect "TEXT" [MS]   ... within MS milliseconds (default 5000)
//
// A value continues on the following lines until its braces balance
// (braces inside "quoted" or 'apostrophed' strings do not count), so the
// multi-line text the tool and the daemon print pastes back unchanged.
// Expectations compare one-line forms: every run of blanks and line ends
// counts as one blank. An expectation skips the signals that do not hold
// its text; any other message that does not hold it fails it. Unquoted,
// TEXT is the rest of the line; quoted (a doubled quotation mark stands for
// one) it may be followed by the time limit.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "asn1/values/abstract_data.h"
#include "tools/ctl/lgcp_dialect.h"

namespace ctl {

struct ScriptStep {
  enum class Kind { send, wait, expect };
  Kind kind = Kind::send;
  unsigned line = 0;  // where the step starts, from 1
  unsigned ms = 0;    // wait: the pause; expect: the time limit
  std::string text;   // expect: the text, in one-line form
  std::shared_ptr<const ASN1::AbstractData> message;  // send: the value
  std::vector<uint8_t> octets;                        // send: its encoding
};

struct ScriptError {
  unsigned line = 0;    // from 1
  unsigned column = 0;  // from 1, in bytes
  std::string message;
  // "line L, column C: message"
  std::string text() const;
};

class ScriptReader {
 public:
  static constexpr unsigned kDefaultExpectMs = 5000;
  static constexpr unsigned kLongestMs = 3600000;
  // What one TPKT frame carries besides its 4-octet header.
  static constexpr size_t kLargestMessage = 65535 - 4;

  enum class Result { nothing, step, error };

  explicit ScriptReader(const Dialect& dialect) : dialect_(dialect) {}

  // The next line, without its line end. A completed step is then step(),
  // a refused line (or the value it completes) error().
  Result Feed(const std::string& line);
  // After the last line: a value still open is an error.
  Result Finish();

  const ScriptStep& step() const { return step_; }
  const ScriptError& error() const { return error_; }
  // Whether the lines fed so far end inside a value.
  bool in_value() const { return open_; }
  unsigned lines() const { return line_; }

 private:
  Result Fail(unsigned line, unsigned column, std::string message);
  Result StartValue(const std::string& line, size_t at);
  // Adds text to the open value; true when its braces balanced.
  bool Scan(const std::string& text);
  Result CompleteValue();
  Result ParseWait(const std::string& line, size_t at);
  Result ParseExpect(const std::string& line, size_t at);

  const Dialect& dialect_;
  unsigned line_ = 0;
  ScriptStep step_;
  ScriptError error_;
  // The value being gathered.
  bool open_ = false;
  std::string value_;
  unsigned value_line_ = 0, value_column_ = 0;
  int depth_ = 0;
  bool opened_ = false;  // a brace was seen
  char quote_ = 0;       // '"' or '\'' while inside such a string
};

// Every step of a whole script; false at the first error.
bool ReadScript(const std::string& text, const Dialect& dialect, std::vector<ScriptStep>& steps,
                ScriptError& error);

// How an expectation takes one printed message (in one-line form).
enum class Verdict { matched, skipped, failed };
Verdict JudgeMessage(const std::string& expected, PduKind kind, const std::string& message);

}  // namespace ctl
