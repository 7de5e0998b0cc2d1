// RegistryKey: one owned registry key handle and the string-value operations
// of the commands, each returning the registry's code and logging its own
// failure line.
#include "winstore/registry_key.h"

#include <cstddef>
#include <cstring>
#include <memory>

#include "host/host.h"
#include "winstore/no_throw.h"

namespace {

// Stands in for an empty value name in the failure lines, which would
// otherwise show "" for the key's default value.
constexpr WCHAR kDefaultValueName[] = AUTOLOGON_WIDE("(default)");

const WCHAR *ShownName(WideStringRef name) {
   return name.empty() ? kDefaultValueName : name.c_str();
}

// Registry codes are LONG; %lx wants an unsigned long of the same bits.
unsigned long CodeForLog(LONG code) {
   return static_cast<unsigned long>(static_cast<DWORD>(code));
}

// The read buffer: `size` bytes for the registry and two zero bytes behind
// them, so the text always ends in a zero code unit. Null when it cannot be
// had, also when size + 2 does not fit a size_t (a 32-bit build).
std::unique_ptr<BYTE[]> AllocateReadBuffer(DWORD size) {
   const std::size_t bytes = static_cast<std::size_t>(size) + 2;
   if (bytes < 2) {
      return nullptr;
   }
   return std::unique_ptr<BYTE[]>(new (kNoThrow) BYTE[bytes]());
}

WCHAR CodeUnitAt(const BYTE *buffer, std::size_t index) {
   WCHAR unit;
   std::memcpy(&unit, buffer + index * sizeof(WCHAR), sizeof(WCHAR));
   return unit;
}

}  // namespace

RegistryKey::~RegistryKey() {
   Close();
}

void RegistryKey::Close() noexcept {
   if (handle_ != nullptr) {
      (void)RegCloseKey(handle_);
      handle_ = nullptr;
   }
}

LONG RegistryKey::Open(HKEY parent, WideStringRef path, REGSAM access) {
   Close();
   const LONG result = RegOpenKeyExW(parent, path.c_str(), 0, access, &handle_);
   if (result != ERROR_SUCCESS) {
      // The registry leaves the handle undefined after a failure.
      handle_ = nullptr;
      Log("%s: Failed to open key \"%S\", last error %#lx.\n", "RegistryKey::Open", path.c_str(),
          CodeForLog(result));
   }
   return result;
}

OperationResult RegistryKey::GetString(WideStringRef name, WideString &out, LONG *code) {
   static const char kFunction[] = "RegistryKey::GetString";
   if (code != nullptr) {
      *code = ERROR_SUCCESS;
   }
   const auto failed = [code](LONG result) {
      if (code != nullptr) {
         *code = result;
      }
      return OperationResult::kFailed;
   };
   DWORD type = 0;
   DWORD size = 0;

   LONG result = RegQueryValueExW(handle_, name.c_str(), nullptr, &type, nullptr, &size);
   if (result != ERROR_SUCCESS) {
      Log("%s: Failed to get value \"%S\", last error 0x%lx.\n", kFunction, ShownName(name),
          CodeForLog(result));
      return failed(result);
   }
   if (type != REG_SZ) {
      Log("%s: Registry value \"%S\" has unexpected type %u.\n", kFunction, ShownName(name),
          static_cast<unsigned>(type));
      return failed(ERROR_INVALID_DATA);
   }

   const std::unique_ptr<BYTE[]> buffer = AllocateReadBuffer(size);
   if (!buffer) {
      Log("%s: Failed to allocate %u bytes.\n", kFunction, static_cast<unsigned>(size));
      return failed(ERROR_NOT_ENOUGH_MEMORY);
   }

   // Only `size` bytes are offered: a value that grew since the size query
   // fails here instead of being read in part.
   result = RegQueryValueExW(handle_, name.c_str(), nullptr, &type, buffer.get(), &size);
   if (result != ERROR_SUCCESS) {
      Log("%s: Failed to get value \"%S\", last error %#lx.\n", kFunction, ShownName(name),
          CodeForLog(result));
      return failed(result);
   }

   // The value need not end in a zero, and an odd last byte is no code unit:
   // end the text at the last whole code unit the registry wrote.
   const std::size_t units = size / sizeof(WCHAR);
   std::memset(buffer.get() + units * sizeof(WCHAR), 0, sizeof(WCHAR));
   std::size_t length = 0;
   while (CodeUnitAt(buffer.get(), length) != 0) {
      ++length;
   }

   // Built aside and swapped in, so `out` stays as it was when the text
   // cannot be kept. Not logged: the caller answers for running out there.
   WideString text;
   if (!text.Assign(reinterpret_cast<const WCHAR *>(buffer.get()), length)) {
      return OperationResult::kOutOfMemory;
   }
   out.swap(text);
   return OperationResult::kDone;
}

LONG RegistryKey::SetString(WideStringRef name, WideStringRef text) {
   LONG result = ERROR_INVALID_PARAMETER;
   // The data size, terminator included, is a DWORD count of bytes.
   if (text.size() < static_cast<DWORD>(-1) / sizeof(WCHAR)) {
      const DWORD bytes = static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR));
      result = RegSetValueExW(handle_, name.c_str(), 0, REG_SZ,
                              reinterpret_cast<const BYTE *>(text.c_str()), bytes);
   }
   if (result != ERROR_SUCCESS) {
      Log("%s: Failed to set value \"%S\", last error %#lx.\n", "RegistryKey::SetString",
          ShownName(name), CodeForLog(result));
   }
   return result;
}

LONG RegistryKey::DeleteValue(WideStringRef name) {
   const LONG result = RegDeleteValueW(handle_, name.c_str());
   if (result != ERROR_SUCCESS) {
      Log("%s: Failed to delete value \"%S\", last error %#lx.\n", "RegistryKey::DeleteValue",
          ShownName(name), CodeForLog(result));
   }
   return result;
}
