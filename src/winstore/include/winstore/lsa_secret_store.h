// The password for automatic logon lives as LSA private data of the local
// policy, never in the registry. These operations store and delete it;
// LsaStringHolder owns the counted strings handed to LSA.
#ifndef AUTOLOGON_WINSTORE_LSA_SECRET_STORE_H
#define AUTOLOGON_WINSTORE_LSA_SECRET_STORE_H

#include <windows.h>
// <ntsecapi.h> uses the types that <windows.h> declares: it comes second.
#include <ntsecapi.h>

#include <cstddef>

#include "names/lsa_names.h"
#include "winstore/operation_result.h"

// Owns an LSA_UNICODE_STRING and the code units it points to. It may carry a
// password, so the code units are wiped before they are freed. The module is
// built without C++ exceptions: a holder that could not be built says so
// (built() false) and owns nothing.
class LsaStringHolder {
 public:
   // The first `count` code units of `text`; no terminator is added. Not
   // built above kMaxCodeUnits (an LSA string's byte counts are 16-bit),
   // before anything is allocated, nor when memory runs out.
   LsaStringHolder(const WCHAR *text, std::size_t count) noexcept;
   // Zero-terminated text; a null pointer gives an empty holder (built, no
   // header).
   explicit LsaStringHolder(const WCHAR *zeroTerminated) noexcept;
   ~LsaStringHolder();
   LsaStringHolder(const LsaStringHolder &) = delete;
   LsaStringHolder &operator=(const LsaStringHolder &) = delete;

   // False when the text was too long or its memory could not be had.
   bool built() const noexcept { return built_; }
   // The counted string for the LSA calls; null for an empty holder and for
   // one that was not built.
   LSA_UNICODE_STRING *header() const noexcept { return header_; }

   static constexpr std::size_t kMaxCodeUnits = AUTOLOGON_LSA_MAX_STRING_UNITS;

 private:
   bool Build(const WCHAR *text, std::size_t count) noexcept;
   void Release() noexcept;

   WCHAR *buffer_ = nullptr;
   bool owned_ = false;
   bool built_ = true;
   LSA_UNICODE_STRING *header_ = nullptr;
};

// The local policy opened with `desiredAccess`, or null (after two Debug
// lines) when it does not open. The caller closes it with LsaClose.
[[nodiscard]] LSA_HANDLE AutologonOpenLsaPolicy(ACCESS_MASK desiredAccess);

// Each change of the stored password is kDone, kFailed when LSA refused it
// (after its Debug lines) or the policy did not open, or kOutOfMemory when
// memory ran out for the counted strings.

// Stores `length` code units of `password` (no terminator) as the private
// data "DefaultPassword": kDone when LSA accepted it. A password longer than
// an LSA string holds is kFailed, without a line and before LSA is reached.
[[nodiscard]] OperationResult AutologonUpdateDefaultPassword(const WCHAR *password,
                                                             std::size_t length);

// Deletes the private data "DefaultPassword"; nothing stored counts as done.
[[nodiscard]] OperationResult AutologonRemoveDefaultPassword();

#endif
