// libFuzzer target: any byte stream from an authentication agent, cut into
// reads of the sizes its first byte picks. Records never exceed their length
// word or 512 bytes, a refused length is one outside 4..512, and a complete
// record's body parses whatever it holds.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/byte_order.h"
#include "slots/modem/auth_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t chunk = size_t(data[0] % 37) + 1;
  Modem::AuthRecordReader reader;
  size_t at = 1;
  while (at < size) {
    const size_t n = std::min({chunk, reader.wanted(), size - at});
    if (n == 0) std::abort();  // the reader always wants something
    std::memcpy(reader.space(), data + at, n);
    at += n;
    switch (reader.received(n)) {
      case Modem::AuthRecordReader::State::partial: break;
      case Modem::AuthRecordReader::State::bad_length: {
        const uint32_t refused = reader.refused_length();
        if (refused >= 4 && refused <= Modem::kAuthRecordMax) std::abort();
        return 0;  // the connection closes here
      }
      case Modem::AuthRecordReader::State::complete: {
        const Modem::AuthRecord r = reader.take();
        if (r.length < 4 || r.length > Modem::kAuthRecordMax || r.bytes.size() != r.length) std::abort();
        if (platform::be::get32(r.bytes.data()) != r.length) std::abort();
        const Modem::AuthRequest request = Modem::ParseAuthRequest(r);
        if (request.username.size() >= 65 || request.password.size() >= 65) std::abort();
        for (char c : request.username + request.password)
          if (static_cast<unsigned char>(c) > 127) std::abort();
        (void)Modem::ParseAccounting(r);
        break;
      }
    }
  }
  return 0;
}
