/*
 * Turns a value into bytes, or bytes back into a value, under the rule held in encodingRule. The
 * rules are value notation text (AVNEncoder, readValueNotation) and aligned or unaligned PER
 * (PEREncoder, PERDecoder). encodeTo only appends to the scratch buffer, which the header's encode
 * then copies out on success. Any other rule gives false.
 */
#include "asn1/per/coder_env.h"

#include <sstream>

#include "asn1/values/avn_decoder.h"
#include "asn1/values/avn_encoder.h"
#include "asn1/per/per_decoder.h"
#include "asn1/per/per_encoder.h"

namespace ASN1 {

bool CoderEnv::encodeTo(const AbstractData& value, ByteBuffer& scratch) const {
  switch (encodingRule) {
  case avn: {
    std::ostringstream text;
    AVNEncoder printer(text);
    if (!value.accept(printer)) return false;
    const std::string s = text.str();
    // The text is appended only once the whole value has printed, so a failed print leaves scratch
    // unchanged.
    scratch.append(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    return true;
  }
  case per_Aligned:
  case per_Unaligned: {
    PEREncoder encoder(scratch, encodingRule == per_Aligned);
    return value.accept(encoder);
  }
  default: // BER is never selected by the gateway and is not provided
    return false;
  }
}

bool CoderEnv::decodeBytes(const std::uint8_t* first, const std::uint8_t* last, AbstractData& value,
                           bool keepNoReference) const {
  if (encodingRule == avn) {
    // The whole input is the text of one value.
    const std::string_view text(reinterpret_cast<const char*>(first), std::size_t(last - first));
    return readValueNotation(text, value);
  }
  if (encodingRule != per_Aligned && encodingRule != per_Unaligned) return false;
  // With keepNoReference true the decoder gets a null environment, so open types it later revisits
  // get none either.
  PERDecoder decoder(first, last, encodingRule == per_Aligned, keepNoReference ? nullptr : this);
  return decoder.decode(value);
}

} // namespace ASN1
