// A build without the capture library (a cross build that lacks it).
#include "tools/ctl/capture_reader.h"

namespace ctl {

bool CaptureReadingAvailable() { return false; }

CaptureEnd ReadCaptureFile(const std::string&, const PacketSink&) {
  return CaptureEnd{false, false, "this kelvad-ctl was built without capture file reading"};
}

CaptureEnd ReadCaptureStream(FILE* file, const PacketSink&) {
  if (file) std::fclose(file);
  return CaptureEnd{false, false, "this kelvad-ctl was built without capture file reading"};
}

}  // namespace ctl
