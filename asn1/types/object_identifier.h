/*
 * Holds an object identifier as a vector of 32-bit arcs that callers read or edit through arcs(),
 * together with conversion to and from its encoded contents octets.
 */
#pragma once
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "asn1/values/abstract_data.h"

namespace ASN1 {

class OBJECT_IDENTIFIER : public AbstractData {
public:
  explicit OBJECT_IDENTIFIER(const AbstractInfo* info = &theInfo) : AbstractData(info) {}
  // Builds from literal arcs, for example {1, 3, 6}, copying the list into arcs_.
  OBJECT_IDENTIFIER(std::initializer_list<std::uint32_t> arcs, const AbstractInfo* info = &theInfo)
      : AbstractData(info), arcs_(arcs) {}
  OBJECT_IDENTIFIER(const OBJECT_IDENTIFIER&) = default;
  // Assignment copies only the arcs; the target keeps its own descriptor.
  OBJECT_IDENTIFIER& operator=(const OBJECT_IDENTIFIER& o) { arcs_ = o.arcs_; return *this; }

  const std::vector<std::uint32_t>& arcs() const { return arcs_; }
  // Callers can edit the arcs directly; contents() encodes whatever the vector holds.
  std::vector<std::uint32_t>& arcs() { return arcs_; }

  // X.690 contents octets: base-128 subidentifiers, the first 40*arc0+arc1.
  std::vector<std::uint8_t> contents() const;
  // False when a subidentifier is unfinished or does not fit 32 bits.
  bool setContents(const std::uint8_t* bytes, std::size_t count);

  static const AbstractInfo theInfo;
  static AbstractData* create(const AbstractInfo* info) { return new OBJECT_IDENTIFIER(info); }

protected:
  int do_compare(const AbstractData& other) const override;
  AbstractData* do_clone() const override { return cloneByAssign(*this); }
  bool do_accept(Visitor& v) override;
  bool do_accept(ConstVisitor& v) const override;

private:
  std::vector<std::uint32_t> arcs_;
};

} // namespace ASN1
