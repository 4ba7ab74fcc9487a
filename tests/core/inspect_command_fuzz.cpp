// Bytes a client sends to the inspection socket: cut into lines by the
// command reader (in two chunks, cut where the input says) and each line
// run by a registry. The reader's lines and the registry's answers must keep
// their form whatever comes in.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/inspect/command_reader.h"
#include "core/inspect/show_registry.h"

namespace {

const Inspect::Registry& TestRegistry() {
  static Inspect::Registry registry = [] {
    Inspect::Registry r;
    r.Add("show things", "", "things", [](const std::vector<std::string>& args, std::ostream& out) {
      for (const std::string& a : args) out << a << "\n\n";  // blank lines the reply must not keep
      return true;
    });
    r.Add("show thing", "N", "one thing", [](const std::vector<std::string>& args, std::ostream& out) {
      if (args.size() != 1) {
        out << "one number";
        return false;
      }
      out << "thing " << args[0];
      return true;
    });
    return r;
  }();
  return registry;
}

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Inspect::CommandReader reader;
  const size_t cut = size ? data[0] % (size + 1) : 0;
  const char* bytes = reinterpret_cast<const char*>(data);
  for (const auto& [from, length] : {std::pair<size_t, size_t>{0, cut}, {cut, size - cut}}) {
    reader.feed(bytes + from, length);
    std::string line;
    Inspect::CommandReader::Outcome outcome;
    while ((outcome = reader.next(line)) == Inspect::CommandReader::Outcome::line) {
      Check(line.size() <= Inspect::CommandReader::kMaxLine);
      for (char c : line) Check((c >= 0x20 && c < 0x7f) || c == '\t');
      const std::string answer = TestRegistry().Run(line);
      // Text that ends in one blank line and holds none before.
      Check(!answer.empty() && answer.back() == '\n');
      const size_t blank = answer.find("\n\n");
      Check(answer == "\n" || blank == answer.size() - 2);
    }
    if (outcome != Inspect::CommandReader::Outcome::more) break;
    // Waiting for the rest of a line: never more than one line's worth.
    Check(reader.buffered() <= Inspect::CommandReader::kMaxLine + 1);
  }
  return 0;
}
