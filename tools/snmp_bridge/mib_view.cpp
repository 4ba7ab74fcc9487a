/*
 * Maps the item table onto SNMP object instances. Every item becomes three columns of a generic
 * table, indexed by its encoded section, name and row. Known items whose text parses for their
 * rendering also get a typed instance in the gateway group or a framer or interface table.
 * BuildView rebuilds the whole ordered view on each call, CheckSet screens one set varbind against
 * that layout, and NotificationFor picks the trap for an item change.
 */
#include "tools/snmp_bridge/mib_view.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "tools/snmp_bridge/known_items.h"

namespace SnmpBridge {

namespace {

constexpr size_t maxSetText = 1024;

// OID of one generic-table column, module.objects.itemTable.entry(1).column, ready for an index to
// be appended.
Oid ItemColumn(unsigned column) { return Under({Oids::objects, Oids::itemTable, 1, column}); }

// Length first, then one arc per byte; e.g. "ab" gives 2.97.98.
void AppendText(Oid& oid, const std::string& text) {
  oid.push_back(uint32_t(text.size()));
  for (unsigned char c : text) oid.push_back(c);
}

bool ReadText(const Oid& index, size_t& at, std::string& text) {
  if (at >= index.size()) return false;
  const uint32_t length = index[at++];
  // A length over maxIndexText, or longer than what is left of the index, fails before any arc is
  // read.
  if (length > Oids::maxIndexText || index.size() - at < length) return false;
  text.clear();
  for (uint32_t i = 0; i < length; ++i) {
    if (index[at] > 255) return false;
    text += char(index[at++]);
  }
  return true;
}

// The decimal number the whole text holds.
bool Number(const std::string& text, int64_t& out) {
  if (text.empty() || text.size() > 20) return false;
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  // errno catches overflow, and a non-null *end means trailing characters, so e.g. "12a" fails.
  if (errno || *end) return false;
  out = v;
  return true;
}

// Fills var with the typed form of text and reports whether it fits; false keeps the item out of
// its typed object. E.g. truthValue "1" gives 1, "0" gives 2, and "yes" fails.
bool Render(Rendering rendering, const std::string& text, Variable& var) {
  switch (rendering) {
    case Rendering::integer:
      var.type = VarType::integer;
      return Number(text, var.number) && var.number >= INT32_MIN && var.number <= INT32_MAX;
    case Rendering::unsigned32:
      var.type = VarType::unsigned32;
      return Number(text, var.number) && var.number >= 0 && var.number <= int64_t(UINT32_MAX);
    case Rendering::truthValue:
      var.type = VarType::integer;
      if (text != "0" && text != "1") return false;
      var.number = text == "1" ? 1 : 2;
      return true;
    case Rendering::text:
      var.type = VarType::octets;
      var.text = text;
      return text.size() <= 255;
    case Rendering::none:
      break;
  }
  return false;
}

}  // namespace

Oid Under(std::initializer_list<uint32_t> arcs) {
  Oid oid = Oids::module;
  oid.insert(oid.end(), arcs);
  return oid;
}

bool OidOrder::operator()(const Oid& a, const Oid& b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](uint32_t x, uint32_t y) { return x < y; });
}

std::string OidText(const Oid& oid) {
  std::string out;
  for (uint32_t arc : oid) out += (out.empty() ? "" : ".") + std::to_string(arc);
  return out;
}

// E.g. {"ab", "x", 3} gives 2.97.98.1.120.3.
Oid ItemIndex(const ItemKey& key) {
  if (key.index < 0 || key.section.size() > Oids::maxIndexText || key.name.size() > Oids::maxIndexText) return {};
  Oid oid;
  AppendText(oid, key.section);
  AppendText(oid, key.name);
  oid.push_back(uint32_t(key.index));
  return oid;
}

std::optional<ItemKey> ParseItemIndex(const Oid& index) {
  ItemKey key;
  size_t at = 0;
  if (!ReadText(index, at, key.section) || !ReadText(index, at, key.name)) return std::nullopt;
  // Exactly one arc must remain after the two strings, and it must fit an int so the row stays
  // non-negative.
  if (index.size() != at + 1 || index[at] > uint32_t(INT32_MAX)) return std::nullopt;
  key.index = int(index[at]);
  return key;
}

View BuildView(const ItemTable& table) {
  View view;
  for (const auto& [key, item] : table.items()) {
    const Oid index = ItemIndex(key);
    if (index.empty()) continue;
    auto column = [&](unsigned c) {
      Oid oid = ItemColumn(c);
      oid.insert(oid.end(), index.begin(), index.end());
      return oid;
    };
    view[column(Oids::itemValue)] = Variable{VarType::octets, 0, item.value};
    view[column(Oids::itemType)] = Variable{VarType::integer, int(item.syntax), {}};
    view[column(Oids::itemChanged)] = Variable{VarType::timeticks, item.changed, {}};

    const KnownItem* known = FindKnownItem(key.section, key.name);
    // Unknown items, known ones without a typed object, and text that Render rejects stop here, so
    // they remain visible only in the generic table.
    if (!known || known->rendering == Rendering::none) continue;
    Variable typed;
    if (!Render(known->rendering, item.value, typed)) continue;
    // Gateway scalars exist only as instance 0, so a scalar item at another row gets no typed
    // object. E.g. e1Connected[2] = "1" becomes objects.3.1.2.2 = 1.
    if (known->group == Oids::gatewayGroup) {
      if (key.index == 0) view[Under({Oids::objects, known->group, known->column, 0})] = typed;
    } else {
      view[Under({Oids::objects, known->group, 1, known->column, uint32_t(key.index)})] = typed;
    }
  }
  return view;
}

const char* SetErrorText(SetError error) {
  switch (error) {
    case SetError::none: return "none";
    case SetError::notWritable: return "notWritable";
    case SetError::noCreation: return "noCreation";
    case SetError::wrongType: return "wrongType";
    case SetError::wrongLength: return "wrongLength";
    case SetError::wrongValue: return "wrongValue";
  }
  return "?";
}

// Checks run in the order noCreation, notWritable, wrongType, wrongLength, wrongValue, so a
// missing item reports noCreation whatever its value.
SetError CheckSet(const ItemTable& table, const Oid& oid, VarType type, const std::string& value, ItemKey& key) {
  const Oid valueColumn = ItemColumn(Oids::itemValue);
  const bool inValueColumn =
      oid.size() > valueColumn.size() && std::equal(valueColumn.begin(), valueColumn.end(), oid.begin());
  if (!inValueColumn) {
    // Everything else the MIB shows is read-only; what it does not show
    // cannot be made.
    const View view = BuildView(table);
    // Builds the whole view only to tell an existing read-only instance from one that does not
    // exist.
    return view.count(oid) ? SetError::notWritable : SetError::noCreation;
  }
  // The arcs after the column prefix must decode to the key of an item already in the table, so a
  // set never adds an item.
  const auto parsed = ParseItemIndex(Oid(oid.begin() + long(valueColumn.size()), oid.end()));
  const Item* item = parsed ? table.Find(*parsed) : nullptr;
  if (!item) return SetError::noCreation;
  if (!item->writable) return SetError::notWritable;
  if (type != VarType::octets) return SetError::wrongType;
  if (value.size() > maxSetText) return SetError::wrongLength;
  for (unsigned char c : value)
    if (c < 0x20 || c > 0x7e) return SetError::wrongValue;
  key = *parsed;
  return SetError::none;
}

std::optional<Notification> NotificationFor(const ItemKey& key) {
  auto scalar = [](unsigned column) { return Under({Oids::objects, Oids::gatewayGroup, column, 0}); };
  // Both e1 columns raise the same trap, which carries the row's connected flag and status text
  // together.
  if (key.section == "e1Table" && (key.name == "e1StatusDsc" || key.name == "e1Connected") && key.index >= 0) {
    const uint32_t row = uint32_t(key.index);
    return Notification{Under({Oids::notifications, Oids::framerStateChange}),
                        {Under({Oids::objects, Oids::framerTable, 1, Oids::framerConnected, row}),
                         Under({Oids::objects, Oids::framerTable, 1, Oids::framerStatus, row})}};
  }
  if (key.section == "gatewayCommon" && key.name == "powerStatus" && key.index == 0)
    return Notification{Under({Oids::notifications, Oids::powerChange}), {scalar(Oids::powerStatus)}};
  if (key.section == "gatewayCommon" && key.name == "controllerStatus" && key.index == 0)
    return Notification{Under({Oids::notifications, Oids::controllerStateChange}), {scalar(Oids::controllerStatus)}};
  return std::nullopt;
}

}  // namespace SnmpBridge
