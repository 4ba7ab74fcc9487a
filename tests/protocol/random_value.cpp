/*
 * Implements the random filler's visits. Each scalar visit draws a value its descriptor allows,
 * favouring bounds and edge values. Each constructed kind descends through fillNested, which
 * counts the nesting depth that pickSize uses to shrink sizes. Kinds the filler cannot produce
 * return false when reached, and that false travels up through the CHOICE, list and sequence
 * visits, so fill reports failure. Optional root components and known extensions are each included
 * on a coin flip.
 */
#include "tests/protocol/random_value.h"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <vector>

namespace protocol_test {
namespace random_value {

// The values an enumeration can encode in its root: each name's value,
// "name=N" giving it explicitly; negative ones cannot be encoded.
std::vector<int> encodableValues(const ASN1::EnumeratedInfo* info) {
  std::vector<int> values;
  int next = 0;
  for (unsigned i = 0; i < info->nameCount; ++i) {
    std::string_view entry(info->enumNames[i]);
    // An entry without =N takes the previous value plus one, starting at 0; for example, names a,
    // b=5, c give 0, 5, 6. If from_chars cannot parse the digits, value keeps the implied one.
    int value = next;
    if (const auto eq = entry.find('='); eq != std::string_view::npos)
      std::from_chars(entry.data() + eq + 1, entry.data() + entry.size(), value);
    // Values above maxValue are dropped as well.
    if (value >= 0 && value <= info->maxValue) values.push_back(value);
    next = value + 1;
  }
  return values;
}

}  // namespace random_value

std::uint32_t RandomFiller::pickSize(const ASN1::ConstrainedInfo* info, std::uint32_t usual) {
  std::uint32_t lower = 0, upper = usual;
  // For a bounded constraint the size starts at the lower bound and goes at most usual beyond it,
  // capped by the upper bound; for example, SIZE (2..4) with usual 6 gives 2 to 4, while an
  // unconstrained size gives 0 to usual.
  if (info->constraintKind == ASN1::Fixed || info->constraintKind == ASN1::Extensible) {
    lower = std::uint32_t(info->lowerBound);
    upper = std::min<std::uint32_t>(info->upperBound, lower + usual);
  }
  // Deeper than three levels only the minimum size is used, so lists with a lower bound of 0 come
  // out empty and nesting stops growing.
  if (depth_ > 3) upper = lower;
  // The +1 makes the upper bound reachable; below returns 0 when its argument is 0.
  return lower + below(upper - lower + 1);
}

bool RandomFiller::fillNested(ASN1::AbstractData& value) {
  // The depth is raised only for the nested visit, so sibling components all see the same depth.
  ++depth_;
  const bool ok = value.accept(*this);
  --depth_;
  return ok;
}

bool RandomFiller::do_visit(ASN1::Null&) { return true; }

bool RandomFiller::do_visit(ASN1::BOOLEAN& value) {
  value = coin();
  return true;
}

bool RandomFiller::do_visit(ASN1::INTEGER& value) {
  const auto* info = value.info();
  if (info->constraintKind == ASN1::Fixed || info->constraintKind == ASN1::Extensible) {
    const std::int64_t lower = info->lowerBound, upper = info->upperBound;
    // The span is counted in unsigned 64 bits, so the full 32-bit range gives 2^32 without
    // overflow.
    const std::uint64_t span = std::uint64_t(upper - lower) + 1;
    // Bounds are where encoders go wrong: pick them often.
    std::int64_t v;
    // Each bound is chosen a quarter of the time, and cases 2 and 3 draw uniformly within the
    // span.
    switch (below(4)) {
    case 0: v = lower; break;
    case 1: v = upper; break;
    default: v = lower + std::int64_t(std::uint64_t(rng_()) % span);
    }
    value.setValue(int(std::uint32_t(v)));
    return true;
  }
  // Unconstrained: every length of two's complement from one to four octets.
  static constexpr int edges[] = {0, -1, 127, 128, -128, -129, 32767, 32768, -32769, 2147483647, -2147483647 - 1};
  // Otherwise it uses an edge value half the time, or a random 32-bit word shifted right by 0 to
  // 31 bits, so short encodings occur often.
  value.setValue(coin() ? edges[below(std::size(edges))] : int(rng_()) >> below(32));
  return true;
}

bool RandomFiller::do_visit(ASN1::ENUMERATED& value) {
  const auto values = random_value::encodableValues(value.info());
  // An enumeration with no encodable value cannot be filled, and the failure propagates to fill.
  if (values.empty()) return false;
  value.setValue(values[below(values.size())]);
  return true;
}

// Reaching any of these kinds makes fill return false.
bool RandomFiller::do_visit(ASN1::OBJECT_IDENTIFIER&) { return false; }
bool RandomFiller::do_visit(ASN1::BIT_STRING&) { return false; }
bool RandomFiller::do_visit(ASN1::BMPString&) { return false; }
bool RandomFiller::do_visit(ASN1::OpenData&) { return false; }
bool RandomFiller::do_revisit(ASN1::OpenData&) { return false; }
bool RandomFiller::do_visit(ASN1::TypeConstrainedOpenData&) { return false; }
bool RandomFiller::do_visit(ASN1::GeneralizedTime&) { return false; }

bool RandomFiller::do_visit(ASN1::OCTET_STRING& value) {
  value.resize(pickSize(value.info(), 6));
  // Every octet is a uniform random byte.
  for (auto& b : value) b = std::uint8_t(rng_());
  return true;
}

bool RandomFiller::do_visit(ASN1::AbstractString& value) {
  const auto* info = value.info();
  value.assign(pickSize(info, 8), ' ');
  // Characters come only from the type's permitted alphabet, so the string keeps to its
  // constraint.
  for (auto& c : value) c = info->alphabet[below(info->alphabetSize)];
  return true;
}

bool RandomFiller::do_visit(ASN1::CHOICE& value) {
  const auto* info = value.info();
  // The index ranges over all known alternatives, additions included, so extension alternatives
  // are chosen too.
  if (!value.select(int(below(info->totalCount)))) return false;
  return fillNested(*value.alternative());
}

bool RandomFiller::do_visit(ASN1::SEQUENCE_OF_Base& value) {
  // An unconstrained list gets at most three elements.
  value.resize(pickSize(value.info(), 3));
  for (std::size_t i = 0; i < value.size(); ++i)
    if (!fillNested(value.element(i))) return false;
  return true;
}

ASN1::Visitor::VisitSeqResult RandomFiller::preVisitExtensionRoots(ASN1::SEQUENCE&) { return CONTINUE; }

ASN1::Visitor::VisitSeqResult RandomFiller::visitExtensionRoot(ASN1::SEQUENCE& seq, int index, int optionalBit) {
  // An optionalBit below 0 marks a mandatory component, which is always filled; an optional one is
  // dropped on a coin flip.
  if (optionalBit >= 0) {
    if (!coin()) {
      seq.removeOptionalField(unsigned(optionalBit));
      return CONTINUE;
    }
    seq.includeOptionalField(unsigned(optionalBit), unsigned(index));
  }
  // A failure anywhere inside the component turns into FAIL for the whole sequence.
  return fillNested(seq.fieldOrCreate(unsigned(index))) ? CONTINUE : FAIL;
}

ASN1::Visitor::VisitSeqResult RandomFiller::preVisitExtensions(ASN1::SEQUENCE&) { return CONTINUE; }

// Known extensions are treated like optional roots: each is present on a coin flip and filled when
// present.
ASN1::Visitor::VisitSeqResult RandomFiller::visitKnownExtension(ASN1::SEQUENCE& seq, int index, int optionalBit) {
  if (!coin()) {
    seq.removeOptionalField(unsigned(optionalBit));
    return CONTINUE;
  }
  seq.includeOptionalField(unsigned(optionalBit), unsigned(index));
  return fillNested(seq.fieldOrCreate(unsigned(index))) ? CONTINUE : FAIL;
}

} // namespace protocol_test
