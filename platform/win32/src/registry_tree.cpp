// The key tree of the registry stand-in.
#include "registry_tree.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace win32_standin {
namespace {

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

HKEY HandleOf(LONG predefined) {
   return reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG_PTR>(predefined)));
}

RegistryObserver &Observer() {
   static RegistryObserver observer;
   return observer;
}

void Report(RegistryChange::Kind kind, const KeyNode *key, const Text &name) {
   RegistryObserver &observer = Observer();
   if (!observer) {
      return;
   }
   RegistryChange change{kind, nullptr, {}, name};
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

RegistryValue *KeyNode::FindValue(const Text &valueName) {
   if (values.size() < kIndexFrom) {
      for (RegistryValue &value : values) {
         if (NamesEqual(value.name, valueName)) {
            return &value;
         }
      }
      return nullptr;
   }
   if (!valueIndex) {
      valueIndex = std::make_unique<std::unordered_map<Text, size_t>>();
      for (size_t i = 0; i < values.size(); ++i) {
         valueIndex->emplace(Folded(values[i].name), i);
      }
   }
   auto found = valueIndex->find(Folded(valueName));
   return found == valueIndex->end() ? nullptr : &values[found->second];
}

void KeyNode::SetValue(const Text &valueName, DWORD type, std::vector<BYTE> data) {
   if (RegistryValue *existing = FindValue(valueName)) {
      existing->type = type;
      existing->data = std::move(data);
      Report(RegistryChange::Kind::kValueSet, this, existing->name);
      return;
   }
   values.push_back(RegistryValue{valueName, type, std::move(data)});
   if (valueIndex) {
      valueIndex->emplace(Folded(valueName), values.size() - 1);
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
   const Text createdName = std::move(value->name);
   values.erase(values.begin() + (value - values.data()));
   valueIndex.reset();  // the later values moved up
   Report(RegistryChange::Kind::kValueDeleted, this, createdName);
   return true;
}

std::shared_ptr<KeyNode> KeyNode::FindSubkey(const Text &subkeyName) const {
   auto it = subkeys.find(Folded(subkeyName));
   return it == subkeys.end() ? nullptr : it->second;
}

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
   Report(RegistryChange::Kind::kKeyDeleted, it->second.get(), Text());
   it->second->MarkDeleted();
   parent->subkeys.erase(it);
   return true;
}

namespace {

void EmptyRoot(const std::shared_ptr<KeyNode> &root) {
   for (auto &entry : root->subkeys) {
      entry.second->MarkDeleted();
   }
   root->subkeys.clear();
   root->values.clear();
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
   const auto low = static_cast<uint32_t>(value);
   const auto extended = static_cast<uintptr_t>(static_cast<intptr_t>(static_cast<int32_t>(low)));
   return value == extended && low >= 0x80000000u && low <= 0x80000060u;
}

}  // namespace win32_standin
