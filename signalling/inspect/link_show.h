#pragma once
// What the signalling links tell the operator: "show links" lists every
// HDLC, LAPD (user and network side) and MTP2 link of the live slots; the
// same lines describe a link in "show slot N".

#include <ostream>

class HDLC;
namespace ISDN {
class LAPD;
class LAPD_NT;
}  // namespace ISDN
namespace SS7 {
class SLC;
}
namespace Inspect {
class Registry;
}

void AddLinksShowCommands(Inspect::Registry& registry);

// Each writes lines that start with `indent`.
void DescribeHdlc(std::ostream& out, const HDLC& channel, const char* indent);
void DescribeLapd(std::ostream& out, const ISDN::LAPD& link, const char* indent);
void DescribeLapdNt(std::ostream& out, const ISDN::LAPD_NT& link, const char* indent);
void DescribeSlc(std::ostream& out, const SS7::SLC& link, const char* indent);
