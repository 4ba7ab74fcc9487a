#pragma once
// A capture of the frames crossing one line, both directions, as a pcap
// file Wireshark and tshark read. Each kind picks a link type whose
// pseudo-header carries the direction:
//   lapd  LINKTYPE_LINUX_LAPD (177): packet type "sent by us" for frames
//         the gateway sends; the gateway is the user side
//   mtp2  LINKTYPE_MTP2_WITH_PHDR (139): the "sent" flag
//   raw   LINKTYPE_LINUX_SLL (113): packet type, frame as plain data
// Frames are address, control and information octets (no flags, no FCS).

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace platform::sim {

class LineCapture {
 public:
  enum class Kind { lapd, mtp2, raw };
  static std::optional<Kind> kind_named(std::string_view name);
  static const char* kind_name(Kind kind);

  // Null (errno set) when the file cannot be written.
  static std::unique_ptr<LineCapture> open(const std::string& path, Kind kind);
  ~LineCapture();

  // outbound: the gateway sent it (toward the far end).
  void record(bool outbound, std::span<const uint8_t> frame);
  uint64_t frames() const { return frames_; }
  Kind kind() const { return kind_; }
  const std::string& path() const { return path_; }

 private:
  LineCapture(std::FILE* file, Kind kind, std::string path) : file_(file), kind_(kind), path_(std::move(path)) {}
  std::FILE* file_;
  Kind kind_;
  std::string path_;
  uint64_t frames_ = 0;
};

}  // namespace platform::sim
