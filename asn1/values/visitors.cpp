/*
 * Default bodies of both visitor interfaces. Each ConstVisitor overload passes its value to a more
 * general one, IntegerWithNamedNumber through INTEGER and every other kind straight to the
 * AbstractData overload, which returns true. A subclass therefore overrides only the kinds it
 * treats and gets success for the rest. Visitor defines bodies only for the named-number integer
 * and the SEQUENCE hooks; its other visits stay pure.
 */
#include "asn1/values/visitors.h"

#include "asn1/values/values.h"

namespace ASN1 {

bool ConstVisitor::do_visit(const AbstractData&) { return true; }
bool ConstVisitor::do_visit(const Null& v) { return do_visit(static_cast<const AbstractData&>(v)); }
bool ConstVisitor::do_visit(const BOOLEAN& v) { return do_visit(static_cast<const AbstractData&>(v)); }
bool ConstVisitor::do_visit(const INTEGER& v) { return do_visit(static_cast<const AbstractData&>(v)); }
// An override of the INTEGER visit therefore also receives named-number integers, unless this one
// is overridden too.
bool ConstVisitor::do_visit(const IntegerWithNamedNumber& v) { return do_visit(static_cast<const INTEGER&>(v)); }
bool ConstVisitor::do_visit(const ENUMERATED& v) { return do_visit(static_cast<const AbstractData&>(v)); }
bool ConstVisitor::do_visit(const OBJECT_IDENTIFIER& v) { return do_visit(static_cast<const AbstractData&>(v)); }
bool ConstVisitor::do_visit(const BIT_STRING& v) { return do_visit(static_cast<const AbstractData&>(v)); }
bool ConstVisitor::do_visit(const OCTET_STRING& v) { return do_visit(static_cast<const AbstractData&>(v)); }
bool ConstVisitor::do_visit(const AbstractString& v) { return do_visit(static_cast<const AbstractData&>(v)); }
bool ConstVisitor::do_visit(const BMPString& v) { return do_visit(static_cast<const AbstractData&>(v)); }
bool ConstVisitor::do_visit(const CHOICE& v) { return do_visit(static_cast<const AbstractData&>(v)); }
bool ConstVisitor::do_visit(const OpenData& v) { return do_visit(static_cast<const AbstractData&>(v)); }
bool ConstVisitor::do_visit(const GeneralizedTime& v) { return do_visit(static_cast<const AbstractData&>(v)); }
bool ConstVisitor::do_visit(const SEQUENCE_OF_Base& v) { return do_visit(static_cast<const AbstractData&>(v)); }
// The start of a SEQUENCE falls to the same catch-all as any other kind, so a visitor overriding
// only the AbstractData visit sees sequences there too.
bool ConstVisitor::preVisitExtensionRoots(const SEQUENCE& seq) { return do_visit(static_cast<const AbstractData&>(seq)); }
// The root and extension component hooks report failure by default.
bool ConstVisitor::visitExtensionRoot(const SEQUENCE&, int) { return false; }
bool ConstVisitor::preVisitExtensions(const SEQUENCE&) { return true; }
bool ConstVisitor::visitKnownExtension(const SEQUENCE&, int) { return false; }
bool ConstVisitor::afterVisitSequence(const SEQUENCE&) { return true; }

bool Visitor::do_visit(IntegerWithNamedNumber& v) { return do_visit(static_cast<INTEGER&>(v)); }
// Apart from the component hooks, which give FAIL, the SEQUENCE steps default to CONTINUE and
// unknown extensions to success.
Visitor::VisitSeqResult Visitor::preVisitExtensionRoots(SEQUENCE&) { return CONTINUE; }
Visitor::VisitSeqResult Visitor::visitExtensionRoot(SEQUENCE&, int, int) { return FAIL; }
Visitor::VisitSeqResult Visitor::preVisitExtensions(SEQUENCE&) { return CONTINUE; }
Visitor::VisitSeqResult Visitor::visitKnownExtension(SEQUENCE&, int, int) { return FAIL; }
bool Visitor::visitUnknownExtensions(SEQUENCE&) { return true; }

} // namespace ASN1
