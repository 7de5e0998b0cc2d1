// The key tree of the registry stand-in.
#include "registry_tree.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

namespace win32_standin {
namespace {

// Keeps the registry as a tree of shared nodes below five fixed roots and tells a single observer
// about value changes and key removals. Paths are walked one component at a time through maps
// keyed by folded name, while each key's values stay in a vector in creation order, with an index
// beside it once a lookup finds many. Parents own their children and children point back with a
// raw pointer, from which Report derives a key's path. A removal must therefore be reported before
// the node is detached.
struct RootName {
   LONG handle;  // the predefined handle's 32-bit value, kept constant-initialised
   const char16_t *name;
};

// The roots the stand-in models. Windows builds HKEY_CLASSES_ROOT,
// HKEY_CURRENT_USER and HKEY_CURRENT_CONFIG as views onto other keys; here each
// is a tree of its own, which no caller of this subset can tell apart.
constexpr RootName kRoots[] = {
    {static_cast<LONG>(0x80000000), u"HKEY_CLASSES_ROOT"},
    {static_cast<LONG>(0x80000001), u"HKEY_CURRENT_USER"},
    {static_cast<LONG>(0x80000002), u"HKEY_LOCAL_MACHINE"},
    {static_cast<LONG>(0x80000003), u"HKEY_USERS"},
    {static_cast<LONG>(0x80000005), u"HKEY_CURRENT_CONFIG"},
};

// Widening the signed value copies its sign bit upwards, so on 64-bit 0x80000002 becomes
// 0xFFFFFFFF80000002, the form in which callers pass HKEY_LOCAL_MACHINE.
HKEY HandleOf(LONG predefined) {
   return reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG_PTR>(predefined)));
}

// A function-local static is constructed on first use, so the observer can be set even during
// static initialisation.
RegistryObserver &Observer() {
   static RegistryObserver observer;
   return observer;
}

void Report(RegistryChange::Kind kind, const KeyNode *key, std::u16string_view name) {
   RegistryObserver &observer = Observer();
   if (!observer) {
      return;
   }
   RegistryChange change{kind, nullptr, {}, Text(name)};
   for (; key != nullptr && key->parent != nullptr; key = key->parent) {
      change.path.push_back(key->name);
   }
   std::reverse(change.path.begin(), change.path.end());
   change.root = key == nullptr ? nullptr : key->rootHandle;
   observer(change);
}

}  // namespace

void SetRegistryObserver(RegistryObserver observer) {
   Observer() = std::move(observer);
}

namespace {

// A count of code units or bytes as a value holds it; more than that is more
// than the registry could take.
uint32_t StoredCount(size_t count) {
   if (count > UINT32_MAX) {
      throw std::bad_alloc();
   }
   return static_cast<uint32_t>(count);
}

// A block of the name's code units followed by the data, in char16_t units
// so that the name is read as what it is; the data is read as bytes.
std::unique_ptr<char16_t[]> NewBlock(std::u16string_view name, const BYTE *data, size_t size) {
   const size_t units = name.size() + (size + 1) / 2;
   if (units == 0) {
      return nullptr;
   }
   std::unique_ptr<char16_t[]> block(new char16_t[units]);
   std::copy(name.begin(), name.end(), block.get());
   if (size != 0) {
      std::memcpy(block.get() + name.size(), data, size);
   }
   return block;
}

}  // namespace

RegistryValue::RegistryValue(std::u16string_view name, DWORD type, const BYTE *data, size_t size)
    : block_(NewBlock(name, data, size)),
      nameLength_(StoredCount(name.size())),
      size_(StoredCount(size)),
      type_(type) {}

void RegistryValue::Replace(DWORD type, const BYTE *data, size_t size) {
   const uint32_t stored = StoredCount(size);
   block_ = NewBlock(name(), data, size);
   size_ = stored;
   type_ = type;
}

ValueIndex::ValueIndex(const std::vector<RegistryValue> &values) {
   size_t slots = 32;
   while (slots < values.size() * 2) {
      slots *= 2;
   }
   slots_.assign(slots, 0);
   for (size_t i = 0; i < values.size(); ++i) {
      Insert(values, StoredCount(i));
   }
}

size_t ValueIndex::Find(const std::vector<RegistryValue> &values, std::u16string_view name) const {
   const size_t mask = slots_.size() - 1;
   for (size_t slot = FoldedHash(name) & mask; slots_[slot] != 0; slot = (slot + 1) & mask) {
      const size_t position = slots_[slot] - 1;
      if (NamesEqual(values[position].name(), name)) {
         return position;
      }
   }
   return npos;
}

void ValueIndex::AddLast(const std::vector<RegistryValue> &values) {
   if ((count_ + 1) * 2 > slots_.size()) {
      Grow(values);
   }
   Insert(values, StoredCount(values.size() - 1));
}

// At most half the slots are taken, so that a probe ends soon.
void ValueIndex::Grow(const std::vector<RegistryValue> &values) {
   std::vector<uint32_t> old(slots_.size() * 2, 0);
   old.swap(slots_);
   count_ = 0;
   for (uint32_t taken : old) {
      if (taken != 0) {
         Insert(values, taken - 1);
      }
   }
}

void ValueIndex::Insert(const std::vector<RegistryValue> &values, uint32_t position) {
   if (position == UINT32_MAX) {
      throw std::bad_alloc();
   }
   const size_t mask = slots_.size() - 1;
   size_t slot = FoldedHash(values[position].name()) & mask;
   while (slots_[slot] != 0) {
      slot = (slot + 1) & mask;
   }
   slots_[slot] = position + 1;
   ++count_;
}

RegistryValue *KeyNode::FindValue(std::u16string_view valueName) {
   if (values.size() < kIndexFrom) {
      for (RegistryValue &value : values) {
         if (NamesEqual(value.name(), valueName)) {
            return &value;
         }
      }
      return nullptr;
   }
   if (!valueIndex) {
      valueIndex = std::make_unique<ValueIndex>(values);
   }
   const size_t found = valueIndex->Find(values, valueName);
   return found == ValueIndex::npos ? nullptr : &values[found];
}

void KeyNode::SetValue(const Text &valueName, DWORD type, const BYTE *data, size_t size) {
   if (RegistryValue *existing = FindValue(valueName)) {
      existing->Replace(type, data, size);
      Report(RegistryChange::Kind::kValueSet, this, existing->name());
      return;
   }
   values.emplace_back(valueName, type, data, size);
   if (valueIndex) {
      try {
         valueIndex->AddLast(values);
      } catch (const std::bad_alloc &) {
         valueIndex.reset();  // made again when next needed
      }
   }
   Report(RegistryChange::Kind::kValueSet, this, valueName);
}

bool KeyNode::DeleteValue(const Text &valueName) {
   RegistryValue *value = FindValue(valueName);
   if (value == nullptr) {
      Report(RegistryChange::Kind::kValueDeleted, this, valueName);
      return false;
   }
   // Reported with the case of the name as it was created.
   const Text createdName(value->name());
   values.erase(values.begin() + (value - values.data()));
   valueIndex.reset();  // the later values moved up
   Report(RegistryChange::Kind::kValueDeleted, this, createdName);
   return true;
}

std::shared_ptr<KeyNode> KeyNode::FindSubkey(const Text &subkeyName) const {
   auto it = subkeys.find(Folded(subkeyName));
   return it == subkeys.end() ? nullptr : it->second;
}

// Changes only flags and upward pointers; the caller drops the map entry. Nodes that a handle
// still holds live on and show as deleted.
void KeyNode::MarkDeleted() {
   deleted = true;
   parent = nullptr;  // the key above may go before this one
   for (auto &entry : subkeys) {
      entry.second->MarkDeleted();
   }
}

RegistryTree::RegistryTree() {
   static_assert(sizeof(kRoots) / sizeof(kRoots[0]) == kRootCount, "one node per modelled root");
   for (size_t i = 0; i < kRootCount; ++i) {
      roots_[i] = std::make_shared<KeyNode>();
      roots_[i]->name = kRoots[i].name;
      roots_[i]->rootHandle = HandleOf(kRoots[i].handle);
   }
}

// Null also for a predefined handle that has no tree here, such as 0x80000004, although
// IsPredefinedHandleValue accepts it.
std::shared_ptr<KeyNode> RegistryTree::Root(HKEY root) const {
   for (size_t i = 0; i < kRootCount; ++i) {
      if (HandleOf(kRoots[i].handle) == root) {
         return roots_[i];
      }
   }
   return nullptr;
}

std::shared_ptr<KeyNode> RegistryTree::Find(const std::shared_ptr<KeyNode> &from,
                                            const std::vector<Text> &components) const {
   // With no components the starting key itself is the result.
   std::shared_ptr<KeyNode> key = from;
   for (const Text &component : components) {
      key = key->FindSubkey(component);
      if (!key) {
         return nullptr;
      }
   }
   return key;
}

std::shared_ptr<KeyNode> RegistryTree::Create(const std::shared_ptr<KeyNode> &from,
                                              const std::vector<Text> &components) {
   std::shared_ptr<KeyNode> key = from;
   for (const Text &component : components) {
      // Indexing inserts an empty slot for a missing name, filled through the reference below. An
      // existing key keeps the case of its name: creating a\C where A exists adds C below A.
      std::shared_ptr<KeyNode> &child = key->subkeys[Folded(component)];
      if (!child) {
         child = std::make_shared<KeyNode>();
         child->name = component;
         child->parent = key.get();
      }
      key = child;
   }
   return key;
}

bool RegistryTree::DeleteTree(const std::shared_ptr<KeyNode> &from,
                              const std::vector<Text> &components) {
   // The starting key cannot remove itself, since the erase works on its parent's map.
   if (components.empty()) {
      return false;
   }
   std::vector<Text> parentPath(components.begin(), components.end() - 1);
   std::shared_ptr<KeyNode> parent = Find(from, parentPath);
   if (!parent) {
      return false;
   }
   auto it = parent->subkeys.find(Folded(components.back()));
   if (it == parent->subkeys.end()) {
      return false;
   }
   // Must precede MarkDeleted, which clears the parent pointer and would leave the report without
   // path or root.
   Report(RegistryChange::Kind::kKeyDeleted, it->second.get(), Text());
   it->second->MarkDeleted();
   parent->subkeys.erase(it);
   return true;
}

namespace {

// The root node itself is not marked deleted and stays usable. Nothing is reported here, so that
// Clear can send one notice for all roots.
void EmptyRoot(const std::shared_ptr<KeyNode> &root) {
   for (auto &entry : root->subkeys) {
      entry.second->MarkDeleted();
   }
   root->subkeys.clear();
   root->values.clear();
   // A kept index would hold positions beyond the end of the emptied vector.
   root->valueIndex.reset();
}

}  // namespace

void RegistryTree::ClearRoot(const std::shared_ptr<KeyNode> &root) {
   EmptyRoot(root);
   Report(RegistryChange::Kind::kKeyDeleted, root.get(), Text());
}

void RegistryTree::Clear() {
   for (const std::shared_ptr<KeyNode> &root : roots_) {
      EmptyRoot(root);
   }
   RegistryObserver &observer = Observer();
   if (observer) {
      observer(RegistryChange{RegistryChange::Kind::kCleared, nullptr, {}, Text()});
   }
}

bool IsPredefinedHandleValue(HKEY key) {
   // Predefined handles are 32-bit values sign-extended to pointer width.
   const auto value = reinterpret_cast<uintptr_t>(key);
   // On 64-bit, 0xFFFFFFFF80000002 passes because extending its low half gives the same value
   // back, while 0x0000000080000002 fails that comparison.
   const auto low = static_cast<uint32_t>(value);
   const auto extended = static_cast<uintptr_t>(static_cast<intptr_t>(static_cast<int32_t>(low)));
   return value == extended && low >= 0x80000000u && low <= 0x80000060u;
}

}  // namespace win32_standin
