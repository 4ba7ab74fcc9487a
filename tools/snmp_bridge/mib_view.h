#pragma once
// The item table as the MIB shows it: every object instance by OID, in OID
// order, with its SNMP type and value, and the checks a set must pass. The
// enterprise arc is an example number until the owner assigns the real one.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tools/snmp_bridge/item_table.h"

namespace SnmpBridge {

using Oid = std::vector<uint32_t>;

namespace Oids {
// enterprises.32473, the example enterprise number: the module.
inline const Oid module{1, 3, 6, 1, 4, 1, 32473};
constexpr unsigned notifications = 0, objects = 1;
// Below objects.
constexpr unsigned itemTable = 1, gatewayGroup = 2, framerTable = 3, interfaceTable = 4;
// Item table columns (entry 1).
constexpr unsigned itemValue = 4, itemType = 5, itemChanged = 6;
// Gateway scalars.
constexpr unsigned powerStatus = 1, dipSwitches = 2, temperature = 3, controllerStatus = 4;
// Framer table columns.
constexpr unsigned framerConnected = 2, framerStatus = 3, framerSignalLoss = 4, framerFrameAlignLoss = 5,
                   framerNegSlips = 6, framerPosSlips = 7;
// Interface table columns.
constexpr unsigned interfaceDescr = 2, interfaceAdminStatus = 3, interfaceOperStatus = 4;
// Notifications.
constexpr unsigned framerStateChange = 1, powerChange = 2, controllerStateChange = 3;
// The longest section or name an item-table index carries.
constexpr size_t maxIndexText = 48;
}  // namespace Oids

// module + the arcs given.
Oid Under(std::initializer_list<uint32_t> arcs);
std::string OidText(const Oid& oid);  // dotted, without a leading dot

// The item table's row index of a key: section and name as length-prefixed
// strings, then the row; empty when the key cannot be an index (a negative
// row, a section or name too long).
Oid ItemIndex(const ItemKey& key);
std::optional<ItemKey> ParseItemIndex(const Oid& index);

enum class VarType { integer, unsigned32, octets, timeticks };

struct Variable {
  VarType type = VarType::octets;
  int64_t number = 0;
  std::string text;
};

// SNMP's order of instances, arc by arc. Not std::vector's own operator<:
// the board's C++ library (GCC 12 on a big-endian target) compares vectors
// of 32-bit unsigned numbers with a memcmp over as many octets as they have
// elements, so two OIDs that differ only after their first quarter compare
// equal there.
struct OidOrder {
  bool operator()(const Oid& a, const Oid& b) const;
};

using View = std::map<Oid, Variable, OidOrder>;

// Every instance the MIB shows for the table; items whose text does not fit
// their typed object appear in the generic table only.
View BuildView(const ItemTable& table);

// Why a set is refused, if it is.
enum class SetError { none, notWritable, noCreation, wrongType, wrongLength, wrongValue };
const char* SetErrorText(SetError error);

// Checks one varbind of a set against the MIB: only the value of an item the
// gateway lets agents set is writable, as text of at most 1024 printable
// ASCII characters. On success `key` is the item to set.
SetError CheckSet(const ItemTable& table, const Oid& oid, VarType type, const std::string& value, ItemKey& key);

struct Notification {
  Oid trapOid;
  std::vector<Oid> objects;  // instances whose values go with it
};

// The notification a change of this item sends, if any.
std::optional<Notification> NotificationFor(const ItemKey& key);

}  // namespace SnmpBridge
