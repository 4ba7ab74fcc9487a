/*
 * Declares an untyped list that owns its elements, and typed wrappers over it. SEQUENCE_OF_Base
 * stores raw element pointers, and every removal path (erase, clear, assignment and the
 * destructor) deletes what it drops. ElementIterator walks the stored pointers and casts each one
 * to T. TypedCollection adds indexing, push_back and iteration on top of that. SEQUENCE_OF and
 * SET_OF differ only in the number that their static descriptor stores (16 or 17). Both
 * descriptors name T::theInfo as the element descriptor, which resize and the value-notation
 * reader use to create new elements.
 */
#pragma once
// SEQUENCE OF / SET OF: owned element values made from the element type's
// descriptor. SEQUENCE_OF<T> and SET_OF<T> add typed access.
#include <cstddef>
#include <iterator>
#include <vector>

#include "asn1/values/abstract_data.h"

namespace ASN1 {

class SEQUENCE_OF_Base : public ConstrainedObject {
public:
  explicit SEQUENCE_OF_Base(const AbstractInfo* info) : ConstrainedObject(info) {}
  SEQUENCE_OF_Base(const SEQUENCE_OF_Base& other);
  SEQUENCE_OF_Base& operator=(const SEQUENCE_OF_Base& other);
  ~SEQUENCE_OF_Base() override { clear(); }

  // The cast relies on the descriptor given at construction being a SequenceOfInfo.
  const SequenceOfInfo* info() const { return static_cast<const SequenceOfInfo*>(AbstractData::info()); }

  std::size_t size() const { return elements_.size(); }
  bool empty() const { return elements_.empty(); }
  // Drops (deletes) elements past n or appends default ones.
  void resize(std::size_t n);
  // Takes ownership of value.
  void insert(std::size_t pos, AbstractData* value);
  void erase(std::size_t first, std::size_t last);
  void erase(std::size_t pos) { erase(pos, pos + 1); }
  void clear();
  // i must be below size(); the vector is indexed without a check.
  AbstractData& element(std::size_t i) { return *elements_[i]; }
  const AbstractData& element(std::size_t i) const { return *elements_[i]; }

  // The factory that a descriptor stores; it creates an empty untyped list.
  static AbstractData* create(const AbstractInfo* info) { return new SEQUENCE_OF_Base(info); }

protected:
  int do_compare(const AbstractData& other) const override;
  // The descriptor's factory creates the copy, so the copy has whatever dynamic type that factory
  // builds, and assignment then deep-copies the elements into it.
  AbstractData* do_clone() const override { return cloneByAssign(*this); }
  bool do_accept(Visitor& v) override;
  bool do_accept(ConstVisitor& v) const override;

  // Each pointer is owned by this list and is deleted when it is erased, cleared or replaced.
  std::vector<AbstractData*> elements_;
};

// The default constraint argument; it has no members.
struct EmptyConstraint {};

// A random-access iterator over the stored pointers that yields T&. Instantiating it with const T
// gives read-only access.
template <class T>
class ElementIterator {
public:
  using Base = std::vector<AbstractData*>::const_iterator;
  using iterator_category = std::random_access_iterator_tag;
  using value_type = T;
  using difference_type = std::ptrdiff_t;
  using pointer = T*;
  using reference = T&;

  ElementIterator() = default;
  explicit ElementIterator(Base it) : it_(it) {}
  // The static_cast assumes every element really is a T.
  T& operator*() const { return static_cast<T&>(**it_); }
  T* operator->() const { return static_cast<T*>(*it_); }
  ElementIterator& operator++() { ++it_; return *this; }
  ElementIterator operator++(int) { auto c = *this; ++it_; return c; }
  ElementIterator& operator--() { --it_; return *this; }
  ElementIterator& operator+=(difference_type n) { it_ += n; return *this; }
  ElementIterator operator+(difference_type n) const { return ElementIterator(it_ + n); }
  // The difference is the distance between the underlying positions, which erase uses to turn an
  // iterator back into an index.
  difference_type operator-(const ElementIterator& o) const { return it_ - o.it_; }
  bool operator==(const ElementIterator& o) const { return it_ == o.it_; }
  bool operator!=(const ElementIterator& o) const { return it_ != o.it_; }

private:
  Base it_;
};

template <class T>
class TypedCollection : public SEQUENCE_OF_Base {
public:
  using value_type = T;
  using iterator = ElementIterator<T>;
  using const_iterator = ElementIterator<const T>;

  explicit TypedCollection(const AbstractInfo* info) : SEQUENCE_OF_Base(info) {}
  // The defaulted copy operations use the base class's deep copy.
  TypedCollection(const TypedCollection&) = default;
  TypedCollection& operator=(const TypedCollection&) = default;

  // Stores a clone, so the caller keeps its own value.
  void push_back(const T& value) { elements_.push_back(value.clone()); }
  T& operator[](std::size_t i) { return static_cast<T&>(*elements_[i]); }
  const T& operator[](std::size_t i) const { return static_cast<const T&>(*elements_[i]); }
  T& back() { return static_cast<T&>(*elements_.back()); }
  // The iterator wraps a const vector iterator, and its T type alone decides whether the elements
  // can be changed.
  iterator begin() { return iterator(elements_.cbegin()); }
  iterator end() { return iterator(elements_.cend()); }
  const_iterator begin() const { return const_iterator(elements_.cbegin()); }
  const_iterator end() const { return const_iterator(elements_.cend()); }
  using SEQUENCE_OF_Base::erase;
  // Converts the iterator to an index before erasing, because erasing invalidates vector
  // iterators. It returns the position that the following element now occupies: erasing index 2 of
  // 5 returns begin() + 2.
  iterator erase(iterator pos) {
    const auto i = std::size_t(pos - begin());
    SEQUENCE_OF_Base::erase(i);
    return begin() + std::ptrdiff_t(i);
  }
};

template <class T, class Constraint = EmptyConstraint>
class SEQUENCE_OF : public TypedCollection<T> {
public:
  // Without an argument the value uses this class's own static descriptor.
  explicit SEQUENCE_OF(const AbstractInfo* info = &theInfo) : TypedCollection<T>(info) {}
  static const SequenceOfInfo theInfo;
  static AbstractData* create(const AbstractInfo* info) { return new SEQUENCE_OF(info); }
};

// Constant-initialized descriptor: the factory, the number 16, the SequenceOf kind, an
// Unconstrained size with bounds 0 and NoUpperBound, and T's descriptor as the element type.
template <class T, class Constraint>
constinit const SequenceOfInfo SEQUENCE_OF<T, Constraint>::theInfo = {
    {{&SEQUENCE_OF::create, 16, ValueKind::SequenceOf}, Unconstrained, 0, NoUpperBound}, &T::theInfo};

template <class T, class Constraint = EmptyConstraint>
class SET_OF : public TypedCollection<T> {
public:
  explicit SET_OF(const AbstractInfo* info = &theInfo) : TypedCollection<T>(info) {}
  static const SequenceOfInfo theInfo;
  static AbstractData* create(const AbstractInfo* info) { return new SET_OF(info); }
};

// The same as SEQUENCE_OF's descriptor, except that it stores 17.
template <class T, class Constraint>
constinit const SequenceOfInfo SET_OF<T, Constraint>::theInfo = {
    {{&SET_OF::create, 17, ValueKind::SequenceOf}, Unconstrained, 0, NoUpperBound}, &T::theInfo};

} // namespace ASN1
