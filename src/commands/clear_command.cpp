// "ghi.guest.autologon.clear": turns automatic logon off ("AutoAdminLogon"
// "0") and deletes the stored password, the LSA private data and any
// plain-text "DefaultPassword" value that a setup or another tool left in the
// registry. The user name stays in the registry.
#include "commands/command_support.h"
#include "commands/commands.h"
#include "winstore/lsa_secret_store.h"
#include "winstore/registry_key.h"
#include "winstore/winlogon_constants.h"

namespace {

const char kFunction[] = "AutologonClear";

// Every failure answers FALSE, as the other handlers do: a failed clear must
// not look like a success to the caller.
using command_support::Fail;

OperationResult ClearAutologon(RpcCommandData *data, RegistryKey &key) {
   if (key.Open(HKEY_LOCAL_MACHINE, winlogon::kKeyPath, winlogon::kReadWriteAccess) !=
       ERROR_SUCCESS) {
      return Fail(data, "Failed to open registry key.");
   }
   if (key.SetString(winlogon::kAutoAdminLogon, AUTOLOGON_WIDE("0")) != ERROR_SUCCESS) {
      return Fail(data, "Failed to set registry value.");
   }
   // Whoever turns automatic logon off removes a password kept in clear
   // text beside it; none being there is the state wanted.
   if (!ValueIsGone(key.DeleteValue(winlogon::kDefaultPassword))) {
      return Fail(data, "Failed to delete registry value.");
   }
   // The key stays open during the removal; the policy is closed before the
   // reply is set.
   return command_support::ReplyToChange(data, AutologonRemoveDefaultPassword(), [data] {
      // "remote" for "remove" is the reply the service's callers know and
      // match on: the text stays as it is.
      return Fail(data, "Failed to remote default logon password.");
   });
}

}  // namespace

extern "C" Bool AutologonClear(RpcCommandData *data) {
   RegistryKey key;
   Debug("%s: Enter.\n", kFunction);
   return command_support::HandlerResultWithExit(data, kFunction, ClearAutologon(data, key));
}
