/*
 * Implements the copy, resize, insert, erase and ordering operations of the element list that
 * SEQUENCE OF and SET OF values keep as pointers they own. Copies are deep: every element is
 * cloned, so two lists never share an element. Assignment clones all of the source's elements
 * before it deletes its own.
 */
#include "asn1/types/sequence_of.h"

#include "asn1/values/visitors.h"

namespace ASN1 {

// Each element is cloned so the new list owns separate values, and reserving first avoids growing
// the vector during the loop.
SEQUENCE_OF_Base::SEQUENCE_OF_Base(const SEQUENCE_OF_Base& other) : ConstrainedObject(other) {
  elements_.reserve(other.elements_.size());
  for (const AbstractData* e : other.elements_) elements_.push_back(e->clone());
}

SEQUENCE_OF_Base& SEQUENCE_OF_Base::operator=(const SEQUENCE_OF_Base& other) {
  if (this == &other) return *this;
  std::vector<AbstractData*> copies;
  copies.reserve(other.elements_.size());
  // All clones are made before clear() runs, so the target still holds its old elements if a clone
  // throws.
  for (const AbstractData* e : other.elements_) copies.push_back(e->clone());
  clear();
  // After the swap, copies holds the emptied old vector, which is discarded when the function
  // returns.
  elements_.swap(copies);
  return *this;
}

void SEQUENCE_OF_Base::resize(std::size_t n) {
  if (n < elements_.size()) {
    erase(n, elements_.size());
    return;
  }
  // Growing appends default values from the element descriptor's factory. For example, resize(5)
  // on two elements appends three.
  const AbstractInfo* ei = info()->elementInfo;
  elements_.reserve(n);
  while (elements_.size() < n) elements_.push_back(ei->create(ei));
}

void SEQUENCE_OF_Base::insert(std::size_t pos, AbstractData* value) {
  // A position past the end is treated as an append.
  if (pos > elements_.size()) pos = elements_.size();
  elements_.insert(elements_.begin() + std::ptrdiff_t(pos), value);
}

void SEQUENCE_OF_Base::erase(std::size_t first, std::size_t last) {
  // The end is clamped and an empty or reversed range does nothing. For example, erase(3, 10) on
  // five elements deletes elements 3 and 4.
  if (last > elements_.size()) last = elements_.size();
  if (first >= last) return;
  for (std::size_t i = first; i < last; ++i) delete elements_[i];
  elements_.erase(elements_.begin() + std::ptrdiff_t(first), elements_.begin() + std::ptrdiff_t(last));
}

void SEQUENCE_OF_Base::clear() {
  for (AbstractData* e : elements_) delete e;
  elements_.clear();
}

// Lexicographic order: the first unequal pair decides, and otherwise the shorter list is less, so
// {1, 2} against {1, 2, 3} gives -1. The cast assumes other is a list of the same type.
int SEQUENCE_OF_Base::do_compare(const AbstractData& other) const {
  const auto& o = static_cast<const SEQUENCE_OF_Base&>(other);
  const std::size_t n = size() < o.size() ? size() : o.size();
  for (std::size_t i = 0; i < n; ++i)
    if (const int r = elements_[i]->compare(*o.elements_[i])) return r;
  return size() < o.size() ? -1 : (size() > o.size() ? 1 : 0);
}
bool SEQUENCE_OF_Base::do_accept(Visitor& v) { return v.do_visit(*this); }
bool SEQUENCE_OF_Base::do_accept(ConstVisitor& v) const { return v.do_visit(*this); }

} // namespace ASN1
