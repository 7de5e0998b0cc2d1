// The LSA private data "DefaultPassword": opening the local policy, storing
// and deleting the secret, and the counted strings handed to LSA.
#include "winstore/lsa_secret_store.h"

#include <cstring>

#include "host/host.h"
#include "winstore/no_throw.h"
#include "winstore/wide_string.h"
#include "winstore/winlogon_constants.h"
#include "wipe/secure_wipe.h"

namespace {

// The two NTSTATUS codes the store tells apart, STATUS_SUCCESS and
// STATUS_OBJECT_NAME_NOT_FOUND, fixed by the NT API. Windows declares them in
// <ntstatus.h>, which clashes with <windows.h> unless both are included in a
// special order; holding them here avoids that.
constexpr NTSTATUS kStatusSuccess = 0;
constexpr NTSTATUS kStatusObjectNameNotFound = static_cast<NTSTATUS>(0xC0000034u);

// True when a deleting LsaStorePrivateData leaves no secret under the name:
// deleted now, or nothing was stored (STATUS_OBJECT_NAME_NOT_FOUND).
bool SecretIsGone(NTSTATUS deleteStatus) {
   return deleteStatus == kStatusSuccess || deleteStatus == kStatusObjectNameNotFound;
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
      // A header LSA allocated, text included, goes back to LSA.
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
SecretChange StoreFailed(const char *function, const char *what, NTSTATUS status) {
   Debug("%s: Failed to %s password data.\n", function, what);
   Debug("%s: LsaStorePrivateData error 0x%lx.\n", function, StatusForLog(status));
   return SecretChange::kFailed;
}

// Opens the policy and builds the private data's name for `change`, which
// calls LsaStorePrivateData with them; the policy closes after `change`
// returns, and after everything it built is gone.
template <typename Change>
SecretChange ChangeDefaultPassword(Change change) {
   LSA_HANDLE policy = AutologonOpenLsaPolicy(POLICY_CREATE_SECRET);
   if (policy == nullptr) {
      return SecretChange::kFailed;
   }
   const ScopeExit closePolicy(&LsaClose, policy);
   const LsaStringHolder keyName(winlogon::kLsaDefaultPasswordKey);
   if (!keyName.built()) {
      return SecretChange::kOutOfMemory;
   }
   return change(policy, keyName.header());
}

}  // namespace

SecretChange AutologonUpdateDefaultPassword(const WCHAR *password, std::size_t length) {
   static const char kFunction[] = "AutologonUpdateDefaultPassword";
   // A password an LSA string cannot describe is refused here, before LSA is
   // reached.
   if (length > LsaStringHolder::kMaxCodeUnits) {
      return SecretChange::kFailed;
   }
   return ChangeDefaultPassword([password, length](LSA_HANDLE policy, PLSA_UNICODE_STRING keyName) {
      const LsaStringHolder secret(password, length);
      if (!secret.built()) {
         return SecretChange::kOutOfMemory;
      }
      // The password header is never null, not even for an empty password:
      // a null one would delete the secret instead of storing an empty value.
      const NTSTATUS status = LsaStorePrivateData(policy, keyName, secret.header());
      if (status != kStatusSuccess) {
         return StoreFailed(kFunction, "store", status);
      }
      return SecretChange::kDone;
   });
}

SecretChange AutologonRemoveDefaultPassword() {
   static const char kFunction[] = "AutologonRemoveDefaultPassword";
   return ChangeDefaultPassword([](LSA_HANDLE policy, PLSA_UNICODE_STRING keyName) {
      // Null private data deletes; nothing stored under the name is the
      // state wanted, not a failure.
      const NTSTATUS status = LsaStorePrivateData(policy, keyName, nullptr);
      if (!SecretIsGone(status)) {
         return StoreFailed(kFunction, "delete", status);
      }
      return SecretChange::kDone;
   });
}
