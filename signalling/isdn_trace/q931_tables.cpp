/*
 * Turns the numeric codes of ISDN layer-3 messages into the names the trace prints. Each exported
 * function looks its argument up in one fixed table of value and name pairs with a linear search,
 * and returns the name or null when the table has no entry. The tables are file-local constant
 * arrays, so the functions hold no state and can be called in any order. Only ie_name changes its
 * argument before the lookup. The tables are keyed by field values, such as coding standards 0 to
 * 3, so a caller extracts the field from its octet before asking.
 */
#include "signalling/isdn_trace/q931_tables.h"

#include <cstddef>

namespace IsdnTrace {

namespace {

// One table entry: a code and the text shown for it. Text always points at a string literal, so a
// returned name stays valid for the whole run.
struct Name {
  unsigned value;
  const char* text;
};

// Scans in table order and returns the first match, so with a duplicate key the earlier entry
// would win. Taking the array by reference lets N come from each table's declared size, so no
// table needs a terminating entry. A miss gives nullptr, the header's result for a value without a
// name.
template <size_t N>
const char* find(const Name (&table)[N], unsigned value) {
  for (const Name& n : table)
    if (n.value == value) return n.text;
  return nullptr;
}

// Message-type octets of the standard protocol. Gaps in the numbering, for example 0x04 or 0x06,
// return null.
const Name message_types[] = {
    {0x01, "ALERTING"}, {0x02, "CALL PROCEEDING"}, {0x03, "PROGRESS"}, {0x05, "SETUP"},
    {0x07, "CONNECT"}, {0x0D, "SETUP ACKNOWLEDGE"}, {0x0F, "CONNECT ACKNOWLEDGE"},
    {0x20, "USER INFORMATION"}, {0x21, "SUSPEND REJECT"}, {0x22, "RESUME REJECT"},
    {0x24, "HOLD"}, {0x25, "SUSPEND"}, {0x26, "RESUME"}, {0x28, "HOLD ACKNOWLEDGE"},
    {0x2D, "SUSPEND ACKNOWLEDGE"}, {0x2E, "RESUME ACKNOWLEDGE"}, {0x30, "HOLD REJECT"},
    {0x31, "RETRIEVE"}, {0x33, "RETRIEVE ACKNOWLEDGE"}, {0x37, "RETRIEVE REJECT"},
    {0x45, "DISCONNECT"}, {0x46, "RESTART"}, {0x4D, "RELEASE"}, {0x4E, "RESTART ACKNOWLEDGE"},
    {0x5A, "RELEASE COMPLETE"}, {0x60, "SEGMENT"}, {0x62, "FACILITY"}, {0x64, "REGISTER"},
    {0x6E, "NOTIFY"}, {0x75, "STATUS ENQUIRY"}, {0x79, "CONGESTION CONTROL"},
    {0x7B, "INFORMATION"}, {0x7D, "STATUS"},
};

// Some keys name different messages from the standard table: 0x01 is ALERT rather than ALERTING,
// and 0x60 is FACILITY rather than SEGMENT. A caller therefore chooses between message_type_name
// and message_type_name_1tr6 by the message's protocol.
const Name message_types_1tr6[] = {
    {0x01, "ALERT"}, {0x02, "CALL SENT"}, {0x05, "SETUP"}, {0x07, "CONNECT"},
    {0x0D, "SETUP ACKNOWLEDGE"}, {0x0F, "CONNECT ACKNOWLEDGE"}, {0x20, "USER INFO"},
    {0x21, "SUSPEND REJECT"}, {0x22, "RESUME REJECT"}, {0x25, "SUSPEND"}, {0x26, "RESUME"},
    {0x2D, "SUSPEND ACKNOWLEDGE"}, {0x2E, "RESUME ACKNOWLEDGE"}, {0x40, "DETACH"},
    {0x45, "DISCONNECT"}, {0x4D, "RELEASE"}, {0x5A, "RELEASE ACKNOWLEDGE"}, {0x60, "FACILITY"},
    {0x63, "STATUS"}, {0x64, "FACILITY REGISTER"}, {0x65, "FACILITY REJECT"},
    {0x66, "FACILITY CANCEL"}, {0x67, "CANCEL REJECT"}, {0x68, "FACILITY ACKNOWLEDGE"},
    {0x69, "CONGESTION CONTROL"}, {0x6C, "REGISTER ACKNOWLEDGE"}, {0x6D, "INFORMATION"},
    {0x6E, "CANCEL ACKNOWLEDGE"}, {0x6F, "REGISTER REJECT"},
};

// Codeset 0 identifiers. Those below 0x80 are keyed by the whole octet, and those from 0x90 up by
// the form ie_name reduces them to.
const Name ies[] = {
    {0x00, "Segmented message"}, {0x04, "Bearer capability"}, {0x08, "Cause"},
    {0x0C, "Connected address"}, {0x10, "Call identity"}, {0x14, "Call state"},
    {0x18, "Channel identification"}, {0x1C, "Facility"}, {0x1E, "Progress indicator"},
    {0x20, "Network-specific facilities"}, {0x27, "Notification indicator"}, {0x28, "Display"},
    {0x29, "Date/time"}, {0x2C, "Keypad facility"}, {0x34, "Signal"}, {0x40, "Information rate"},
    {0x42, "End-to-end transit delay"}, {0x4C, "Connected number"}, {0x4D, "Connected subaddress"},
    {0x6C, "Calling party number"}, {0x6D, "Calling party subaddress"}, {0x70, "Called party number"},
    {0x71, "Called party subaddress"}, {0x74, "Redirecting number"}, {0x76, "Redirection number"},
    {0x78, "Transit network selection"}, {0x79, "Restart indicator"}, {0x7C, "Low-layer compatibility"},
    {0x7D, "High-layer compatibility"}, {0x7E, "User-user"}, {0x7F, "Escape for extension"},
    // Single-octet elements, by high nibble.
    {0x90, "Shift"}, {0xA0, "More data"}, {0xA1, "Sending complete"}, {0xB0, "Congestion level"},
    {0xD0, "Repeat indicator"},
};

// These keys overlap codeset 0 keys only as numbers. For example, 0x08 is Additional transmit
// attributes here but Cause in the codeset 0 table, so the codeset in force decides which lookup a
// caller uses.
const Name ies_1tr6_codeset6[] = {
    {0x01, "Service indicator"}, {0x02, "Charging information"}, {0x03, "Date"},
    {0x05, "Facility select"}, {0x06, "Facility status"}, {0x07, "Status of called party"},
    {0x08, "Additional transmit attributes"},
};

// Decimal keys up to 127. An unlisted value, such as 10 or 126, returns null.
const Name causes[] = {
    {1, "Unallocated (unassigned) number"},
    {2, "No route to specified transit network"},
    {3, "No route to destination"},
    {4, "Send special information tone"},
    {5, "Misdialled trunk prefix"},
    {6, "Channel unacceptable"},
    {7, "Call awarded and being delivered in an established channel"},
    {8, "Preemption"},
    {9, "Preemption - circuit reserved for reuse"},
    {16, "Normal call clearing"},
    {17, "User busy"},
    {18, "No user responding"},
    {19, "No answer from user (user alerted)"},
    {20, "Subscriber absent"},
    {21, "Call rejected"},
    {22, "Number changed"},
    {23, "Redirection to new destination"},
    {25, "Exchange routing error"},
    {26, "Non-selected user clearing"},
    {27, "Destination out of order"},
    {28, "Invalid number format (address incomplete)"},
    {29, "Facility rejected"},
    {30, "Response to STATUS ENQUIRY"},
    {31, "Normal unspecified"},
    {34, "No circuit/channel available"},
    {38, "Network out of order"},
    {39, "Permanent frame mode connection out of service"},
    {40, "Permanent frame mode connection operational"},
    {41, "Temporary failure"},
    {42, "Switching equipment congestion"},
    {43, "Access information discarded"},
    {44, "Requested circuit/channel not available"},
    {46, "Precedence call blocked"},
    {47, "Resources unavailable, unspecified"},
    {49, "Quality of service unavailable"},
    {50, "Requested facility not subscribed"},
    {53, "Outgoing calls barred within CUG"},
    {55, "Incoming calls barred within CUG"},
    {57, "Bearer capability not authorized"},
    {58, "Bearer capability not presently available"},
    {62, "Inconsistency in designated outgoing access information and subscriber class"},
    {63, "Service or option not available, unspecified"},
    {65, "Bearer capability not implemented"},
    {66, "Channel type not implemented"},
    {69, "Requested facility not implemented"},
    {70, "Only restricted digital information bearer capability is available"},
    {79, "Service or option not implemented, unspecified"},
    {81, "Invalid call reference value"},
    {82, "Identified channel does not exist"},
    {83, "A suspended call exists, but this call identity does not"},
    {84, "Call identity in use"},
    {85, "No call suspended"},
    {86, "Call having the requested call identity has been cleared"},
    {87, "User not member of CUG"},
    {88, "Incompatible destination"},
    {90, "Non-existent CUG"},
    {91, "Invalid transit network selection"},
    {95, "Invalid message, unspecified"},
    {96, "Mandatory information element is missing"},
    {97, "Message type non-existent or not implemented"},
    {98, "Message not compatible with call state or message type non-existent or not implemented"},
    {99, "Information element non-existent or not implemented"},
    {100, "Invalid information element contents"},
    {101, "Message not compatible with call state"},
    {102, "Recovery on timer expiry"},
    {103, "Parameter non-existent or not implemented - passed on"},
    {110, "Message with unrecognized parameter discarded"},
    {111, "Protocol error, unspecified"},
    {127, "Interworking, unspecified"},
};

// Keys are written in hex, and the numbering differs from the standard table. For example, 0x00 is
// Normal call clearing here, while 0 has no entry in the standard table.
const Name causes_1tr6[] = {
    {0x00, "Normal call clearing"},
    {0x01, "Invalid call reference value"},
    {0x03, "Bearer service not implemented"},
    {0x07, "Call identity does not exist"},
    {0x08, "Call identity in use"},
    {0x0A, "No channel available"},
    {0x10, "Requested facility not implemented"},
    {0x11, "Requested facility not subscribed"},
    {0x20, "Outgoing calls barred"},
    {0x21, "User access busy"},
    {0x22, "Closed user group mismatch"},
    {0x23, "Non existent closed user group"},
    {0x25, "Semi permanent connection not permitted"},
    {0x30, "Reverse charging not allowed"},
    {0x35, "Destination not obtainable"},
    {0x38, "Number changed"},
    {0x39, "Out of order"},
    {0x3A, "No user responding"},
    {0x3B, "User busy"},
    {0x3D, "Incoming calls barred"},
    {0x3E, "Call rejected"},
    {0x59, "Network congestion"},
    {0x5A, "Remote user initiated"},
    {0x70, "Local procedure error"},
    {0x71, "Remote procedure error"},
    {0x72, "Remote user suspended"},
    {0x73, "Remote user resumed"},
    {0x7F, "User info discarded locally"},
};

// Values 6, 8, 9 and 11 to 15 have no entry and return null.
const Name locations[] = {
    {0, "User (U)"},
    {1, "Private network serving the local user (LPN)"},
    {2, "Public network serving the local user (LN)"},
    {3, "Transit network (TN)"},
    {4, "Public network serving the remote user (RLN)"},
    {5, "Private network serving the remote user (RPN)"},
    {7, "International network (INTL)"},
    {10, "Network beyond interworking point (BI)"},
};

// Covers all four values a two-bit field can hold, so for any input from 0 to 3 this lookup never
// returns null.
const Name coding_standards[] = {
    {0, "ITU-T standardized coding"},
    {1, "ISO/IEC standard"},
    {2, "National standard"},
    {3, "Standard defined for this particular network"},
};

// Sparse keys: values such as 0x01 or 0x10 plus one return null unless listed.
const Name capabilities[] = {
    {0x00, "Speech"},
    {0x08, "Unrestricted digital information"},
    {0x09, "Restricted digital information"},
    {0x10, "3.1 kHz audio"},
    {0x11, "Unrestricted digital information with tones/announcements"},
    {0x18, "Video"},
};

// Only 0 and 2 have names; 1 and 3 return null.
const Name modes[] = {{0, "Circuit mode"}, {2, "Packet mode"}};

// Rates are keyed by the whole field value, so 0x12 or 0x14, for example, return null.
const Name rates[] = {
    {0x00, "Packet mode"}, {0x10, "64 kbit/s"}, {0x11, "2 x 64 kbit/s"}, {0x13, "384 kbit/s"},
    {0x15, "1536 kbit/s"}, {0x17, "1920 kbit/s"}, {0x18, "Multirate (64 kbit/s base rate)"},
};

// Values 1 to 9 are all named; 0 and anything above 9 return null.
const Name layer1_protocols[] = {
    {1, "Recommendation V.110/X.30 rate adaption"},
    {2, "Recommendation G.711 u-law"},
    {3, "Recommendation G.711 A-law"},
    {4, "Recommendation G.721 32 kbit/s ADPCM and Recommendation I.460"},
    {5, "Recommendation H.221 and H.242"},
    {6, "Recommendation H.223 and H.245"},
    {7, "Non-ITU-T-standardized rate adaption"},
    {8, "Recommendation V.120 rate adaption"},
    {9, "Recommendation X.31 HDLC flag stuffing"},
};

// Value 5 is absent, so it returns null like any value above 6.
const Name number_types[] = {
    {0, "Unknown"}, {1, "International number"}, {2, "National number"}, {3, "Network specific number"},
    {4, "Subscriber number"}, {6, "Abbreviated number"},
};

// Keys 2, 5, 6 and 7 have no entry.
const Name numbering_plans[] = {
    {0, "Unknown"}, {1, "E.164 ISDN/telephony numbering"}, {3, "X.121 data numbering"},
    {4, "F.69 Telex numbering"}, {8, "National standard numbering"}, {9, "Private numbering"},
};

// Value 3 has no entry and returns null.
const Name presentations[] = {
    {0, "Presentation allowed"}, {1, "Presentation restricted"}, {2, "Number not available due to interworking"},
};

const Name screenings[] = {
    {0, "User-provided, not screened"}, {1, "User-provided, verified and passed"},
    {2, "User-provided, verified and failed"}, {3, "Network provided"},
};

// Only the listed descriptions are named; for example, 6 and 7 return null.
const Name progress_descriptions[] = {
    {1, "Call is not end-to-end ISDN; further call progress information may be available in-band"},
    {2, "Destination address is non-ISDN"},
    {3, "Origination address is non-ISDN"},
    {4, "Call has returned to the ISDN"},
    {5, "Interworking has occurred and has resulted in a telecommunication service change"},
    {8, "In-band information or an appropriate pattern is now available"},
};

}  // namespace

const char* message_type_name(uint8_t type) { return find(message_types, type); }
const char* message_type_name_1tr6(uint8_t type) { return find(message_types_1tr6, type); }
// Single-octet elements have bit 7 set.
const char* ie_name(uint8_t id) {
  // 0xA0 and 0xA1 are looked up as whole octets. Any other single-octet identifier keeps only its
  // high nibble: 0x91 and 0x9F both give Shift, 0xB3 gives Congestion level, and 0xC0 or 0xE0 find
  // no entry and give null.
  if (id & 0x80) return id == 0xA0 || id == 0xA1 ? find(ies, id) : find(ies, id & 0xF0u);
  // Below 0x80 the whole octet is the key: 0x70 gives Called party number, while 0x01 gives null.
  return find(ies, id);
}
const char* ie_name_1tr6_codeset6(uint8_t id) { return find(ies_1tr6_codeset6, id); }
// These lookups take unsigned rather than an octet, so a value above 255 simply finds no entry.
const char* cause_text(unsigned value) { return find(causes, value); }
const char* cause_text_1tr6(unsigned value) { return find(causes_1tr6, value); }
const char* location_text(unsigned value) { return find(locations, value); }
const char* coding_standard_text(unsigned value) { return find(coding_standards, value); }
const char* transfer_capability_text(unsigned value) { return find(capabilities, value); }
const char* transfer_mode_text(unsigned value) { return find(modes, value); }
const char* transfer_rate_text(unsigned value) { return find(rates, value); }
const char* layer1_protocol_text(unsigned value) { return find(layer1_protocols, value); }
const char* number_type_text(unsigned value) { return find(number_types, value); }
const char* numbering_plan_text(unsigned value) { return find(numbering_plans, value); }
const char* presentation_text(unsigned value) { return find(presentations, value); }
const char* screening_text(unsigned value) { return find(screenings, value); }
const char* progress_text(unsigned value) { return find(progress_descriptions, value); }

}  // namespace IsdnTrace
