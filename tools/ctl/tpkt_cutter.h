#pragma once
// Cuts one direction of a reassembled stream into TPKT frames (version 3,
// reserved 0, a 16-bit length that counts the 4-octet header). Missing
// octets cost the frame they fall in; where they swallow a frame header the
// cutter loses the frame boundaries and says so. It finds them again only
// on evidence: a header whose length leads exactly to another header (or to
// the end of the stream), and it says where and how much it skipped.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ctl {

class TpktCutter {
 public:
  // payload: the frame without its header; offset: the stream offset of
  // the frame's header.
  using FrameSink = std::function<void(const std::vector<uint8_t>& payload, uint64_t offset)>;
  using NoteSink = std::function<void(const std::string& text)>;

  // synced: whether offset 0 starts a frame (the stream was seen from its
  // start); a stream picked up midway starts without frame boundaries.
  TpktCutter(bool synced, FrameSink frames, NoteSink notes);

  void Feed(const uint8_t* data, size_t size, uint64_t offset);
  void Missing(uint64_t offset, uint64_t octets);
  // The stream ended: says what was left incomplete.
  void End();

  bool synced() const { return synced_; }

 private:
  void FeedSynced(const uint8_t* data, size_t size);
  void LoseSync(const std::string& why);
  void Search(bool at_end);
  size_t FrameLength() const { return size_t(frame_[2]) << 8 | frame_[3]; }

  FrameSink frames_;
  NoteSink notes_;
  bool synced_;
  uint64_t position_ = 0;  // stream offset of the next octet fed
  // In frame: the frame so far (header included) and where it started.
  std::vector<uint8_t> frame_;
  uint64_t frame_offset_ = 0;
  uint64_t skip_ = 0;  // octets of a frame already reported lost
  // Without frame boundaries: the octets since they were lost.
  std::vector<uint8_t> search_;
  uint64_t search_offset_ = 0;
  uint64_t skipped_ = 0;
};

}  // namespace ctl
