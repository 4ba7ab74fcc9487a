#pragma once
// Every monitoring item the gateway published, by (section, name, row
// index): its latest value, its syntax, when it last changed, and whether an
// agent may set it. The gateway's own readings are read-only; the other
// named values (those the controller stores in the agents) may be set.

#include <cstdint>
#include <map>
#include <string>
#include <tuple>

namespace SnmpBridge {

struct ItemKey {
  std::string section;
  std::string name;
  int index = 0;
  bool operator<(const ItemKey& o) const {
    return std::tie(section, name, index) < std::tie(o.section, o.name, o.index);
  }
  bool operator==(const ItemKey& o) const {
    return section == o.section && name == o.name && index == o.index;
  }
};

enum class Syntax { integer = 1, text = 2 };

struct Item {
  std::string value;
  Syntax syntax = Syntax::text;
  bool writable = false;
  uint32_t changed = 0;  // uptime in hundredths of a second
};

class ItemTable {
 public:
  enum class Change { added, changed, same };

  Change Store(const ItemKey& key, const std::string& value, uint32_t now);
  const Item* Find(const ItemKey& key) const;
  const std::map<ItemKey, Item>& items() const { return items_; }
  // Counts every store that added or changed an item.
  uint64_t generation() const { return generation_; }

 private:
  std::map<ItemKey, Item> items_;
  uint64_t generation_ = 0;
};

// "section.name[index]", as the log lines name an item.
std::string ItemText(const ItemKey& key);

}  // namespace SnmpBridge
