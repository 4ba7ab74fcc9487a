// Capture files of any content for kelvad-ctl decode: the capture library's
// reading, then the link, IP and TCP parsing and everything after it.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <streambuf>

#include "tools/ctl/capture_decoder.h"
#include "tools/ctl/capture_reader.h"

namespace capture_file_fuzz {

class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
};

}  // namespace capture_file_fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  FILE* file = ::fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (!file) return 0;
  capture_file_fuzz::NullBuffer sink;
  std::ostream out(&sink);
  ctl::DecodeOptions options;
  options.control_port = 20001;
  options.mon_ports = {7161};
  ctl::CaptureDecoder decoder(options, out);
  int64_t last = 0;
  ctl::ReadCaptureStream(file, [&](const ctl::CapturedPacket& p) {
    last = p.time_us;
    decoder.Packet(p.time_us, p.link_type, p.data, p.captured);
  });
  decoder.Finish(last);
  return 0;
}
