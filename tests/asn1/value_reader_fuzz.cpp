// Arbitrary text read as every test type: the reader must refuse cleanly
// (no crash, no read out of bounds), and whatever it reads must print and
// read again to an equal value that prints the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>

#include "asn1/values/avn_decoder.h"
#include "tests/asn1/Kinds.h"
#include "tests/asn1/KindsUser.h"
#include "tests/asn1/LgcpSubset.h"
#include "tests/asn1/MonSubset.h"

namespace value_reader_fuzz {

template <class T>
void exercise(std::string_view text) {
  T value;
  ASN1::AVNError error;
  if (!ASN1::readValueNotation(text, value, &error)) {
    if (error.line == 0 || error.column == 0 || error.expected.empty()) std::abort();
    return;
  }
  std::string printed;
  {
    std::ostringstream os;
    // Everything read has its alternatives chosen and its open values
    // filled, so it prints.
    if (value.print_on(os) != std::ios_base::goodbit) std::abort();
    printed = os.str();
  }
  T again;
  if (!ASN1::readValueNotation(printed, again, &error)) std::abort();
  if (value.compare(again) != 0 || again.asValueNotation() != printed) std::abort();
}

} // namespace value_reader_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace value_reader_fuzz;
  if (size == 0) return 0;
  // The first octet picks the type, the rest is the text.
  const std::uint8_t pick = data[0] % 8;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (pick) {
  case 0: exercise<LgcpSubset::Message>(text); break;
  case 1: exercise<MonSubset::Message>(text); break;
  case 2: exercise<Kinds::Numbers>(text); break;
  case 3: exercise<Kinds::Strings>(text); break;
  case 4: exercise<Kinds::Structures>(text); break;
  case 5: exercise<Kinds::Everything>(text); break;
  case 6: exercise<KindsUser::Holder>(text); break;
  default: exercise<LgcpSubset::EntryList>(text); break;
  }
  return 0;
}
