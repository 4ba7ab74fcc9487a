// Text kelvad-ctl lgcp reads as steps, from a script or typed: any bytes,
// both protocols. The whole script and the same text fed line by line must
// agree; a refused line leaves the typed reader ready for the next.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/ctl/lgcp_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const ctl::Dialect& dialect = data[0] & 1 ? ctl::MonDialect() : ctl::LgcpDialect();
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  std::vector<ctl::ScriptStep> steps;
  ctl::ScriptError error;
  const bool whole = ctl::ReadScript(text, dialect, steps, error);

  ctl::ScriptReader reader(dialect);
  size_t at = 0, taken = 0;
  bool refused = false;
  while (at <= text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (end == text.size() && at == end) break;
    const ctl::ScriptReader::Result r = reader.Feed(text.substr(at, end - at));
    if (r == ctl::ScriptReader::Result::error) {
      refused = true;
      if (reader.in_value()) std::abort();  // a refused value is dropped
    }
    if (r == ctl::ScriptReader::Result::step && !refused) {
      if (taken >= steps.size() || steps[taken].octets != reader.step().octets ||
          steps[taken].line != reader.step().line)
        std::abort();
      ++taken;
    }
    at = end + 1;
  }
  if (reader.Finish() == ctl::ScriptReader::Result::error) refused = true;
  if (whole != !refused || (whole && taken != steps.size())) std::abort();
  return 0;
}
