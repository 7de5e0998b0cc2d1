// "ghi.guest.autologon.set": configures Windows automatic logon for the user
// named in the request. Writes the Winlogon values, deletes the ones that
// would count logons down or hold a plain-text password, and stores the
// password as LSA private data. A request whose texts are not what the peer
// meant is refused before anything changes; after that nothing is undone on
// failure: each change stands once made, and running the command again
// converges.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "commands/command_support.h"
#include "commands/commands.h"
#include "messages/autologon_messages.h"
#include "names/account_name.h"
#include "winstore/lsa_secret_store.h"
#include "winstore/registry_key.h"
#include "winstore/wide_string.h"
#include "winstore/winlogon_constants.h"
#include "wipe/secure_wipe.h"

namespace {

using command_support::HostSecretWideString;
using command_support::HostWideString;

const char kFunction[] = "AutologonSet";

// A decode stream over the request's message bytes, destroyed through its
// operations table when it has a destroy entry.
class MessageStream {
 public:
   MessageStream(const char *bytes, uint32_t count) noexcept {
      std::memset(&xdrs_, 0, sizeof xdrs_);
      // Decoding never writes to the bytes; the primitive only takes them
      // non-const.
      xdrmem_create(&xdrs_, const_cast<char *>(bytes), count, XDR_DECODE);
   }
   ~MessageStream() {
      if (xdrs_.x_ops != nullptr && xdrs_.x_ops->x_destroy != nullptr) {
         xdr_destroy(&xdrs_);
      }
   }
   MessageStream(const MessageStream &) = delete;
   MessageStream &operator=(const MessageStream &) = delete;

   XDR *get() noexcept { return &xdrs_; }

 private:
   XDR xdrs_;
};

// The decoded request. Whatever a full or partial decode allocated is
// released with the message's routine; the password is wiped first, every
// byte the message carried for it: an XDR string may hold zero bytes, so its
// length comes from the decode rather than from the text.
class DecodedSetMsg {
 public:
   DecodedSetMsg() noexcept = default;
   ~DecodedSetMsg() {
      if (msg_.body != nullptr && msg_.body->password != nullptr) {
         SecureWipe(msg_.body->password, lengths_.password);
      }
      xdr_free(AsXdrProc(xdr_AutologonSetMsg), &msg_);
   }
   DecodedSetMsg(const DecodedSetMsg &) = delete;
   DecodedSetMsg &operator=(const DecodedSetMsg &) = delete;

   // False when the bytes do not decode, the version is not 1, or the body is
   // absent: the handler has nothing to act on in any of these.
   bool Decode(XDR *xdrs) noexcept {
      return AutologonDecodeSetMsg(xdrs, &msg_, &lengths_) && msg_.body != nullptr;
   }
   const AutologonSetV1 &body() const noexcept { return *msg_.body; }

   // False when a zero byte inside the string cut its text short: what the
   // peer sent is then not what the text says.
   bool UserNameWhole() const noexcept {
      return std::strlen(msg_.body->userName) == lengths_.userName;
   }
   bool PasswordWhole() const noexcept {
      return std::strlen(msg_.body->password) == lengths_.password;
   }

 private:
   AutologonSetMsg msg_ = {};
   AutologonSetLengths lengths_ = {};
};

// Domain and user of a received user name, both pointing into the name's
// own buffer: the separator account_name::SplitAt finds is overwritten with
// a zero. Later separators stay in the part that holds them.
struct AccountName {
   const WCHAR *domain;
   const WCHAR *user;
};

AccountName SplitAccountName(WCHAR *name) noexcept {
   const std::size_t length = WideLength(name);
   const account_name::Split split = account_name::SplitAt(name, length);
   name[split.separator] = 0;  // the terminator itself when there is no separator
   return {name + split.domainStart, name + split.userStart};
}

using command_support::Fail;

OperationResult FailWithLine(RpcCommandData *data, const char *debugFormat,
                             const char *replyText) noexcept {
   return command_support::FailWithLine(data, kFunction, debugFormat, replyText);
}

OperationResult ConfigureAutologon(RpcCommandData *data, RegistryKey &key) {
   // Owners are declared in the reverse of their release order: the
   // converted password goes first, then the user name, the message, and
   // the stream; the caller's key is closed last.
   if (data->argumentLength == 0) {
      // The leading byte is missing, so there is no message either.
      return FailWithLine(data, "%s: Failed to decode XDR data.\n", "Failed to decode XDR data.");
   }
   MessageStream stream(data->argument + 1, data->argumentLength - 1);
   DecodedSetMsg msg;
   if (!msg.Decode(stream.get())) {
      return FailWithLine(data, "%s: Failed to decode XDR data.\n", "Failed to decode XDR data.");
   }

   // Both texts are checked and converted before the key is opened, so that
   // a request refused for its input changes nothing on the machine.
   HostWideString userName(msg.UserNameWhole() ? command_support::ToUtf16(msg.body().userName)
                                               : nullptr);
   if (userName == nullptr) {
      return FailWithLine(data, "%s: Failed to convert username to UTF16.\n",
                          "Failed to convert username to UTF16.");
   }
   HostSecretWideString password(msg.PasswordWhole() ? command_support::ToUtf16(msg.body().password)
                                                     : nullptr);
   if (password == nullptr) {
      return FailWithLine(data, "%s: Failed to convert password to UTF16.\n",
                          "Failed to convert password to UTF16.");
   }
   const AccountName account = SplitAccountName(userName.get());

   if (key.Open(HKEY_LOCAL_MACHINE, winlogon::kKeyPath, winlogon::kReadWriteAccess) !=
       ERROR_SUCCESS) {
      return Fail(data, "Failed to open registry key.");
   }
   if (key.SetString(winlogon::kAutoAdminLogon, AUTOLOGON_WIDE("1")) != ERROR_SUCCESS ||
       key.SetString(winlogon::kDefaultDomainName, account.domain) != ERROR_SUCCESS ||
       key.SetString(winlogon::kDefaultUserName, account.user) != ERROR_SUCCESS) {
      return Fail(data, "Failed to set registry value.");
   }
   if (!ValueIsGone(key.DeleteValue(winlogon::kAutoLogonCount)) ||
       !ValueIsGone(key.DeleteValue(winlogon::kDefaultPassword))) {
      return Fail(data, "Failed to delete registry value.");
   }

   return command_support::ReplyToChange(
       data, AutologonUpdateDefaultPassword(password.get(), WideLength(password.get())), [data] {
          return FailWithLine(data, "%s: Failed to set autologon password.\n",
                              "Failed to set autologon password.");
       });
}

}  // namespace

extern "C" Bool AutologonSet(RpcCommandData *data) {
   RegistryKey key;
   Debug("%s: Enter.\n", kFunction);
   return command_support::HandlerResult(data, ConfigureAutologon(data, key));
}
