#pragma once
// A PER decoder that remembers which component it was in when it failed, so
// that an operator learns where a message went wrong (kelvad-asn1, and
// kelvad-ctl decode for the frames that do not decode).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "asn1/per/per_decoder.h"
#include "asn1/values/values.h"

namespace asn1tool {

class LocatingDecoder : public ASN1::PERDecoder {
public:
  LocatingDecoder(const std::uint8_t* first, const std::uint8_t* last, bool aligned)
      : PERDecoder(first, last, aligned) {
    byKind_ = false; // every component through the overrides below
  }

  std::string where() const {
    std::string text;
    for (const auto& step : path_) text += (text.empty() || step[0] == '[' ? "" : ".") + step;
    return text;
  }

  bool do_visit(ASN1::CHOICE& value) override {
    const std::size_t depth = path_.size();
    if (PERDecoder::do_visit(value)) return true;
    if (value.selection() >= 0 && unsigned(value.selection()) < value.info()->totalCount)
      path_.insert(path_.begin() + std::ptrdiff_t(depth), value.selectionName());
    return false;
  }
  bool do_visit(ASN1::SEQUENCE_OF_Base& value) override {
    const std::size_t depth = path_.size();
    if (PERDecoder::do_visit(value)) return true;
    // A failing element is dropped with those after it: the size is its index.
    if (path_.size() > depth)
      path_.insert(path_.begin() + std::ptrdiff_t(depth), "[" + std::to_string(value.size()) + "]");
    return false;
  }
  // The plain decoder fills a SEQUENCE's components itself; here each goes
  // through the hooks below so that a failing one is named.
  VisitSeqResult preVisitExtensionRoots(ASN1::SEQUENCE& seq) override { return decodeSequencePreamble(seq); }
  VisitSeqResult visitExtensionRoot(ASN1::SEQUENCE& seq, int index, int optionalBit) override {
    const std::size_t depth = path_.size();
    return track(seq, index, depth, PERDecoder::visitExtensionRoot(seq, index, optionalBit));
  }
  VisitSeqResult visitKnownExtension(ASN1::SEQUENCE& seq, int index, int optionalBit) override {
    const std::size_t depth = path_.size();
    return track(seq, index, depth, PERDecoder::visitKnownExtension(seq, index, optionalBit));
  }

private:
  // Only a failure leaves a name, and failures unwind from the innermost
  // value out: each level puts its name in front of those of the levels below.
  VisitSeqResult track(const ASN1::SEQUENCE& seq, int index, std::size_t depth, VisitSeqResult result) {
    if (result == FAIL) path_.insert(path_.begin() + std::ptrdiff_t(depth), seq.info()->fieldNames[index]);
    return result;
  }

  std::vector<std::string> path_;
};

} // namespace asn1tool
