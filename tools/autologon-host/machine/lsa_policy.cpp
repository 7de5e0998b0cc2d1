// The LSA policy check before set, and the rule for LSA statuses (see
// lsa_policy.h).
#include "machine/lsa_policy.h"

#include <windows.h>
// <ntsecapi.h> needs the types of <windows.h>.
#include <ntsecapi.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <utility>

#include "machine/win32_handles.h"
#include "names/lsa_names.h"

#ifdef _WIN32
#include "support/text_convert.h"
#endif

namespace cli {
namespace {

// The status as the 32-bit code it is (NTSTATUS is a LONG, and long is 64
// bits wide on Linux).
unsigned long Code(long status) {
   return static_cast<unsigned long>(static_cast<ULONG>(status));
}

constexpr unsigned long kAccessDenied = AUTOLOGON_LSA_STATUS_ACCESS_DENIED;
constexpr unsigned long kNoMemory = 0xC0000017uL;
constexpr unsigned long kInsufficientResources = 0xC000009AuL;

// Whether the status says that memory or another resource ran short:
// running again later may do.
bool RanShort(long status) {
   return Code(status) == kNoMemory || Code(status) == kInsufficientResources;
}

}  // namespace

std::string LsaCallFailed(const char *call, long status) {
   char code[16];
   (void)std::snprintf(code, sizeof code, "0x%08lX", Code(status));
   return std::string(call) + " failed with status " + code;
}

std::string LsaReadingFailed(const char *call, long status) {
   if (LsaStatusNeedsAdministrator(status)) {
      return LsaCallFailed(call, status) + " (reading it needs an administrator)";
   }
   const std::string meaning = LsaStatusMeaning(status);
   return LsaCallFailed(call, status) + (meaning.empty() ? std::string() : " (" + meaning + ")");
}

bool LsaStatusNeedsAdministrator(long status) {
   return Code(status) == kAccessDenied;
}

std::string LsaStatusMeaning(long status) {
   using Known = std::pair<unsigned long, const char *>;  // a status, and what it is
   static const Known kKnown[] = {
       {kAccessDenied, "access denied"},
       {kNoMemory, "out of memory"},
       {kInsufficientResources, "too few system resources"},
       {0xC0000001uL, "unsuccessful"},
       {0xC0000008uL, "an invalid handle"},
       {0xC000000DuL, "an invalid parameter"},
       {0xC00000E5uL, "an internal error"},
       {0xC0020017uL, "the LSA service is not available"},
   };
   const auto *const found =
       std::find_if(std::begin(kKnown), std::end(kKnown),
                    [status](const Known &known) { return known.first == Code(status); });
   if (found != std::end(kKnown)) {
      return found->second;
   }
#ifdef _WIN32
   // A status that has no Win32 error of its own maps to
   // ERROR_MR_MID_NOT_FOUND, whose text would mislead.
   const ULONG win32 = LsaNtStatusToWinError(static_cast<NTSTATUS>(status));
   return win32 == ERROR_MR_MID_NOT_FOUND ? std::string() : Win32ErrorText(win32);
#else
   return std::string();
#endif
}

outcome::Result<void> CanStoreLsaPrivateData() {
   LSA_OBJECT_ATTRIBUTES attributes = {};
   UniqueLsaHandle policy;
   const NTSTATUS status = LsaOpenPolicy(nullptr, &attributes, POLICY_CREATE_SECRET, policy.put());
   if (status == 0) {
      return {};
   }
   const std::string failed = LsaCallFailed("LsaOpenPolicy with POLICY_CREATE_SECRET", status);
   if (LsaStatusNeedsAdministrator(status)) {
      return outcome::Error{
          outcome::kMachineError,
          "cannot store the password: LSA refused to open its policy for storing private "
          "data (" +
              failed +
              "). Storing it needs an administrator: run set again from an elevated prompt. "
              "Nothing was changed."};
   }
   const std::string meaning = LsaStatusMeaning(status);
   return outcome::Error{
       outcome::kMachineError,
       "cannot store the password: LSA could not open its policy for storing private data (" +
           failed + (meaning.empty() ? std::string() : ", " + meaning) + "). Nothing was changed" +
           (RanShort(status) ? "; run set again when more memory is free." : ".")};
}

}  // namespace cli
