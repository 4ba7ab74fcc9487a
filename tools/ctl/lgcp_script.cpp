/*
 * ScriptReader reads a script one line at a time through Feed. Each call gives nothing, a finished
 * step (taken through step()) or an error (through error()). A value stays open over further lines
 * until its braces balance, using the shared state value_, depth_, quote_ and opened_. Finish
 * reports a value still open at the end. ReadScript drives the reader over a whole text and stops
 * at the first error, and JudgeMessage decides how one received message meets an expect. Columns
 * in errors count from 1.
 */
#include "tools/ctl/lgcp_script.h"

#include <cctype>

#include "asn1/values/avn_decoder.h"

namespace ctl {
namespace {

// Carriage returns count as blanks, so lines ending in CRLF read the same.
size_t SkipBlanks(const std::string& line, size_t at) {
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t' || line[at] == '\r')) ++at;
  return at;
}

size_t WordEnd(const std::string& line, size_t at) {
  while (at < line.size() && line[at] != ' ' && line[at] != '\t' && line[at] != '\r') ++at;
  return at;
}

// A decimal number of milliseconds; false when it is none or too long.
bool ParseMs(const std::string& word, unsigned& ms) {
  // More than eight digits are refused before summing, so value cannot overflow; "007" reads as 7.
  if (word.empty() || word.size() > 8) return false;
  unsigned long value = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + unsigned(c - '0');
  }
  if (value > ScriptReader::kLongestMs) return false;
  ms = unsigned(value);
  return true;
}

}  // namespace

std::string ScriptError::text() const {
  return "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + message;
}

// Failing closes any open value, so a later Feed starts afresh.
ScriptReader::Result ScriptReader::Fail(unsigned line, unsigned column, std::string message) {
  open_ = false;
  error_ = ScriptError{line, column, std::move(message)};
  return Result::error;
}

ScriptReader::Result ScriptReader::Feed(const std::string& line) {
  ++line_;
  // While a value is open, every line belongs to it, even a blank one or one starting with '#';
  // the line end that the splitting removed is put back.
  if (open_) return Scan(line + "\n") ? CompleteValue() : Result::nothing;
  const size_t start = SkipBlanks(line, 0);
  if (start == line.size() || line[start] == '#') return Result::nothing;
  if (line[start] == '{') return StartValue(line, start);
  const size_t end = WordEnd(line, start);
  const std::string word = line.substr(start, end - start);
  const size_t rest = SkipBlanks(line, end);
  if (word == "send") {
    // The column is one past the line's end, where the value should have started.
    if (rest == line.size()) return Fail(line_, unsigned(rest + 1), "send needs a value");
    return StartValue(line, rest);
  }
  if (word == "wait") return ParseWait(line, rest);
  if (word == "expect") return ParseExpect(line, rest);
  // The column points to the first character of the unknown word.
  return Fail(line_, unsigned(start + 1),
              "expected send, wait, expect or a value starting with '{', found \"" + word + "\"");
}

ScriptReader::Result ScriptReader::Finish() {
  if (!open_) return Result::nothing;
  // The error points to where the value starts, not to the end of the text.
  return Fail(value_line_, value_column_, "the value that starts here has no closing '}'");
}

ScriptReader::Result ScriptReader::StartValue(const std::string& line, size_t at) {
  open_ = true;
  value_.clear();
  value_line_ = line_;
  // value_line_ and value_column_ let the notation reader's positions be moved onto the script's
  // lines.
  value_column_ = unsigned(at + 1);
  depth_ = 0;
  opened_ = false;
  quote_ = 0;
  // The value starts at the brace or after "send": "send {a 1}" scans "{a 1}\n".
  return Scan(line.substr(at) + "\n") ? CompleteValue() : Result::nothing;
}

bool ScriptReader::Scan(const std::string& text) {
  value_ += text;
  for (char c : text) {
    if (quote_) {
      // Within quotes braces do not count. A doubled mark, as in "a""b", closes and reopens the
      // quote, so the quoted text goes on.
      if (c == quote_) quote_ = 0;  // a doubled mark reopens at once
      continue;
    }
    if (c == '"' || c == '\'') {
      quote_ = c;
    } else if (c == '{') {
      ++depth_;
      opened_ = true;
    } else if (c == '}') {
      // depth_ may fall below zero; the check below treats that as balanced.
      --depth_;
    }
  }
  // A value without braces ends with its line; one with braces at the line
  // that balances them (too many closing ones are the reader's to report).
  if (!opened_) return true;
  // A value with no brace ends with its first line. With braces, "{ a {" leaves depth 2 and reads
  // on, and a next line "} }" brings it to 0 and ends it.
  return quote_ == 0 && depth_ <= 0;
}

ScriptReader::Result ScriptReader::CompleteValue() {
  open_ = false;
  std::unique_ptr<ASN1::AbstractData> message = dialect_.make();
  ASN1::AVNError avn;
  if (!ASN1::readValueNotation(value_, *message, &avn, ASN1::AVNCheck::WithinConstraints)) {
    const unsigned line = value_line_ + avn.line - 1;
    const unsigned column = avn.line == 1 ? value_column_ + avn.column - 1 : avn.column;
    std::string what = "expected " + avn.expected;
    if (!avn.found.empty()) what += ", found " + avn.found;
    return Fail(line, column, what);
  }
  ScriptStep step;
  step.kind = ScriptStep::Kind::send;
  step.line = value_line_;
  if (!EncodeMessage(*message, step.octets))
    return Fail(value_line_, value_column_, std::string("this ") + dialect_.name + " message does not encode");
  // A message that encodes but is larger than kLargestMessage is refused as well.
  if (step.octets.size() > kLargestMessage)
    return Fail(value_line_, value_column_,
                "this message takes " + std::to_string(step.octets.size()) + " octets, more than one frame carries (" +
                    std::to_string(kLargestMessage) + ")");
  step.message = std::move(message);
  step_ = std::move(step);
  return Result::step;
}

ScriptReader::Result ScriptReader::ParseWait(const std::string& line, size_t at) {
  const size_t end = WordEnd(line, at);
  ScriptStep step;
  step.kind = ScriptStep::Kind::wait;
  step.line = line_;
  // Only the word after "wait" is read as the number; anything after it fails below.
  if (!ParseMs(line.substr(at, end - at), step.ms))
    return Fail(line_, unsigned(at + 1), "wait needs milliseconds, 0 to " + std::to_string(kLongestMs));
  if (SkipBlanks(line, end) != line.size()) return Fail(line_, unsigned(SkipBlanks(line, end) + 1), "expected end of line");
  step_ = std::move(step);
  return Result::step;
}

ScriptReader::Result ScriptReader::ParseExpect(const std::string& line, size_t at) {
  ScriptStep step;
  step.kind = ScriptStep::Kind::expect;
  step.line = line_;
  step.ms = kDefaultExpectMs;
  // Quoted form: a doubled mark stands for one, so "a ""b""" looks for a "b", and the milliseconds
  // after it are optional.
  if (at < line.size() && line[at] == '"') {
    std::string text;
    size_t i = at + 1;
    for (;; ++i) {
      if (i >= line.size()) return Fail(line_, unsigned(at + 1), "the quoted text has no closing '\"'");
      if (line[i] != '"') {
        text += line[i];
      } else if (i + 1 < line.size() && line[i + 1] == '"') {
        text += '"';
        ++i;
      } else {
        break;
      }
    }
    const size_t ms_at = SkipBlanks(line, i + 1);
    const size_t ms_end = WordEnd(line, ms_at);
    // With nothing after the closing mark, step.ms keeps kDefaultExpectMs.
    if (ms_at < line.size() && !ParseMs(line.substr(ms_at, ms_end - ms_at), step.ms))
      return Fail(line_, unsigned(ms_at + 1), "expected milliseconds, 0 to " + std::to_string(kLongestMs));
    if (SkipBlanks(line, ms_end) != line.size())
      return Fail(line_, unsigned(SkipBlanks(line, ms_end) + 1), "expected end of line");
    step.text = OneLine(text);
  } else {
    // Unquoted, the rest of the line is the text, digits included, and the default time applies.
    step.text = OneLine(line.substr(at));
  }
  // Refused when the text folds to nothing, as with expect "" or expect alone.
  if (step.text.empty()) return Fail(line_, unsigned(at + 1), "expect needs the text to look for");
  step_ = std::move(step);
  return Result::step;
}

bool ReadScript(const std::string& text, const Dialect& dialect, std::vector<ScriptStep>& steps,
                ScriptError& error) {
  ScriptReader reader(dialect);
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    // A last line without a line end is still fed; a text ending in '\n' gives no extra empty
    // line.
    if (end == std::string::npos) end = text.size();
    const ScriptReader::Result r = reader.Feed(text.substr(at, end - at));
    if (r == ScriptReader::Result::error) {
      error = reader.error();
      return false;
    }
    // Steps are appended, so the vector's earlier contents stay.
    if (r == ScriptReader::Result::step) steps.push_back(reader.step());
    at = end + 1;
  }
  // Finish catches a value still open when the text ends.
  if (reader.Finish() == ScriptReader::Result::error) {
    error = reader.error();
    return false;
  }
  return true;
}

Verdict JudgeMessage(const std::string& expected, PduKind kind, const std::string& message) {
  // Any substring counts: expect "Ack" matches every message holding it. A signal that does not
  // match is skipped so the expect goes on waiting; any other kind fails it.
  if (message.find(expected) != std::string::npos) return Verdict::matched;
  return kind == PduKind::signal ? Verdict::skipped : Verdict::failed;
}

}  // namespace ctl
