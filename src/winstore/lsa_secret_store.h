// The password for automatic logon lives as LSA private data of the local
// policy, never in the registry. These operations store and delete it; the
// two small classes own an LSA counted string and the policy handle's close.
#ifndef AUTOLOGON_WINSTORE_LSA_SECRET_STORE_H
#define AUTOLOGON_WINSTORE_LSA_SECRET_STORE_H

#include <windows.h>
// <ntsecapi.h> uses the types that <windows.h> declares: it comes second.
#include <ntsecapi.h>

#include <cstddef>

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

   static constexpr std::size_t kMaxCodeUnits = 32767;

 private:
   bool Build(const WCHAR *text, std::size_t count) noexcept;
   void Release() noexcept;

   WCHAR *buffer_ = nullptr;
   bool owned_ = false;
   bool built_ = true;
   LSA_UNICODE_STRING *header_ = nullptr;
};

// Calls `cleanup(cleanupArgument)` when destroyed. The
// function pointer keeps its own calling convention (LsaClose is __stdcall on
// x86). An unnamed ScopeExit would clean up at once: both compilers refuse
// one, clang through the class's attribute, GCC only through the
// constructor's.
template <typename Cleanup, typename Argument>
class [[nodiscard]] ScopeExit {
 public:
   [[nodiscard]] ScopeExit(Cleanup cleanup, Argument argument) noexcept
       : cleanup_(cleanup), cleanupArgument_(argument) {}
   ~ScopeExit() { (void)cleanup_(cleanupArgument_); }
   ScopeExit(const ScopeExit &) = delete;
   ScopeExit &operator=(const ScopeExit &) = delete;

 private:
   Cleanup cleanup_;
   Argument cleanupArgument_;
};

// What a change of the stored password came to: done, refused by LSA (after
// its Debug lines) or by the password's length, or not made because memory
// ran out for the counted strings, which the caller answers for.
enum class SecretChange { kDone, kFailed, kOutOfMemory };

// The local policy opened with `desiredAccess`, or null (after two Debug
// lines) when it does not open. The caller closes it with LsaClose.
[[nodiscard]] LSA_HANDLE AutologonOpenLsaPolicy(ACCESS_MASK desiredAccess);

// Stores `length` code units of `password` (no terminator) as the private
// data "DefaultPassword": kDone when LSA accepted it.
[[nodiscard]] SecretChange AutologonUpdateDefaultPassword(const WCHAR *password,
                                                          std::size_t length);

// Deletes the private data "DefaultPassword"; nothing stored counts as done.
[[nodiscard]] SecretChange AutologonRemoveDefaultPassword();

#endif
