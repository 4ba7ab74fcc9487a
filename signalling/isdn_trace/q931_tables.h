#pragma once
// Names of the values in Q.931 and Q.850 (and the 1TR6 variants) as the
// trace shows them; null for a value without a name.

#include <cstdint>

namespace IsdnTrace {

const char* message_type_name(uint8_t type);
const char* message_type_name_1tr6(uint8_t type);
// Codeset 0 information elements; single-octet ones by their high nibble.
const char* ie_name(uint8_t id);
const char* ie_name_1tr6_codeset6(uint8_t id);

const char* cause_text(unsigned value);       // ITU-T Q.850
const char* cause_text_1tr6(unsigned value);  // 1TR6
const char* location_text(unsigned value);
const char* coding_standard_text(unsigned value);
const char* transfer_capability_text(unsigned value);
const char* transfer_mode_text(unsigned value);
const char* transfer_rate_text(unsigned value);
const char* layer1_protocol_text(unsigned value);
const char* number_type_text(unsigned value);
const char* numbering_plan_text(unsigned value);
const char* presentation_text(unsigned value);
const char* screening_text(unsigned value);
const char* progress_text(unsigned value);

}  // namespace IsdnTrace
