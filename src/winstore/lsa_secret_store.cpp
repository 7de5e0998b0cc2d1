// The LSA private data "DefaultPassword": opening the local policy, storing
// and deleting the secret, and the counted strings handed to LSA.
#include "winstore/lsa_secret_store.h"

#include <cstring>

#include "host/host.h"
#include "winstore/no_throw.h"
#include "scope_exit/scope_exit.h"
#include "winstore/wide_string.h"
#include "winstore/winlogon_constants.h"
#include "wipe/secure_wipe.h"

namespace {

// The two NTSTATUS codes the store tells apart: STATUS_SUCCESS, and the
// status of a name with nothing stored (names/lsa_names.h says why neither
// comes from <ntstatus.h>).
constexpr NTSTATUS kStatusSuccess = 0;
constexpr NTSTATUS kStatusNothingStored =
    static_cast<NTSTATUS>(AUTOLOGON_LSA_STATUS_NOTHING_STORED);

// True when a deleting LsaStorePrivateData leaves no secret under the name:
// deleted now, or nothing was stored.
bool SecretIsGone(NTSTATUS deleteStatus) {
   return deleteStatus == kStatusSuccess || deleteStatus == kStatusNothingStored;
}

// NTSTATUS is a LONG; %lx wants an unsigned long of the same 32 bits.
unsigned long StatusForLog(NTSTATUS status) {
   return static_cast<unsigned long>(static_cast<ULONG>(status));
}

// Code units that may be a password are zeroed before the memory goes back.
void WipeAndFree(WCHAR *units, std::size_t count) noexcept {
   if (units != nullptr) {
      SecureWipe(units, count * sizeof(WCHAR));
      delete[] units;
   }
}

}  // namespace

// Built in the body: Build sets members that are initialised before it.
LsaStringHolder::LsaStringHolder(const WCHAR *text, std::size_t count) noexcept {
   built_ = Build(text, count);
}

LsaStringHolder::LsaStringHolder(const WCHAR *zeroTerminated) noexcept {
   if (zeroTerminated != nullptr) {
      built_ = Build(zeroTerminated, WideLength(zeroTerminated));
   }
}

LsaStringHolder::~LsaStringHolder() {
   Release();
}

bool LsaStringHolder::Build(const WCHAR *text, std::size_t count) noexcept {
   // Length and MaximumLength are 16-bit byte counts: a longer text cannot
   // be described without lying about the buffer.
   if (count > kMaxCodeUnits) {
      return false;
   }
   WCHAR *units = nullptr;
   if (count != 0) {
      units = new (kNoThrow) WCHAR[count];
      if (units == nullptr) {
         return false;
      }
      std::memcpy(units, text, count * sizeof(WCHAR));
   }
   LSA_UNICODE_STRING *counted = new (kNoThrow) LSA_UNICODE_STRING;
   if (counted == nullptr) {
      WipeAndFree(units, count);
      return false;
   }
   // The padding too: no byte of the header is left undefined.
   std::memset(counted, 0, sizeof *counted);
   const auto bytes = static_cast<USHORT>(count * sizeof(WCHAR));
   counted->Length = bytes;
   counted->MaximumLength = bytes;
   counted->Buffer = units;
   buffer_ = units;
   header_ = counted;
   owned_ = true;
   return true;
}

void LsaStringHolder::Release() noexcept {
   if (header_ == nullptr) {
      return;
   }
   if (owned_) {
      // A built holder's header counts exactly the code units of its buffer.
      const std::size_t count = header_->MaximumLength / sizeof(WCHAR);
      delete header_;
      WipeAndFree(buffer_, count);
   } else {
      // A header LSA allocated, text included, goes back to LSA. No holder
      // the module builds comes here: each builds its own header. It stays
      // because a holder's contract covers a header LSA handed out, which
      // only LsaFreeMemory may free; delete on it would corrupt LSA's heap.
      (void)LsaFreeMemory(header_);
   }
   header_ = nullptr;
   buffer_ = nullptr;
}

LSA_HANDLE AutologonOpenLsaPolicy(ACCESS_MASK desiredAccess) {
   static const char kFunction[] = "AutologonOpenLsaPolicy";
   LSA_OBJECT_ATTRIBUTES attributes;
   std::memset(&attributes, 0, sizeof attributes);
   LSA_HANDLE policy = nullptr;
   const NTSTATUS status = LsaOpenPolicy(nullptr, &attributes, desiredAccess, &policy);
   if (status != kStatusSuccess) {
      Debug("%s: Failed to open policy handle.\n", kFunction);
      Debug("%s: LsaOpenPolicy error 0x%lx.\n", kFunction, StatusForLog(status));
      return nullptr;
   }
   return policy;
}

namespace {

// The failure of `function`'s LsaStorePrivateData, after its two Debug lines.
OperationResult StoreFailed(const char *function, const char *what, NTSTATUS status) {
   Debug("%s: Failed to %s password data.\n", function, what);
   Debug("%s: LsaStorePrivateData error 0x%lx.\n", function, StatusForLog(status));
   return OperationResult::kFailed;
}

// Opens the policy and builds the private data's name for `change`, which
// calls LsaStorePrivateData with them; the policy closes after `change`
// returns, and after everything it built is gone.
template <typename Change>
OperationResult ChangeDefaultPassword(Change change) {
   LSA_HANDLE policy = AutologonOpenLsaPolicy(POLICY_CREATE_SECRET);
   if (policy == nullptr) {
      return OperationResult::kFailed;
   }
   const ScopeExit closePolicy([policy] { return LsaClose(policy); });
   const LsaStringHolder keyName(winlogon::kLsaDefaultPasswordKey);
   if (!keyName.built()) {
      return OperationResult::kOutOfMemory;
   }
   return change(policy, keyName.header());
}

}  // namespace

OperationResult AutologonUpdateDefaultPassword(const WCHAR *password, std::size_t length) {
   static const char kFunction[] = "AutologonUpdateDefaultPassword";
   // The set command never passes so long a password: a message string is
   // bounded far below this in UTF-8 bytes, and its UTF-16 form has no more
   // code units than it has bytes. The refusal stays for any other caller:
   // without it the holder's refusal would come back from here as
   // kOutOfMemory, and "Out of memory." would answer a text that no memory
   // fits. Refused before LSA is reached.
   if (length > LsaStringHolder::kMaxCodeUnits) {
      return OperationResult::kFailed;
   }
   return ChangeDefaultPassword([password, length](LSA_HANDLE policy, PLSA_UNICODE_STRING keyName) {
      const LsaStringHolder secret(password, length);
      if (!secret.built()) {
         return OperationResult::kOutOfMemory;
      }
      // The password header is never null, not even for an empty password:
      // a null one would delete the secret instead of storing an empty value.
      const NTSTATUS status = LsaStorePrivateData(policy, keyName, secret.header());
      if (status != kStatusSuccess) {
         return StoreFailed(kFunction, "store", status);
      }
      return OperationResult::kDone;
   });
}

OperationResult AutologonRemoveDefaultPassword() {
   static const char kFunction[] = "AutologonRemoveDefaultPassword";
   return ChangeDefaultPassword([](LSA_HANDLE policy, PLSA_UNICODE_STRING keyName) {
      // Null private data deletes; nothing stored under the name is the
      // state wanted, not a failure.
      const NTSTATUS status = LsaStorePrivateData(policy, keyName, nullptr);
      if (!SecretIsGone(status)) {
         return StoreFailed(kFunction, "delete", status);
      }
      return OperationResult::kDone;
   });
}
