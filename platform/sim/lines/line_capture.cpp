/*
 * Writes a pcap file: `open` writes the global header and fails with errno kept, and each `record`
 * call then appends one timestamped record. The record holds the pseudo-header chosen by the
 * capture kind, followed by the frame. Records are flushed one by one; the destructor closes the
 * file.
 */
#include "platform/sim/lines/line_capture.h"

#include <cerrno>
#include <vector>

#include "platform/byte_order.h"
#include "platform/clock.h"

namespace platform::sim {

namespace {

// Link-type numbers written in the global header, one per capture kind.
constexpr uint32_t kLinuxSll = 113, kMtp2WithPhdr = 139, kLinuxLapd = 177;
constexpr uint16_t kSllIncoming = 0, kSllOutgoing = 4;
constexpr uint16_t kArphrdLapd = 8445, kArphrdNone = 0xFFFE;
constexpr uint16_t kEthPLapd = 0x0030;

// pcap's own headers are in the writer's byte order, announced by the magic;
// little-endian is what every reader expects first.
void put_le32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void put_le16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
void put_be16(std::vector<uint8_t>& out, uint16_t v) {
  uint8_t b[2];
  be::put16(b, v);
  out.insert(out.end(), b, b + 2);
}

// `raw`, and anything unmatched, uses the plain cooked header.
uint32_t link_type(LineCapture::Kind kind) {
  switch (kind) {
    case LineCapture::Kind::lapd: return kLinuxLapd;
    case LineCapture::Kind::mtp2: return kMtp2WithPhdr;
    case LineCapture::Kind::raw: break;
  }
  return kLinuxSll;
}

// The cooked header of LINUX_SLL and LINUX_LAPD: packet type, hardware type,
// address length, eight address octets, protocol.
void put_sll(std::vector<uint8_t>& out, bool outbound, uint16_t hatype, uint8_t address0, uint16_t protocol) {
  put_be16(out, outbound ? kSllOutgoing : kSllIncoming);
  put_be16(out, hatype);
  put_be16(out, 1);
  out.push_back(address0);
  out.insert(out.end(), 7, 0);
  put_be16(out, protocol);
}

}  // namespace

std::optional<LineCapture::Kind> LineCapture::kind_named(std::string_view name) {
  if (name == "lapd") return Kind::lapd;
  if (name == "mtp2") return Kind::mtp2;
  if (name == "raw") return Kind::raw;
  return std::nullopt;
}

const char* LineCapture::kind_name(Kind kind) {
  switch (kind) {
    case Kind::lapd: return "lapd";
    case Kind::mtp2: return "mtp2";
    case Kind::raw: break;
  }
  return "raw";
}

std::unique_ptr<LineCapture> LineCapture::open(const std::string& path, Kind kind) {
  // "e" asks glibc for close-on-exec, so the descriptor does not leak into spawned processes.
  std::FILE* file = std::fopen(path.c_str(), "wbe");
  if (!file) return nullptr;
  std::vector<uint8_t> header;
  put_le32(header, 0xA1B2C3D4);  // microsecond stamps
  // File format version 2.4, then zero time zone offset and accuracy, then a snapshot length of
  // 65535.
  put_le16(header, 2);
  put_le16(header, 4);
  put_le32(header, 0);
  put_le32(header, 0);
  put_le32(header, 65535);
  put_le32(header, link_type(kind));
  if (std::fwrite(header.data(), 1, header.size(), file) != header.size() || std::fflush(file) != 0) {
    // `fclose` may change errno, so the write or flush error is restored for the caller.
    const int saved = errno;
    std::fclose(file);
    errno = saved;
    return nullptr;
  }
  return std::unique_ptr<LineCapture>(new LineCapture(file, kind, path));
}

LineCapture::~LineCapture() { std::fclose(file_); }

void LineCapture::record(bool outbound, std::span<const uint8_t> frame) {
  std::vector<uint8_t> data;
  switch (kind_) {
    case Kind::lapd:
      // Address octet 0 says whether the capturing side is the network: it
      // is not, the gateway is the user side of its links.
      put_sll(data, outbound, kArphrdLapd, 0, kEthPLapd);
      break;
    case Kind::mtp2:
      // MTP2 pseudo-header: the sent flag, a zero octet and a zero 16-bit link number.
      data.push_back(outbound ? 1 : 0);
      data.push_back(0);
      put_be16(data, 0);
      break;
    case Kind::raw: put_sll(data, outbound, kArphrdNone, 0, 0xFFFF); break;
  }
  data.insert(data.end(), frame.begin(), frame.end());
  // The length includes the pseudo-header, so long frames lose their tail to stay within the
  // header's 65535 snapshot length.
  if (data.size() > 65535) data.resize(65535);
  timeval now{};
  platform::gettimeofday(&now);
  std::vector<uint8_t> record;
  put_le32(record, uint32_t(now.tv_sec));
  put_le32(record, uint32_t(now.tv_usec));
  // Captured and original lengths are both the truncated size.
  put_le32(record, uint32_t(data.size()));
  put_le32(record, uint32_t(data.size()));
  record.insert(record.end(), data.begin(), data.end());
  std::fwrite(record.data(), 1, record.size(), file_);
  // Flushed per record so a reader sees whole frames while the capture is still open.
  std::fflush(file_);
  ++frames_;
}

}  // namespace platform::sim
