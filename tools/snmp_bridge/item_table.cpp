/*
 * Keeps the latest text of each item in a map ordered by key. Store looks an item up in the
 * known-item list once, when it first arrives, to fix its syntax and whether agents may set it. It
 * bumps the generation only on a real change.
 */
#include "tools/snmp_bridge/item_table.h"

#include "tools/snmp_bridge/known_items.h"

namespace SnmpBridge {

ItemTable::Change ItemTable::Store(const ItemKey& key, const std::string& value, uint32_t now) {
  auto [at, added] = items_.try_emplace(key);
  Item& item = at->second;
  if (added) {
    const KnownItem* known = FindKnownItem(key.section, key.name);
    item.syntax = known ? known->syntax : Syntax::text;
    item.writable = known == nullptr;
  } else if (item.value == value) {
    // The same text again leaves the change time and the generation untouched, so a repeated
    // report triggers nothing downstream.
    return Change::same;
  }
  item.value = value;
  item.changed = now;
  ++generation_;
  return added ? Change::added : Change::changed;
}

const Item* ItemTable::Find(const ItemKey& key) const {
  auto at = items_.find(key);
  return at == items_.end() ? nullptr : &at->second;
}

std::string ItemText(const ItemKey& key) {
  return key.section + "." + key.name + "[" + std::to_string(key.index) + "]";
}

}  // namespace SnmpBridge
