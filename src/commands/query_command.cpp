// "ghi.guest.autologon.query": reports whether automatic logon is on and for
// which user name. Only reads; a value or key that cannot be read counts as
// off, or as no user name, and the command still answers.
#include "commands/command_support.h"
#include "commands/commands.h"
#include "messages/autologon_messages.h"
#include "winstore/registry_key.h"
#include "winstore/winlogon_constants.h"

namespace {

const char kFunction[] = "AutologonQuery";

// Each reader opens the key on its own, so one query opens it twice, one
// after the other.
bool ReadWinlogonValue(WideStringRef name, WideString &value) {
   RegistryKey key;
   return key.Open(HKEY_LOCAL_MACHINE, winlogon::kKeyPath, winlogon::kQueryAccess) ==
              ERROR_SUCCESS &&
          key.GetString(name, value) == ERROR_SUCCESS;
}

Bool FailWithLine(RpcCommandData *data, const char *debugFormat, const char *replyText) noexcept {
   return command_support::FailWithLine(data, kFunction, debugFormat, replyText);
}

Bool AnswerQuery(RpcCommandData *data) {
   AutologonQueryV1 body = {};
   AutologonQueryMsg msg = {AUTOLOGON_V1, &body};
   body.enabled = AutologonIsEnabled() ? TRUE : FALSE;
   const WideString userName = AutologonGetDefaultUserName();

   const command_support::HostString utf8(
       Unicode_AllocWithLength(userName.c_str(), -1, STRING_ENCODING_UTF16));
   if (utf8 == nullptr) {
      return FailWithLine(data, "%s: Failed to convert username to UTF8.\n",
                          "Failed to convert username to UTF8.");
   }
   body.userName = utf8.get();

   return command_support::SetEncodedReply(data, kFunction, xdr_AutologonQueryMsg, &msg);
}

}  // namespace

// True exactly when "AutoAdminLogon" is the one-character text "1": no
// trimming, no number parsing.
bool AutologonIsEnabled() {
   WideString value;
   return ReadWinlogonValue(winlogon::kAutoAdminLogon, value) && value.size() == 1 &&
          value[0] == AUTOLOGON_WIDE('1');
}

// "DefaultUserName" as stored, or the empty string when it cannot be read.
WideString AutologonGetDefaultUserName() {
   // A failed read leaves the value as it started: empty.
   WideString value;
   (void)ReadWinlogonValue(winlogon::kDefaultUserName, value);
   return value;
}

extern "C" Bool AutologonQuery(RpcCommandData *data) {
   Debug("%s: Enter.\n", kFunction);
   const Bool result = command_support::RunGuarded(data, [&] { return AnswerQuery(data); });
   Debug("%s: Exit.\n", kFunction);
   return result;
}
