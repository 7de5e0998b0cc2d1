// RegOpenKeyExW, RegQueryValueExW, RegEnumValueW, RegSetValueExW,
// RegDeleteValueW and RegCloseKey over the simulated registry, with the results Windows gives for
// the same calls.
#include <cstring>
#include <optional>
#include <string_view>

#include <windows.h>

#include "access_rights.h"
#include "standin_machine.h"

namespace win32_standin {
namespace {

constexpr REGSAM kAllKeyAccess = static_cast<REGSAM>(KEY_ALL_ACCESS);

// The rights a new handle carries. The stand-in plays an administrator whom
// every key grants everything (unless a test restricts a key), so a handle
// gets what it asked for, with the generic rights and MAXIMUM_ALLOWED mapped
// to key rights. The view flags pick a registry view and are no right; the
// stand-in has a single view.
REGSAM GrantedKeyAccess(REGSAM desired) {
   return MapGenericRights(
       desired & ~kViewFlags,
       GenericRights{static_cast<REGSAM>(KEY_READ), static_cast<REGSAM>(KEY_WRITE),
                     static_cast<REGSAM>(KEY_EXECUTE), kAllKeyAccess});
}

// The access check of an open: every right asked for must be one the caller
// holds on the key; MAXIMUM_ALLOWED asks for nothing in particular and adds
// whatever the caller holds. Without a restriction the caller holds all.
LSTATUS CheckKeyAccess(const KeyNode &key, REGSAM desired, REGSAM &granted) {
   if (!key.callerRights) {
      granted = GrantedKeyAccess(desired);
      return ERROR_SUCCESS;
   }
   const REGSAM held = *key.callerRights;
   const auto maximumAllowed = static_cast<REGSAM>(MAXIMUM_ALLOWED);
   const REGSAM asked = GrantedKeyAccess(desired & ~maximumAllowed);
   if ((asked & ~held) != 0) {
      return ERROR_ACCESS_DENIED;
   }
   granted = (desired & maximumAllowed) != 0 ? asked | held : asked;
   return ERROR_SUCCESS;
}

struct ResolvedKey {
   std::shared_ptr<KeyNode> key;
   REGSAM granted;
};

// A predefined root (opened with all rights, as Windows opens them for an
// administrator) or an open handle; nullopt for anything else.
std::optional<ResolvedKey> Resolve(const StandinMachine &machine, HKEY hKey) {
   if (std::shared_ptr<KeyNode> root = machine.registry.Root(hKey)) {
      return ResolvedKey{root, kAllKeyAccess};
   }
   auto it = machine.keyHandles.find(reinterpret_cast<uintptr_t>(hKey));
   if (it == machine.keyHandles.end()) {
      return std::nullopt;
   }
   return ResolvedKey{it->second.key, it->second.granted};
}

// Windows checks the handle, then its rights, then whether its key still exists.
LSTATUS ResolveForValues(const StandinMachine &machine, HKEY hKey, REGSAM needed,
                         std::shared_ptr<KeyNode> &key) {
   std::optional<ResolvedKey> resolved = Resolve(machine, hKey);
   if (!resolved) {
      return ERROR_INVALID_HANDLE;
   }
   if ((resolved->granted & needed) != needed) {
      return ERROR_ACCESS_DENIED;
   }
   if (resolved->key->deleted) {
      return ERROR_KEY_DELETED;
   }
   key = resolved->key;
   return ERROR_SUCCESS;
}

auto NameArgument(const WCHAR *name) {
   return [name]() -> std::optional<Text> { return TextOf(name); };
}

void Nothing() {}

}  // namespace
}  // namespace win32_standin

using namespace win32_standin;

extern "C" {

WINADVAPI LSTATUS WINAPI RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions,
                                       REGSAM samDesired, PHKEY phkResult) {
   // The options pick how a symbolic link is followed or ask for backup
   // semantics; the stand-in has neither links nor security, so none changes
   // what is opened.
   (void)ulOptions;
   return RunCall<LSTATUS>(Function::RegOpenKeyExW, ERROR_NOT_ENOUGH_MEMORY, NameArgument(lpSubKey),
                           ClearsOut(phkResult), [&](StandinMachine &machine) -> LSTATUS {
                              if (phkResult == nullptr) {
                                 return ERROR_INVALID_PARAMETER;
                              }
                              *phkResult = nullptr;
                              std::optional<ResolvedKey> parent = Resolve(machine, hKey);
                              if (!parent) {
                                 return ERROR_INVALID_HANDLE;
                              }
                              const WCHAR *subKey = lpSubKey == nullptr ? u"" : lpSubKey;
                              // Below an open key, no path opens a new handle to the same key; on a
                              // predefined root Windows hands back the root itself.
                              if (subKey[0] == u'\0' && machine.registry.Root(hKey)) {
                                 *phkResult = hKey;
                                 return ERROR_SUCCESS;
                              }
                              // A path is relative to its parent, so Windows refuses a leading
                              // backslash, except that it lets one through below HKEY_CLASSES_ROOT.
                              if (subKey[0] == u'\\' && hKey == HKEY_CLASSES_ROOT) {
                                 ++subKey;
                              }
                              if (subKey[0] == u'\\') {
                                 return ERROR_BAD_PATHNAME;
                              }
                              if (parent->key->deleted) {
                                 return ERROR_KEY_DELETED;
                              }
                              std::shared_ptr<KeyNode> key =
                                  machine.registry.Find(parent->key, SplitKeyPath(Text(subKey)));
                              if (!key) {
                                 return ERROR_FILE_NOT_FOUND;
                              }
                              REGSAM granted = 0;
                              if (LSTATUS status = CheckKeyAccess(*key, samDesired, granted)) {
                                 return status;
                              }
                              const uintptr_t handle = machine.NewHandleValue();
                              machine.keyHandles.emplace(handle, KeyHandle{key, granted});
                              *phkResult = reinterpret_cast<HKEY>(handle);
                              return ERROR_SUCCESS;
                           });
}

WINADVAPI LSTATUS WINAPI RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved,
                                          LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
   return RunCall<LSTATUS>(
       Function::RegQueryValueExW, ERROR_NOT_ENOUGH_MEMORY, NameArgument(lpValueName), Nothing,
       [&](StandinMachine &machine) -> LSTATUS {
          if (lpReserved != nullptr || (lpData != nullptr && lpcbData == nullptr)) {
             return ERROR_INVALID_PARAMETER;
          }
          std::shared_ptr<KeyNode> key;
          if (LSTATUS status = ResolveForValues(machine, hKey, KEY_QUERY_VALUE, key)) {
             return status;
          }
          const RegistryValue *value = key->FindValue(TextOf(lpValueName));
          if (value == nullptr) {
             return ERROR_FILE_NOT_FOUND;
          }
          if (lpType != nullptr) {
             *lpType = value->type();
          }
          const auto size = static_cast<DWORD>(value->size());
          if (lpData != nullptr) {
             // Windows leaves a too small buffer's content undefined; writing
             // nothing keeps a caller from relying on a partial copy. Nothing
             // is written past the value's bytes either, not even a terminator.
             if (*lpcbData < size) {
                *lpcbData = size;
                return ERROR_MORE_DATA;
             }
             if (size != 0) {
                std::memcpy(lpData, value->data(), size);
             }
          }
          if (lpcbData != nullptr) {
             *lpcbData = size;
          }
          return ERROR_SUCCESS;
       });
}

// Values are enumerated in creation order, the order in which Windows lists
// values written one by one.
WINADVAPI LSTATUS WINAPI RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName,
                                       LPDWORD lpcchValueName, LPDWORD lpReserved, LPDWORD lpType,
                                       LPBYTE lpData, LPDWORD lpcbData) {
   auto noArgument = [] { return std::optional<Text>(); };
   return RunCall<LSTATUS>(
       Function::RegEnumValueW, ERROR_NOT_ENOUGH_MEMORY, noArgument, Nothing,
       [&](StandinMachine &machine) -> LSTATUS {
          if (lpValueName == nullptr || lpcchValueName == nullptr || lpReserved != nullptr ||
              (lpData != nullptr && lpcbData == nullptr)) {
             return ERROR_INVALID_PARAMETER;
          }
          std::shared_ptr<KeyNode> key;
          if (LSTATUS status = ResolveForValues(machine, hKey, KEY_QUERY_VALUE, key)) {
             return status;
          }
          if (dwIndex >= key->values.size()) {
             return ERROR_NO_MORE_ITEMS;
          }
          const RegistryValue &value = key->values[dwIndex];
          // The name's buffer counts its terminator; the count returned does not.
          // A buffer too small for the name is left as it was.
          const std::u16string_view name = value.name();
          if (*lpcchValueName <= name.size()) {
             return ERROR_MORE_DATA;
          }
          const auto size = static_cast<DWORD>(value.size());
          if (lpData != nullptr && *lpcbData < size) {
             *lpcbData = size;
             return ERROR_MORE_DATA;
          }
          if (!name.empty()) {
             std::memcpy(lpValueName, name.data(), name.size() * sizeof(WCHAR));
          }
          lpValueName[name.size()] = u'\0';
          *lpcchValueName = static_cast<DWORD>(name.size());
          if (lpType != nullptr) {
             *lpType = value.type();
          }
          if (lpData != nullptr && size != 0) {
             std::memcpy(lpData, value.data(), size);
          }
          if (lpcbData != nullptr) {
             *lpcbData = size;
          }
          return ERROR_SUCCESS;
       });
}

WINADVAPI LSTATUS WINAPI RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved,
                                        DWORD dwType, const BYTE *lpData, DWORD cbData) {
   return RunCall<LSTATUS>(
       Function::RegSetValueExW, ERROR_NOT_ENOUGH_MEMORY, NameArgument(lpValueName), Nothing,
       [&](StandinMachine &machine) -> LSTATUS {
          if (Reserved != 0) {
             return ERROR_INVALID_PARAMETER;
          }
          if (lpData == nullptr && cbData != 0) {
             return ERROR_NOACCESS;
          }
          std::shared_ptr<KeyNode> key;
          if (LSTATUS status = ResolveForValues(machine, hKey, KEY_SET_VALUE, key)) {
             return status;
          }
          key->SetValue(TextOf(lpValueName), dwType, cbData == 0 ? nullptr : lpData, cbData);
          return ERROR_SUCCESS;
       });
}

WINADVAPI LSTATUS WINAPI RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) {
   return RunCall<LSTATUS>(
       Function::RegDeleteValueW, ERROR_NOT_ENOUGH_MEMORY, NameArgument(lpValueName), Nothing,
       [&](StandinMachine &machine) -> LSTATUS {
          std::shared_ptr<KeyNode> key;
          if (LSTATUS status = ResolveForValues(machine, hKey, KEY_SET_VALUE, key)) {
             return status;
          }
          return key->DeleteValue(TextOf(lpValueName)) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
       });
}

WINADVAPI LSTATUS WINAPI RegCloseKey(HKEY hKey) {
   auto noArgument = [] { return std::optional<Text>(); };
   return RunCall<LSTATUS>(Function::RegCloseKey, ERROR_NOT_ENOUGH_MEMORY, noArgument, Nothing,
                           [&](StandinMachine &machine) -> LSTATUS {
                              if (hKey != nullptr && IsPredefinedHandleValue(hKey)) {
                                 return ERROR_SUCCESS;
                              }
                              // A handle whose key was deleted still closes.
                              return machine.keyHandles.erase(reinterpret_cast<uintptr_t>(hKey)) !=
                                             0
                                         ? ERROR_SUCCESS
                                         : ERROR_INVALID_HANDLE;
                           });
}

}  // extern "C"
