// The Linux build's test fault (see test_fault.h).
#include "support/test_fault.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <utility>

#include "win32_standin_hooks.h"

namespace cli {
namespace {

using win32_standin::Function;

constexpr char kCallVariable[] = "AUTOLOGON_HOST_FAIL_CALL";
constexpr char kStatusVariable[] = "AUTOLOGON_HOST_FAIL_STATUS";

using KnownFunction = std::pair<const char *, Function>;  // its name, and it
using FunctionTable = KnownFunction[5];

// The functions the host can make fail.
const FunctionTable &Functions() {
   static const FunctionTable kFunctions = {
       {"RegOpenKeyExW", Function::RegOpenKeyExW},
       {"RegSetValueExW", Function::RegSetValueExW},
       {"RegDeleteValueW", Function::RegDeleteValueW},
       {"LsaOpenPolicy", Function::LsaOpenPolicy},
       {"LsaStorePrivateData", Function::LsaStorePrivateData},
   };
   return kFunctions;
}

std::string FunctionList() {
   std::string list;
   for (const KnownFunction &known : Functions()) {
      list += (list.empty() ? "" : ", ") + std::string(known.first);
   }
   return list;
}

// A variable's text; empty when it is not set.
std::string Variable(const char *name) {
   const char *value = std::getenv(name);
   return value != nullptr ? value : "";
}

// A 32-bit code as hex with 0x or in decimal; nullopt for anything else.
std::optional<unsigned long> ParseCode(const std::string &text) {
   const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
   const std::string digits = hex ? text.substr(2) : text;
   const char *allowed = hex ? "0123456789abcdefABCDEF" : "0123456789";
   if (digits.empty() || digits.size() > (hex ? 8u : 10u) ||
       digits.find_first_not_of(allowed) != std::string::npos) {
      return std::nullopt;
   }
   const unsigned long long value = std::strtoull(digits.c_str(), nullptr, hex ? 16 : 10);
   if (value > 0xFFFFFFFFuLL) {
      return std::nullopt;
   }
   return static_cast<unsigned long>(value);
}

// A fault the host cannot arm, said as a usage error.
outcome::Error CannotArm(std::string message) {
   return outcome::Error{outcome::kUsageError, std::move(message)};
}

// The fault the variables name, nullopt for none; an error for one the host
// cannot arm.
outcome::Result<std::optional<win32_standin::Fault>> ReadFault() {
   const std::string text = Variable(kCallVariable);
   const std::string status = Variable(kStatusVariable);
   if (text.empty()) {
      if (!status.empty()) {
         return CannotArm(std::string(kStatusVariable) + " is set but " + kCallVariable +
                          " names no function to fail with it; give it one of " + FunctionList());
      }
      return std::optional<win32_standin::Fault>();
   }
   const std::size_t colon = text.find(':');
   const std::string name = text.substr(0, colon);
   const auto *const entry =
       std::find_if(std::begin(Functions()), std::end(Functions()),
                    [&name](const KnownFunction &known) { return name == known.first; });
   if (entry == std::end(Functions())) {
      return CannotArm(
          std::string(kCallVariable) + " names no function the host can make fail (\"" + name +
          "\"): it takes FUNCTION or FUNCTION:NAME, where FUNCTION is one of " + FunctionList());
   }
   const bool lsa = name.compare(0, 3, "Lsa") == 0;
   std::optional<unsigned long> code =
       lsa ? static_cast<unsigned long>(static_cast<ULONG>(STATUS_ACCESS_DENIED))
           : static_cast<unsigned long>(ERROR_ACCESS_DENIED);
   if (!status.empty()) {
      code = ParseCode(status);
      if (!code || *code == 0) {
         return CannotArm(
             std::string(kStatusVariable) +
             " takes the code the call fails with, not 0: " + "hex as 0xC0000017 or decimal as 8");
      }
   }
   win32_standin::Fault fault{entry->second, 1, std::nullopt, 0};
   if (colon != std::string::npos) {
      const std::string argument = text.substr(colon + 1);
      fault.argument = win32_standin::WideText(argument.begin(), argument.end());
   }
   // An NTSTATUS and a Win32 error are both 32-bit codes the stand-in keeps
   // as the LONG it returns.
   fault.code = static_cast<long>(static_cast<LONG>(static_cast<ULONG>(*code)));
   return std::optional<win32_standin::Fault>(fault);
}

}  // namespace

outcome::Result<void> CheckTestFault() {
   outcome::Result<std::optional<win32_standin::Fault>> fault = ReadFault();
   if (!fault) {
      return std::move(fault).error();
   }
   return {};
}

void ArmTestFault() {
   // Checked before the command ran: a fault that cannot be armed stopped it.
   const outcome::Result<std::optional<win32_standin::Fault>> fault = ReadFault();
   if (fault && *fault) {
      win32_standin::InjectFault(**fault);
   }
}

}  // namespace cli
