// "ghi.guest.autologon.set": configures Windows automatic logon for the user
// named in the request. Writes the Winlogon values, deletes the ones that
// would count logons down or hold a plain-text password, and stores the
// password as LSA private data. Nothing is undone on failure: each change
// stands once made, and running the command again converges.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "commands/command_support.h"
#include "commands/commands.h"
#include "messages/autologon_messages.h"
#include "winstore/lsa_secret_store.h"
#include "winstore/registry_key.h"
#include "winstore/secure_wipe.h"
#include "winstore/winlogon_constants.h"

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
// byte of it: an XDR string may hold zero bytes, so its length comes from
// the message rather than from the text.
class DecodedSetMsg {
 public:
   DecodedSetMsg() noexcept = default;
   ~DecodedSetMsg() {
      if (msg_.body != nullptr && msg_.body->password != nullptr) {
         SecureWipe(msg_.body->password, passwordBytes_);
      }
      xdr_free(AsXdrProc(xdr_AutologonSetMsg), &msg_);
   }
   DecodedSetMsg(const DecodedSetMsg &) = delete;
   DecodedSetMsg &operator=(const DecodedSetMsg &) = delete;

   // False when the bytes do not decode, the version is not 1, or the body is
   // absent: the handler has nothing to act on in any of these. `message` is
   // what the stream reads.
   bool Decode(XDR *xdrs, const char *message) noexcept {
      if (!xdr_AutologonSetMsg(xdrs, &msg_) || msg_.body == nullptr) {
         return false;
      }
      // Version, presence and the user name's length unit, the user name
      // padded to whole units, then the password's length unit: all read by
      // the decode that just succeeded.
      const uint32_t userNameBytes = UnitAt(message, 8);
      passwordBytes_ = UnitAt(message, 12 + (userNameBytes + 3) / 4 * 4);
      return true;
   }
   const AutologonSetV1 &body() const noexcept { return *msg_.body; }

 private:
   static uint32_t UnitAt(const char *message, std::size_t offset) noexcept {
      const auto *unit = reinterpret_cast<const unsigned char *>(message + offset);
      return static_cast<uint32_t>(unit[0]) << 24 | static_cast<uint32_t>(unit[1]) << 16 |
             static_cast<uint32_t>(unit[2]) << 8 | static_cast<uint32_t>(unit[3]);
   }

   AutologonSetMsg msg_ = {};
   std::size_t passwordBytes_ = 0;
};

// Domain and user of a received user name, both pointing into the name's
// own buffer: the first backslash (DOMAIN\user), or failing that the first
// at sign (user@domain), is overwritten with a zero. Later separators stay
// in the part that holds them.
struct AccountName {
   const WCHAR *domain;
   const WCHAR *user;
};

AccountName SplitAccountName(WCHAR *name) noexcept {
   static const WCHAR kNoDomain[] = {0};
   for (WCHAR *c = name; *c != 0; ++c) {
      if (*c == AUTOLOGON_WIDE('\\')) {
         *c = 0;
         return {name, c + 1};
      }
   }
   for (WCHAR *c = name; *c != 0; ++c) {
      if (*c == AUTOLOGON_WIDE('@')) {
         *c = 0;
         return {c + 1, name};
      }
   }
   return {kNoDomain, name};
}

using command_support::Fail;

Bool FailWithLine(RpcCommandData *data, const char *debugFormat, const char *replyText) noexcept {
   return command_support::FailWithLine(data, kFunction, debugFormat, replyText);
}

Bool ConfigureAutologon(RpcCommandData *data, RegistryKey &key) {
   // Owners are declared in the reverse of their release order: the
   // converted password goes first, then the user name, the message, and
   // the stream; the caller's key is closed last.
   if (data->argumentLength == 0) {
      // The leading byte is missing, so there is no message either.
      return FailWithLine(data, "%s: Failed to decode XDR data.\n", "Failed to decode XDR data.");
   }
   const char *message = data->argument + 1;
   MessageStream stream(message, data->argumentLength - 1);
   DecodedSetMsg msg;
   if (!msg.Decode(stream.get(), message)) {
      return FailWithLine(data, "%s: Failed to decode XDR data.\n", "Failed to decode XDR data.");
   }

   HostWideString userName(command_support::ToUtf16(msg.body().userName));
   if (userName == nullptr) {
      return FailWithLine(data, "%s: Failed to convert username to UTF16.\n",
                          "Failed to convert username to UTF16.");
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
   for (const WCHAR *name : {winlogon::kAutoLogonCount, winlogon::kDefaultPassword}) {
      const LONG status = key.DeleteValue(name);
      if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
         return Fail(data, "Failed to delete registry value.");
      }
   }

   HostSecretWideString password(command_support::ToUtf16(msg.body().password));
   if (password == nullptr) {
      return FailWithLine(data, "%s: Failed to convert password to UTF16.\n",
                          "Failed to convert password to UTF16.");
   }
   if (!AutologonUpdateDefaultPassword(password.get(), WideLength(password.get()))) {
      return FailWithLine(data, "%s: Failed to set autologon password.\n",
                          "Failed to set autologon password.");
   }

   command_support::SetEmptyReply(data);
   return TRUE;
}

}  // namespace

extern "C" Bool AutologonSet(RpcCommandData *data) {
   RegistryKey key;
   Debug("%s: Enter.\n", kFunction);
   return command_support::RunGuarded(data, [&] { return ConfigureAutologon(data, key); });
}
