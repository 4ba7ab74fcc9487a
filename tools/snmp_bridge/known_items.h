#pragma once
// What the bridge knows of the gateway's own monitoring items: their syntax
// and, for those operators graph and alarm on, the typed object that shows
// them. Items it does not know are text and may be set by an agent.

#include <string>

#include "tools/snmp_bridge/item_table.h"

namespace SnmpBridge {

// How a typed object renders an item's text.
enum class Rendering {
  none,         // only in the generic table
  integer,      // Integer32 or an enumeration
  unsigned32,   // Unsigned32
  truthValue,   // "1" true(1), "0" false(2)
  text,         // DisplayString
};

struct KnownItem {
  const char* section;
  const char* name;
  Syntax syntax;
  Rendering rendering;
  // Where the typed object lives below the objects arc: its group or table,
  // and its column (scalars: their number in the group).
  unsigned group;
  unsigned column;
};

// Null for an item the gateway does not read itself.
const KnownItem* FindKnownItem(const std::string& section, const std::string& name);

}  // namespace SnmpBridge
