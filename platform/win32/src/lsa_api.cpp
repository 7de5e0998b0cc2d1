// LsaOpenPolicy, LsaStorePrivateData, LsaRetrievePrivateData, LsaClose and
// LsaFreeMemory over the simulated local security policy. Private data is kept
// in memory only; nothing here ever prints it.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include <ntsecapi.h>

#include "access_rights.h"
#include "standin_machine.h"

namespace win32_standin {
namespace {

constexpr auto kAllPolicyAccess = static_cast<ACCESS_MASK>(POLICY_ALL_ACCESS);

// The policy grants the administrator whatever is asked, with the generic
// rights and MAXIMUM_ALLOWED mapped to policy rights.
ACCESS_MASK GrantedPolicyAccess(ACCESS_MASK desired) {
   return MapGenericRights(
       desired,
       GenericRights{static_cast<ACCESS_MASK>(POLICY_READ), static_cast<ACCESS_MASK>(POLICY_WRITE),
                     static_cast<ACCESS_MASK>(POLICY_EXECUTE), kAllPolicyAccess});
}

// A counted string that LSA can read: an even byte count within its maximum,
// and a buffer whenever there is anything to read.
bool IsWellFormed(const LSA_UNICODE_STRING &string) {
   return string.Length % 2 == 0 && string.Length <= string.MaximumLength &&
          (string.Length == 0 || string.Buffer != nullptr);
}

Text TextOfString(const LSA_UNICODE_STRING &string) {
   return Text(string.Buffer, string.Length / sizeof(WCHAR));
}

// The key name of a call, for fault matching; nullopt when there is none to read.
auto KeyNameArgument(const LSA_UNICODE_STRING *keyName) {
   return [keyName]() -> std::optional<Text> {
      if (keyName == nullptr || !IsWellFormed(*keyName)) {
         return std::nullopt;
      }
      return TextOfString(*keyName);
   };
}

std::optional<Text> NoArgument() {
   return std::nullopt;
}

void Nothing() {}

// Checks a policy handle and one right it must carry.
NTSTATUS CheckPolicy(const StandinMachine &machine, LSA_HANDLE handle, ACCESS_MASK needed) {
   auto it = machine.policyHandles.find(reinterpret_cast<uintptr_t>(handle));
   if (it == machine.policyHandles.end()) {
      return STATUS_INVALID_HANDLE;
   }
   return (it->second & needed) == needed ? STATUS_SUCCESS : STATUS_ACCESS_DENIED;
}

// Private data names are registry key names on Windows, so they are neither
// empty nor told apart by case.
bool IsValidKeyName(const LSA_UNICODE_STRING *keyName) {
   return keyName != nullptr && IsWellFormed(*keyName) && keyName->Length != 0;
}

}  // namespace
}  // namespace win32_standin

using namespace win32_standin;

extern "C" {

WINADVAPI NTSTATUS NTAPI LsaOpenPolicy(PLSA_UNICODE_STRING SystemName,
                                       PLSA_OBJECT_ATTRIBUTES ObjectAttributes,
                                       ACCESS_MASK DesiredAccess, PLSA_HANDLE PolicyHandle) {
   return RunCall<NTSTATUS>(Function::LsaOpenPolicy, STATUS_NO_MEMORY, NoArgument,
                            ClearsOut(PolicyHandle), [&](StandinMachine &machine) -> NTSTATUS {
                               if (PolicyHandle == nullptr) {
                                  return STATUS_INVALID_PARAMETER;
                               }
                               *PolicyHandle = nullptr;
                               // Only the local system exists here; any named system is out of
                               // reach.
                               if (SystemName != nullptr && SystemName->Length != 0) {
                                  return RPC_NT_SERVER_UNAVAILABLE;
                               }
                               if (ObjectAttributes == nullptr) {
                                  return STATUS_INVALID_PARAMETER;
                               }
                               const uintptr_t handle = machine.NewHandleValue();
                               machine.policyHandles.emplace(handle,
                                                             GrantedPolicyAccess(DesiredAccess));
                               *PolicyHandle = reinterpret_cast<LSA_HANDLE>(handle);
                               return STATUS_SUCCESS;
                            });
}

WINADVAPI NTSTATUS NTAPI LsaStorePrivateData(LSA_HANDLE PolicyHandle, PLSA_UNICODE_STRING KeyName,
                                             PLSA_UNICODE_STRING PrivateData) {
   return RunCall<NTSTATUS>(
       Function::LsaStorePrivateData, STATUS_NO_MEMORY, KeyNameArgument(KeyName), Nothing,
       [&](StandinMachine &machine) -> NTSTATUS {
          if (NTSTATUS status = CheckPolicy(machine, PolicyHandle, POLICY_CREATE_SECRET)) {
             return status;
          }
          if (!IsValidKeyName(KeyName) || (PrivateData != nullptr && !IsWellFormed(*PrivateData))) {
             return STATUS_INVALID_PARAMETER;
          }
          const Text name = TextOfString(*KeyName);
          const Text folded = Folded(name);
          if (PrivateData == nullptr) {
             return machine.secrets.erase(folded) != 0 ? STATUS_SUCCESS
                                                       : STATUS_OBJECT_NAME_NOT_FOUND;
          }
          std::vector<BYTE> data;
          if (PrivateData->Length != 0) {
             const auto *bytes = reinterpret_cast<const BYTE *>(PrivateData->Buffer);
             data.assign(bytes, bytes + PrivateData->Length);
          }
          auto it = machine.secrets.find(folded);
          if (it == machine.secrets.end()) {
             machine.secrets.emplace(folded, Secret{name, std::move(data)});
          } else {
             it->second.data = std::move(data);
          }
          return STATUS_SUCCESS;
       });
}

WINADVAPI NTSTATUS NTAPI LsaRetrievePrivateData(LSA_HANDLE PolicyHandle,
                                                PLSA_UNICODE_STRING KeyName,
                                                PLSA_UNICODE_STRING *PrivateData) {
   return RunCall<NTSTATUS>(
       Function::LsaRetrievePrivateData, STATUS_NO_MEMORY, KeyNameArgument(KeyName),
       ClearsOut(PrivateData), [&](StandinMachine &machine) -> NTSTATUS {
          if (PrivateData == nullptr) {
             return STATUS_INVALID_PARAMETER;
          }
          *PrivateData = nullptr;
          if (NTSTATUS status =
                  CheckPolicy(machine, PolicyHandle, POLICY_GET_PRIVATE_INFORMATION)) {
             return status;
          }
          if (!IsValidKeyName(KeyName)) {
             return STATUS_INVALID_PARAMETER;
          }
          auto it = machine.secrets.find(Folded(TextOfString(*KeyName)));
          if (it == machine.secrets.end()) {
             return STATUS_OBJECT_NAME_NOT_FOUND;
          }
          // One block, header first and the data right behind it, as LSA hands
          // out; LsaFreeMemory takes it back whole.
          const std::vector<BYTE> &data = it->second.data;
          std::unique_ptr<void, decltype(&std::free)> block(
              std::malloc(sizeof(LSA_UNICODE_STRING) + data.size()), &std::free);
          if (!block) {
             return STATUS_NO_MEMORY;
          }
          machine.lsaBlocks.insert(block.get());
          auto *header = static_cast<LSA_UNICODE_STRING *>(block.release());
          auto *buffer = reinterpret_cast<WCHAR *>(header + 1);
          if (!data.empty()) {
             std::memcpy(buffer, data.data(), data.size());
          }
          header->Length = static_cast<USHORT>(data.size());
          header->MaximumLength = static_cast<USHORT>(data.size());
          header->Buffer = data.empty() ? nullptr : buffer;
          *PrivateData = header;
          return STATUS_SUCCESS;
       });
}

WINADVAPI NTSTATUS NTAPI LsaClose(LSA_HANDLE ObjectHandle) {
   return RunCall<NTSTATUS>(
       Function::LsaClose, STATUS_NO_MEMORY, NoArgument, Nothing,
       [&](StandinMachine &machine) -> NTSTATUS {
          return machine.policyHandles.erase(reinterpret_cast<uintptr_t>(ObjectHandle)) != 0
                     ? STATUS_SUCCESS
                     : STATUS_INVALID_HANDLE;
       });
}

WINADVAPI NTSTATUS NTAPI LsaFreeMemory(PVOID Buffer) {
   return RunCall<NTSTATUS>(Function::LsaFreeMemory, STATUS_NO_MEMORY, NoArgument, Nothing,
                            [&](StandinMachine &machine) -> NTSTATUS {
                               if (Buffer == nullptr) {
                                  return STATUS_SUCCESS;
                               }
                               // Freeing what LSA never handed out would corrupt
                               // the heap on Windows; here it is refused.
                               if (machine.lsaBlocks.erase(Buffer) == 0) {
                                  return STATUS_INVALID_PARAMETER;
                               }
                               std::free(Buffer);
                               return STATUS_SUCCESS;
                            });
}

}  // extern "C"
