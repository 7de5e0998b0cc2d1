// "ghi.guest.autologon.query": reports whether automatic logon is on and for
// which user name. Only reads; a value or key that cannot be read counts as
// off, or as no user name, and the command still answers.
#include <utility>

#include "commands/command_support.h"
#include "commands/commands.h"
#include "messages/autologon_messages.h"
#include "winstore/registry_key.h"
#include "winstore/wide_string.h"
#include "winstore/winlogon_constants.h"

namespace {

const char kFunction[] = "AutologonQuery";

// Each reader opens the key on its own, so one query opens it twice, one
// after the other. kFailed when the key or the value cannot be read (the
// registry's line is written), kOutOfMemory when the text read cannot be
// kept.
OperationResult ReadWinlogonValue(WideStringRef name, WideString &value) {
   RegistryKey key;
   if (key.Open(HKEY_LOCAL_MACHINE, winlogon::kKeyPath, winlogon::kQueryAccess) != ERROR_SUCCESS) {
      return OperationResult::kFailed;
   }
   return key.GetString(name, value);
}

// The query's two readers; each is false only when memory ran out for the
// text it read. `enabled` is true exactly when "AutoAdminLogon" is the
// one-character text "1": no trimming, no number parsing.
bool ReadEnabled(bool &enabled) {
   WideString value;
   const OperationResult reading = ReadWinlogonValue(winlogon::kAutoAdminLogon, value);
   enabled =
       reading == OperationResult::kDone && value.size() == 1 && value[0] == AUTOLOGON_WIDE('1');
   return reading != OperationResult::kOutOfMemory;
}

// `userName` is "DefaultUserName" as stored, or the empty string when it
// cannot be read.
bool ReadDefaultUserName(WideString &userName) {
   // A failed read leaves the value as it started: empty.
   WideString value;
   const OperationResult reading = ReadWinlogonValue(winlogon::kDefaultUserName, value);
   userName = std::move(value);
   return reading != OperationResult::kOutOfMemory;
}

OperationResult FailWithLine(RpcCommandData *data, const char *debugFormat,
                             const char *replyText) noexcept {
   return command_support::FailWithLine(data, kFunction, debugFormat, replyText);
}

OperationResult AnswerQuery(RpcCommandData *data) {
   AutologonQueryV1 body = {};
   AutologonQueryMsg msg = {AUTOLOGON_V1, &body};
   bool enabled = false;
   WideString userName;
   if (!ReadEnabled(enabled) || !ReadDefaultUserName(userName)) {
      return OperationResult::kOutOfMemory;
   }
   body.enabled = enabled ? TRUE : FALSE;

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

extern "C" Bool AutologonQuery(RpcCommandData *data) {
   Debug("%s: Enter.\n", kFunction);
   return command_support::HandlerResultWithExit(data, kFunction, AnswerQuery(data));
}
