/*
 * Implements the deep copy and the ordering of open-type values, whose decoded value and raw
 * octets are owned separately.
 */
#include "asn1/types/open_data.h"

#include "asn1/values/visitors.h"

namespace ASN1 {

constinit const AbstractInfo OpenData::theInfo = {&OpenData::create, 0};

// Both parts are cloned, so the copy owns its own value and buffer.
OpenData::OpenData(const OpenData& other)
    : AbstractData(other), data_(other.data_ ? other.data_->clone() : nullptr),
      buf_(other.buf_ ? static_cast<OCTET_STRING*>(other.buf_->clone()) : nullptr) {}

OpenData& OpenData::operator=(const OpenData& other) {
  // Self-assignment leaves the object untouched.
  if (this != &other) {
    data_.reset(other.data_ ? other.data_->clone() : nullptr);
    buf_.reset(other.buf_ ? static_cast<OCTET_STRING*>(other.buf_->clone()) : nullptr);
  }
  return *this;
}

int OpenData::do_compare(const AbstractData& other) const {
  const auto& o = static_cast<const OpenData&>(other);
  // Decoded values are compared first, and raw buffers only when a decoded value is missing;
  // otherwise the side that has a decoded value sorts later.
  if (data_ && o.data_) return data_->compare(*o.data_);
  if (buf_ && o.buf_) return buf_->compare(*o.buf_);
  if (!data_ && !buf_ && !o.data_ && !o.buf_) return 0;
  return data_ ? 1 : -1;
}
bool OpenData::do_accept(Visitor& v) { return v.do_visit(*this); }
bool OpenData::do_accept(ConstVisitor& v) const { return v.do_visit(*this); }
bool TypeConstrainedOpenData::do_accept(Visitor& v) { return v.do_visit(*this); }

} // namespace ASN1
