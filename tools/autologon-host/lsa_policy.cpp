// The LSA policy check before set (see lsa_policy.h).
#include "lsa_policy.h"

#include <windows.h>
// <ntsecapi.h> needs the types of <windows.h>.
#include <ntsecapi.h>

#include <cstdio>

#include "win32_handles.h"

namespace cli {

bool CanStoreLsaPrivateData(std::string &error) {
   LSA_OBJECT_ATTRIBUTES attributes = {};
   UniqueLsaHandle policy;
   const NTSTATUS status = LsaOpenPolicy(nullptr, &attributes, POLICY_CREATE_SECRET, policy.put());
   if (status == 0) {
      return true;
   }
   char code[16];
   (void)std::snprintf(code, sizeof code, "0x%08lX",
                       static_cast<unsigned long>(static_cast<ULONG>(status)));
   error = std::string(
               "cannot store the password: LSA refused to open its policy for storing "
               "private data (LsaOpenPolicy with POLICY_CREATE_SECRET failed with "
               "status ") +
           code +
           "). Storing it needs an administrator: run set again from an elevated prompt. "
           "Nothing was changed.";
   return false;
}

}  // namespace cli
