/*
 * Cuts one direction of a byte stream into TPKT frames. It hands each payload, with its header's
 * stream offset, to frames_, and it reports each loss or recovery of frame boundaries as text to
 * notes_. Feed keeps position_ and routes octets either to FeedSynced, which builds header then
 * body in frame_, or into search_ for Search. Missing accounts for a hole: while synced, it costs
 * only the frame the hole falls in, tracked by skip_, unless the hole may hide a header, in which
 * case LoseSync switches to searching. Search accepts a header only on evidence and then replays
 * the buffered octets through FeedSynced.
 */
#include "tools/ctl/tpkt_cutter.h"

#include <algorithm>
#include <cstdio>

namespace ctl {
namespace {

// Every TPKT header is 4 octets long, and its length field includes them.
constexpr size_t kHeader = 4;

// A header that could start a frame with a payload: 03 00 and a length of
// five or more.
bool PlausibleHeader(const uint8_t* p) { return p[0] == 3 && p[1] == 0 && (size_t(p[2]) << 8 | p[3]) > kHeader; }

// Gives "1 octet" for 1 and "12 octets" for 12, for the notes.
std::string OctetCount(uint64_t n) { return std::to_string(n) + (n == 1 ? " octet" : " octets"); }

}  // namespace

TpktCutter::TpktCutter(bool synced, FrameSink frames, NoteSink notes)
    : frames_(std::move(frames)), notes_(std::move(notes)), synced_(synced) {}

// offset must equal position_. A later offset is handled as an unreported hole, while an earlier
// one (a repeat or an overlap) is dropped whole.
void TpktCutter::Feed(const uint8_t* data, size_t size, uint64_t offset) {
  if (offset != position_) {
    // The caller reports every hole; a jump here is one it did not.
    if (offset > position_) Missing(position_, offset - position_);
    else return;
  }
  // position_ advances before FeedSynced runs, because FeedSynced finds a frame's start as
  // position_ minus the octets not yet consumed.
  position_ += size;
  if (synced_) {
    FeedSynced(data, size);
    return;
  }
  // Without frame boundaries, octets only accumulate in search_ until Search can confirm a header.
  search_.insert(search_.end(), data, data + size);
  Search(false);
}

void TpktCutter::FeedSynced(const uint8_t* data, size_t size) {
  while (size > 0) {
    // These are the rest of a frame already reported lost; they are dropped without being looked
    // at.
    if (skip_ > 0) {
      const size_t n = size_t(std::min<uint64_t>(skip_, size));
      skip_ -= n;
      data += n;
      size -= n;
      continue;
    }
    if (frame_.size() < kHeader) {
      // position_ already counts all of this call's octets, so position_ - size is the stream
      // offset of the first octet in data.
      if (frame_.empty()) frame_offset_ = position_ - size;
      const size_t n = std::min(kHeader - frame_.size(), size);
      frame_.insert(frame_.end(), data, data + n);
      data += n;
      size -= n;
      if (frame_.size() < kHeader) return;
      // Only the version octet and the length are checked. A length below 4 cannot hold its own
      // header, while a length of exactly 4 is accepted as an empty frame.
      if (frame_[0] != 3 || FrameLength() < kHeader) {
        // Not a frame header: what the stream holds from here is searched.
        const uint64_t at = frame_offset_;
        std::vector<uint8_t> bad(frame_.begin(), frame_.end());
        char text[64];
        std::snprintf(text, sizeof text, "%02x %02x %02x %02x", bad[0], bad[1], bad[2], bad[3]);
        frame_.clear();
        LoseSync("no frame header at stream offset " + std::to_string(at) + " (" + text + ")");
        // The four rejected octets go back into the search buffer at their own offset, so a real
        // header that starts one to three octets later can still be found.
        search_offset_ = at;
        search_.assign(bad.begin(), bad.end());
        search_.insert(search_.end(), data, data + size);
        Search(false);
        return;
      }
      continue;
    }
    // FrameLength is at least 4 and frame_ never grows past it, so want cannot wrap. With a length
    // of 4, want is 0 and the empty payload is delivered at once.
    const size_t want = FrameLength() - frame_.size();
    const size_t n = std::min(want, size);
    frame_.insert(frame_.end(), data, data + n);
    data += n;
    size -= n;
    if (frame_.size() == FrameLength()) {
      // The payload is copied out and frame_ cleared before the sink runs, so the cutter's state
      // is already clean for the next frame.
      const std::vector<uint8_t> payload(frame_.begin() + kHeader, frame_.end());
      const uint64_t at = frame_offset_;
      frame_.clear();
      frames_(payload, at);
    }
  }
}

// Clears skip_ and skipped_ so that the counts start fresh from the loss; callers set
// search_offset_ afterwards.
void TpktCutter::LoseSync(const std::string& why) {
  synced_ = false;
  skip_ = 0;
  skipped_ = 0;
  search_.clear();
  notes_(why + ": frame boundaries lost, looking for the next frame header");
}

// position_ is set from offset and octets, not from the current position_; a zero-length hole
// changes nothing.
void TpktCutter::Missing(uint64_t offset, uint64_t octets) {
  if (octets == 0) return;
  position_ = offset + octets;
  if (!synced_) {
    // What was gathered cannot be checked across the hole.
    skipped_ += search_.size() + octets;
    search_.clear();
    search_offset_ = position_;
    return;
  }
  if (skip_ >= octets) {  // inside a frame already reported lost
    skip_ -= octets;
    return;
  }
  uint64_t left = octets - skip_;
  // The hole starts at a frame boundary when it begins right after the lost remainder of a frame,
  // or before any header octet of the next frame.
  const bool at_boundary = skip_ > 0 || frame_.empty();
  skip_ = 0;
  // With a full header known, the hole costs only this frame. For a 100-octet frame with 30 octets
  // held, 20 missing leaves skip_ at 50 for the rest of it, while 90 missing loses the frame's 70
  // and the remaining 20 may hold the next header.
  if (!at_boundary && frame_.size() >= kHeader) {
    const uint64_t remaining = FrameLength() - frame_.size();
    notes_("the frame of " + OctetCount(FrameLength()) + " at stream offset " + std::to_string(frame_offset_) +
           " is lost: " + OctetCount(std::min(left, remaining)) + " of it missing");
    frame_.clear();
    if (left <= remaining) {
      skip_ = remaining - left;
      return;
    }
    left -= remaining;
  }
  // This is the offset where the part of the hole that may hold headers begins.
  const std::string at = std::to_string(position_ - left);
  // A frame_ that is still non-empty here holds 1 to 3 header octets, which the hole has cut.
  if (!frame_.empty()) {
    frame_.clear();
    LoseSync("a frame header at stream offset " + std::to_string(frame_offset_) + " is cut by missing octets");
  } else {
    LoseSync("missing octets from stream offset " + at + " may hold frame headers");
  }
  // Searching resumes just after the hole, with an empty buffer.
  search_offset_ = position_;
}

// Scans search_ for a plausible header whose length leads to another plausible header, or exactly
// to the end of the stream when at_end. A candidate whose confirming header is not yet buffered
// stops the scan, and that candidate and everything after it are kept for the next Feed.
void TpktCutter::Search(bool at_end) {
  size_t p = 0;
  while (p + kHeader <= search_.size()) {
    if (!PlausibleHeader(&search_[p])) {
      ++p;
      continue;
    }
    const size_t length = size_t(search_[p + 2]) << 8 | search_[p + 3];
    const size_t next = p + length;
    bool confirmed = false;
    if (next + kHeader <= search_.size()) {
      confirmed = PlausibleHeader(&search_[next]);
    } else if (at_end) {
      confirmed = next == search_.size();
    } else {
      break;  // wait for the octets that confirm or refute it
    }
    if (!confirmed) {
      ++p;
      continue;
    }
    // Octets before the confirmed header count as skipped, added to any already skipped in earlier
    // calls.
    skipped_ += p;
    const uint64_t at = search_offset_ + p;
    notes_("frame boundaries found again at stream offset " + std::to_string(at) +
           (skipped_ ? " after skipping " + OctetCount(skipped_) : std::string(", right after the missing octets")) +
           ": a header there whose length leads " +
           (next == search_.size() ? "to the end of the stream" : "to another header"));
    std::vector<uint8_t> rest(search_.begin() + std::ptrdiff_t(p), search_.end());
    search_.clear();
    skipped_ = 0;
    synced_ = true;
    frame_.clear();
    // While rest is replayed, position_ must be the offset just past rest, so that FeedSynced
    // places the confirmed header at offset at.
    const uint64_t end = position_;
    position_ = at;  // FeedSynced counts offsets from here
    position_ += rest.size();
    FeedSynced(rest.data(), rest.size());
    position_ = end;
    return;
  }
  // Octets before p cannot start a frame any more.
  if (p > 0) {
    skipped_ += p;
    search_offset_ += p;
    search_.erase(search_.begin(), search_.begin() + std::ptrdiff_t(p));
  }
}

// Searching gets one last pass with at_end set, in which a header that reaches exactly the end of
// the stream confirms itself.
void TpktCutter::End() {
  if (!synced_) {
    Search(true);
    if (!synced_ && (skipped_ > 0 || !search_.empty()))
      notes_("the stream ends without frame boundaries: " + OctetCount(skipped_ + search_.size()) + " skipped");
  }
  if (synced_ && !frame_.empty()) {
    if (frame_.size() < kHeader)
      notes_("the stream ends inside a frame header at stream offset " + std::to_string(frame_offset_));
    else
      notes_("the stream ends inside the frame of " + OctetCount(FrameLength()) + " at stream offset " +
             std::to_string(frame_offset_) + ": " + OctetCount(FrameLength() - frame_.size()) + " of it missing");
    frame_.clear();
  }
  // Nothing carries over after End: the search buffer and the skip count are cleared.
  search_.clear();
  skipped_ = 0;
}

}  // namespace ctl
