// The LSA private data "DefaultPassword": opening the local policy, storing
// and deleting the secret, and the counted strings handed to LSA.
#include "winstore/lsa_secret_store.h"

#include <cstring>
#include <stdexcept>

#include "plugin/host.h"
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

LsaStringHolder::LsaStringHolder(const WCHAR *text, std::size_t count) {
   Build(text, count);
}

LsaStringHolder::LsaStringHolder(const WCHAR *zeroTerminated) {
   if (zeroTerminated != nullptr) {
      Build(zeroTerminated, WideLength(zeroTerminated));
   }
}

LsaStringHolder::~LsaStringHolder() {
   Release();
}

void LsaStringHolder::Build(const WCHAR *text, std::size_t count) {
   // Length and MaximumLength are 16-bit byte counts: a longer text cannot
   // be described without lying about the buffer.
   if (count > kMaxCodeUnits) {
      throw std::length_error("LsaStringHolder: text longer than an LSA string can hold");
   }
   WCHAR *units = nullptr;
   if (count != 0) {
      units = new WCHAR[count];
      std::memcpy(units, text, count * sizeof(WCHAR));
   }
   LSA_UNICODE_STRING *counted = nullptr;
   try {
      counted = new LSA_UNICODE_STRING{};
   } catch (...) {
      // The destructor does not run for a constructor that throws.
      WipeAndFree(units, count);
      throw;
   }
   const auto bytes = static_cast<USHORT>(count * sizeof(WCHAR));
   counted->Length = bytes;
   counted->MaximumLength = bytes;
   counted->Buffer = units;
   buffer_ = units;
   header_ = counted;
   owned_ = true;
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

bool AutologonUpdateDefaultPassword(const WCHAR *password, std::size_t length) {
   static const char kFunction[] = "AutologonUpdateDefaultPassword";
   // A password an LSA string cannot describe is refused here, before LSA is
   // reached, rather than by the holder's exception, which must not reach
   // the host.
   if (length > LsaStringHolder::kMaxCodeUnits) {
      return false;
   }
   LSA_HANDLE policy = AutologonOpenLsaPolicy(POLICY_CREATE_SECRET);
   if (policy == nullptr) {
      return false;
   }
   // Declared before the holders, so the policy closes after they are gone,
   // also when building one throws.
   const ScopeExit closePolicy(&LsaClose, policy);
   const LsaStringHolder keyName(winlogon::kLsaDefaultPasswordKey);
   const LsaStringHolder secret(password, length);

   // The password header is never null, not even for an empty password: a
   // null one would delete the secret instead of storing an empty value.
   const NTSTATUS status = LsaStorePrivateData(policy, keyName.header(), secret.header());
   if (status != kStatusSuccess) {
      Debug("%s: Failed to store password data.\n", kFunction);
      Debug("%s: LsaStorePrivateData error 0x%lx.\n", kFunction, StatusForLog(status));
      return false;
   }
   return true;
}

bool AutologonRemoveDefaultPassword() {
   static const char kFunction[] = "AutologonRemoveDefaultPassword";
   LSA_HANDLE policy = AutologonOpenLsaPolicy(POLICY_CREATE_SECRET);
   if (policy == nullptr) {
      return false;
   }
   const ScopeExit closePolicy(&LsaClose, policy);
   const LsaStringHolder keyName(winlogon::kLsaDefaultPasswordKey);

   // Null private data deletes; nothing stored under the name is the state
   // wanted, not a failure.
   const NTSTATUS status = LsaStorePrivateData(policy, keyName.header(), nullptr);
   if (!SecretIsGone(status)) {
      Debug("%s: Failed to delete password data.\n", kFunction);
      Debug("%s: LsaStorePrivateData error 0x%lx.\n", kFunction, StatusForLog(status));
      return false;
   }
   return true;
}
