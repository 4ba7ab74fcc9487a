/*
 * Orders OCTET STRING values byte by byte over their common length, with the shorter sorting first
 * when that prefix is equal.
 */
#include "asn1/types/octet_string.h"

#include <cstring>

#include "asn1/values/visitors.h"

namespace ASN1 {

constinit const ConstrainedInfo OCTET_STRING::theInfo = {{&OCTET_STRING::create, 4, ValueKind::OctetString}, Unconstrained, 0, NoUpperBound};

int OCTET_STRING::do_compare(const AbstractData& other) const {
  const auto& o = static_cast<const OCTET_STRING&>(other);
  const std::size_t n = size() < o.size() ? size() : o.size();
  // memcmp is skipped when either side is empty, since data() of an empty vector may be null.
  if (n) {
    const int r = std::memcmp(data(), o.data(), n);
    if (r) return r;
  }
  return size() < o.size() ? -1 : (size() > o.size() ? 1 : 0);
}
bool OCTET_STRING::do_accept(Visitor& v) { return v.do_visit(*this); }
bool OCTET_STRING::do_accept(ConstVisitor& v) const { return v.do_visit(*this); }

} // namespace ASN1
