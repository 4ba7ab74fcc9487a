/*
 * Manages the ownership of a CHOICE's alternative. Copies clone it. createSelection builds a
 * default value from the alternative's descriptor, and select reuses the value already held.
 * Comparison orders by selection first, then by the values.
 */
#include "asn1/types/choice.h"

#include "asn1/values/visitors.h"

namespace ASN1 {

CHOICE::CHOICE(const CHOICE& other)
    : AbstractData(other), selection_(other.selection_), choice_(other.choice_ ? other.choice_->clone() : nullptr) {}

CHOICE& CHOICE::operator=(const CHOICE& other) {
  if (this != &other) {
    // The clone is made before the old value is deleted.
    AbstractData* copy = other.choice_ ? other.choice_->clone() : nullptr;
    delete choice_;
    choice_ = copy;
    selection_ = other.selection_;
  }
  return *this;
}

bool CHOICE::createSelection() {
  delete choice_;
  choice_ = nullptr;
  const ChoiceInfo* ci = info();
  // A null descriptor for the index also counts as no alternative.
  if (selection_ < 0 || unsigned(selection_) >= ci->totalCount || !ci->selectionInfos[selection_]) {
    selection_ = unknownSelection_;
    return false;
  }
  const AbstractInfo* alt = ci->selectionInfos[selection_];
  choice_ = alt->create(alt);
  return true;
}

bool CHOICE::select(int index) {
  if (index == selection_ && choice_) return true;
  selection_ = index;
  return createSelection();
}

const char* CHOICE::selectionName() const {
  if (selection_ < 0 || unsigned(selection_) >= info()->totalCount) return nullptr;
  return info()->selectionNames[selection_];
}

int CHOICE::do_compare(const AbstractData& other) const {
  const auto& o = static_cast<const CHOICE&>(other);
  // Different selections order by index; two values that are both unselected, or both unknown,
  // compare equal.
  if (selection_ < 0 || selection_ != o.selection_) return selection_ - o.selection_;
  // An absent value sorts before a present one.
  if (!choice_ || !o.choice_) return int(choice_ != nullptr) - int(o.choice_ != nullptr);
  return choice_->compare(*o.choice_);
}
bool CHOICE::do_accept(Visitor& v) { return v.do_visit(*this); }
bool CHOICE::do_accept(ConstVisitor& v) const { return v.do_visit(*this); }

} // namespace ASN1
