/*
 * Builds, copies, compares and visits SEQUENCE values. Slots are indexed with the root components
 * first and the known extension additions after them; mandatory components are created at
 * construction and optional ones on demand. Presence comes from the optional map for roots and
 * from the extension map for additions, and both visitor walks go through the roots and then the
 * additions, stopping early on the visitor's answer.
 */
#include "asn1/types/sequence.h"

#include "asn1/values/value_pool.h"
#include "asn1/values/visitors.h"

namespace ASN1 {

// Larger slot arrays come from the value pool too: a decoded SEQUENCE with
// many components would otherwise cost a trip to the system allocator.
void FieldVector::allocateSlots() {
  // Taken from the pool; the destructor returns it with the same size.
  slots_ = static_cast<AbstractData**>(ValuePool::allocate(count_ * sizeof(AbstractData*)));
  // Slots start empty, so the destructor and fieldOrCreate see no value in them.
  for (unsigned i = 0; i < count_; ++i) slots_[i] = nullptr;
}

FieldVector::~FieldVector() {
  // Deleting a null pointer does nothing, so empty slots need no check.
  for (unsigned i = 0; i < count_; ++i) delete slots_[i];
  // Inline storage is not released; pooled storage goes back with the size it was allocated with.
  if (slots_ != inline_) ValuePool::release(slots_, count_ * sizeof(AbstractData*));
}

// The delegated constructor sets up the slots, the maps and the mandatory additions; the mandatory
// roots are then made from their descriptors.
SEQUENCE::SEQUENCE(const AbstractInfo* ai) : SEQUENCE(ai, MandatoryRootsByCaller{}) { makeMandatoryRoots(); }

void SEQUENCE::makeMandatoryRoots() {
  const SequenceInfo* si = info();
  for (unsigned i = 0; i < si->rootCount; ++i)
    if (si->fieldIds[i] < 0) fields_[i] = si->fieldInfos[i]->create(si->fieldInfos[i]);
}

void SEQUENCE::makeMandatoryExtensions() {
  const SequenceInfo* si = info();
  extensionMap_.assign(si->mandatoryExtensions, si->knownExtensions);
  for (unsigned k = 0; k < si->knownExtensions; ++k)
    if (extensionMap_.test(k)) {
      // Addition k sits after all the root slots.
      const AbstractInfo* fi = si->fieldInfos[si->rootCount + k];
      fields_[si->rootCount + k] = fi->create(fi);
    }
}

SEQUENCE::SEQUENCE(const SEQUENCE& other)
    : AbstractData(other), fields_(other.fields_.size()), optionalMap_(other.optionalMap_),
      extensionMap_(other.extensionMap_) {
  // Each filled slot is cloned and empty slots stay null, so the copy owns independent components.
  for (unsigned i = 0; i < fields_.size(); ++i)
    if (other.fields_[i]) fields_[i] = other.fields_[i]->clone();
}

SEQUENCE& SEQUENCE::operator=(const SEQUENCE& other) {
  if (this == &other) return *this;
  const unsigned n = fields_.size() < other.fields_.size() ? fields_.size() : other.fields_.size();
  for (unsigned i = 0; i < n; ++i) {
    // The copy is made before the old value is deleted, so a throwing clone leaves the old value
    // in place.
    AbstractData* copy = other.fields_[i] ? other.fields_[i]->clone() : nullptr;
    delete fields_[i];
    fields_[i] = copy;
  }
  optionalMap_ = other.optionalMap_;
  extensionMap_ = other.extensionMap_;
  return *this;
}

void SEQUENCE::includeOptionalField(unsigned bit, unsigned index) {
  const SequenceInfo* si = info();
  // An out-of-range index is ignored without touching any bit.
  if (index >= fields_.size()) return;
  // With optionalCount 3, bit 4 names addition 1.
  if (bit < si->optionalCount) {
    optionalMap_.set(bit);
  } else {
    const unsigned k = bit - si->optionalCount;
    if (k >= si->knownExtensions) return; // no such addition: nothing to grow for
    // The map grows to cover addition k when it is shorter.
    if (k >= extensionMap_.size()) extensionMap_.resize(k + 1);
    extensionMap_.set(k);
  }
  // A default value is made only when the slot is empty.
  fieldOrCreate(index);
}

void SEQUENCE::removeOptionalField(unsigned bit) {
  if (bit < optionalMap_.size())
    optionalMap_.clear(bit);
  else
    extensionMap_.clear(bit - optionalMap_.size());
}

bool SEQUENCE::isPresent(unsigned index) const {
  const SequenceInfo* si = info();
  if (index >= fields_.size() || !fields_[index]) return false;
  // A root counts as present when its slot is filled and it is either mandatory or has its
  // optional bit set.
  if (index < si->rootCount) return si->fieldIds[index] < 0 || optionalMap_.test(unsigned(si->fieldIds[index]));
  // Additions are looked up by their position after the roots.
  return extensionMap_.test(index - si->rootCount);
}

int SEQUENCE::do_compare(const AbstractData& other) const {
  const auto& o = static_cast<const SEQUENCE&>(other);
  for (unsigned i = 0; i < fields_.size(); ++i) {
    // Components absent on both sides are skipped, a present one sorts after an absent one, and
    // the first differing component decides.
    const bool mine = isPresent(i), theirs = o.isPresent(i);
    if (mine && theirs) {
      if (const int r = fields_[i]->compare(*o.fields_[i])) return r;
    } else if (mine != theirs) {
      return int(mine) - int(theirs);
    }
  }
  return 0;
}

bool SEQUENCE::do_accept(ConstVisitor& v) const {
  const SequenceInfo* si = info();
  // Any false from the visitor stops the walk and is returned.
  if (!v.preVisitExtensionRoots(*this)) return false;
  for (unsigned i = 0; i < si->rootCount; ++i)
    if ((si->fieldIds[i] < 0 || optionalMap_.test(unsigned(si->fieldIds[i]))) && !v.visitExtensionRoot(*this, int(i)))
      return false;
  // The extension part is entered only when some addition bit is set.
  if (extensionMap_.any()) {
    if (!v.preVisitExtensions(*this)) return false;
    for (unsigned k = 0; k < si->knownExtensions; ++k)
      if (extensionMap_.test(k) && !v.visitKnownExtension(*this, int(si->rootCount + k))) return false;
  }
  return v.afterVisitSequence(*this);
}

bool SEQUENCE::do_accept(Visitor& v) {
  const SequenceInfo* si = info();
  const Visitor::VisitSeqResult r = v.preVisitExtensionRoots(*this);
  // FAIL returns false; STOP ends the walk as a success.
  if (r == Visitor::FAIL || r == Visitor::STOP) return r == Visitor::STOP;
  for (unsigned i = 0; i < si->rootCount; ++i) {
    // Every root is offered, whether present or not, together with its field id.
    const Visitor::VisitSeqResult c = v.visitExtensionRoot(*this, int(i), si->fieldIds[i]);
    if (c == Visitor::FAIL || c == Visitor::STOP) return c == Visitor::STOP;
  }
  // Additions are visited only when the pre-visit answered CONTINUE; any other non-failing answer
  // ends here successfully.
  if (r != Visitor::CONTINUE) return true;
  Visitor::VisitSeqResult c = v.preVisitExtensions(*this);
  if (c != Visitor::CONTINUE) return c != Visitor::FAIL;
  for (unsigned k = 0; k < si->knownExtensions; ++k) {
    // Passes bit optionalCount + k, matching the shared bit numbering.
    c = v.visitKnownExtension(*this, int(si->rootCount + k), int(si->optionalCount + k));
    if (c != Visitor::CONTINUE) return c != Visitor::FAIL;
  }
  // Reached only after every known addition has answered CONTINUE.
  return v.visitUnknownExtensions(*this);
}

} // namespace ASN1
