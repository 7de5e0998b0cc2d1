// What both machines share: how the registry values they show are read,
// through the registry and LSA API of Windows or of the stand-in, and how
// they are compared and wiped.
#include "machine/machine.h"

#include <windows.h>
// <ntsecapi.h> needs the types of <windows.h>.
#include <ntsecapi.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <exception>
#include <iterator>
#include <utility>

#include "machine/lsa_policy.h"
#include "machine/win32_handles.h"
#include "machine/winlogon_values.h"
#include "names/lsa_names.h"
#include "scope_exit/scope_exit.h"
#include "secret_input/secret_buffer.h"
#include "support/sha256.h"
#include "support/text_convert.h"

namespace cli {
namespace {

const NTSTATUS kNothingStored = static_cast<NTSTATUS>(AUTOLOGON_LSA_STATUS_NOTHING_STORED);
// The longest value name the registry takes, with its terminator.
constexpr DWORD kMaxValueNameUnits = 16384;

// The API's wide text: UTF-16 code units in both (wchar_t on Windows).
using ApiText = std::basic_string<WCHAR>;
static_assert(sizeof(WCHAR) == sizeof(char16_t), "the Win32 API's text is UTF-16");

ApiText ToApiText(const std::u16string &text) {
   return ApiText(text.begin(), text.end());
}

std::string ApiTextToUtf8(const WCHAR *text, std::size_t length) {
   return Utf16ToUtf8(reinterpret_cast<const char16_t *>(text), length);
}

std::string ErrorText(LONG status) {
#ifdef _WIN32
   return Win32ErrorText(static_cast<unsigned long>(status));
#else
   return "error " + std::to_string(status);
#endif
}

// Whether a value is one the module writes or deletes: what a reading of the
// Winlogon key keeps.
bool IsModuleValue(const std::string &name) {
   return std::any_of(std::begin(kModuleValues), std::end(kModuleValues),
                      [&name](const char *module) { return SameName(name, module); });
}

}  // namespace

bool SameName(const std::string &a, const std::string &b) {
   return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             return std::tolower(static_cast<unsigned char>(x)) ==
                    std::tolower(static_cast<unsigned char>(y));
          });
}

void WipePasswordValues(std::vector<RegistryValueView> &values) {
   for (RegistryValueView &value : values) {
      if (SameName(value.name, AUTOLOGON_DEFAULT_PASSWORD) && !value.data.empty()) {
         WipeMemory(value.data.data(), value.data.size());
      }
   }
}

// The data buffer may hold a plain-text password: it is wiped before it is
// dropped or replaced, and only copies the caller owns leave it.
RegistryKeyView ReadLocalMachineKey(const std::u16string &subkey, std::uint32_t viewFlag,
                                    const ValueVisitor &keep) {
   RegistryKeyView result;
   const ApiText path = ToApiText(subkey);
   UniqueHkey key;
   LONG status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0,
                               static_cast<REGSAM>(KEY_QUERY_VALUE | viewFlag), key.put());
   if (status == ERROR_FILE_NOT_FOUND) {
      return result;
   }
   result.exists = true;
   if (status != ERROR_SUCCESS) {
      result.error = "RegOpenKeyExW: " + ErrorText(status);
      return result;
   }
   // Buffers that fit most values; one that is too small grows, and the same
   // value is asked for again.
   std::vector<WCHAR> name(256);
   ByteString data(1024);
   // The value being read, which `keep` sees.
   RegistryValueView value{std::string(), 0, ByteString()};
   // The data buffer and the value being read are wiped however the
   // reading ends, and so are the values kept when an exception ends it.
   const int exceptions = std::uncaught_exceptions();
   const ScopeExit wiped([&data, &value, &result, exceptions] {
      WipeMemory(data.data(), data.size());
      WipeMemory(value.data.data(), value.data.size());
      if (std::uncaught_exceptions() > exceptions) {
         WipePasswordValues(result.values);
      }
   });
   auto replaceData = [&data](std::size_t size) {
      WipeMemory(data.data(), data.size());
      data = ByteString(std::max<std::size_t>(size, 1));
   };
   for (DWORD index = 0;;) {
      DWORD nameLength = static_cast<DWORD>(name.size());
      DWORD dataSize = static_cast<DWORD>(data.size());
      DWORD type = 0;
      status = RegEnumValueW(key.get(), index, name.data(), &nameLength, nullptr, &type,
                             data.data(), &dataSize);
      if (status == ERROR_SUCCESS) {
         // The value takes the buffer itself rather than a copy of it, and
         // gives it back unless it is kept: a value is in memory once more
         // while it is read, whatever its size. Every copy of the data is
         // one the wipe above reaches.
         value.name = ApiTextToUtf8(name.data(), nameLength);
         value.type = type;
         value.data.swap(data);
         value.data.resize(dataSize);
         if (!keep || keep(value)) {
            result.values.push_back(RegistryValueView{
                value.name, value.type, ByteString(value.data.begin(), value.data.end())});
         }
         WipeMemory(value.data.data(), value.data.size());
         data.swap(value.data);
         data.resize(data.capacity());
         ++index;
         continue;
      }
      if (status != ERROR_MORE_DATA) {
         break;
      }
      // The data's size is given when it did not fit; otherwise the name
      // did not, and its buffer grows up to the longest name there can be
      // (past that, the data must be what does not fit).
      if (dataSize > data.size()) {
         replaceData(dataSize);
      } else if (name.size() < kMaxValueNameUnits) {
         name.resize(std::min<std::size_t>(name.size() * 2, kMaxValueNameUnits));
      } else {
         replaceData(data.size() * 2);
      }
   }
   if (status != ERROR_NO_MORE_ITEMS) {
      result.error = "RegEnumValueW: " + ErrorText(status);
   }
   return result;
}

RegistryKeyView ReadModuleValues(const std::u16string &subkey, std::uint32_t viewFlag) {
   return ReadLocalMachineKey(
       subkey, viewFlag, [](const RegistryValueView &value) { return IsModuleValue(value.name); });
}

PrivateDataReading ReadPrivateData(
    const std::u16string &keyName,
    const std::function<void(const char16_t *units, std::size_t count)> &read) {
   static_assert(sizeof(WCHAR) == sizeof(char16_t), "UTF-16 code units");
   LSA_OBJECT_ATTRIBUTES attributes = {};
   UniqueLsaHandle policy;
   NTSTATUS status =
       LsaOpenPolicy(nullptr, &attributes, POLICY_GET_PRIVATE_INFORMATION, policy.put());
   if (status != 0) {
      return {status, "LsaOpenPolicy"};
   }
   ApiText name = ToApiText(keyName);
   LSA_UNICODE_STRING key;
   key.Buffer = name.data();
   key.Length = static_cast<USHORT>(name.size() * sizeof(WCHAR));
   key.MaximumLength = static_cast<USHORT>((name.size() + 1) * sizeof(WCHAR));
   PLSA_UNICODE_STRING data = nullptr;
   status = LsaRetrievePrivateData(policy.get(), &key, &data);
   if (data != nullptr) {
      // LSA's copy goes before its memory does, whatever `read` does.
      const ScopeExit wiped([data] {
         WipeMemory(data->Buffer, data->Length);
         (void)LsaFreeMemory(data);
      });
      if (status == 0) {
         read(reinterpret_cast<const char16_t *>(data->Buffer), data->Length / sizeof(WCHAR));
      }
   }
   return {status, status == 0 ? nullptr : "LsaRetrievePrivateData"};
}

SecretStatus ReadSecretStatus(const std::u16string &keyName) {
   SecretStatus result;
   const PrivateDataReading reading =
       ReadPrivateData(keyName, [&result](const char16_t *, std::size_t count) {
          // Only the length is kept.
          result.length = count;
       });
   if (reading.status == 0) {
      result.state = SecretStatus::State::kStored;
   } else if (reading.status == kNothingStored) {
      result.state = SecretStatus::State::kNotStored;
   } else {
      result.detail = LsaReadingFailed(reading.call, reading.status);
      result.needsAdministrator = LsaStatusNeedsAdministrator(reading.status);
   }
   return result;
}

WinlogonView ReadWinlogon(std::uint32_t viewFlag, const ValueVisitor &visit) {
   state_file::Sha256 digest;
   std::size_t count = 0;
   // A field's size, as eight bytes, before the field: no two lists of
   // values give the same bytes.
   auto addSize = [&digest](std::size_t size) {
      std::uint8_t bytes[8];
      for (std::uint8_t &byte : bytes) {
         byte = static_cast<std::uint8_t>(size & 0xFF);
         size >>= 8;
      }
      digest.Update(bytes, sizeof bytes);
   };
   RegistryKeyView key =
       ReadLocalMachineKey(kWinlogonSubkey, viewFlag, [&](const RegistryValueView &value) {
          ++count;
          addSize(value.name.size());
          digest.Update(reinterpret_cast<const std::uint8_t *>(value.name.data()),
                        value.name.size());
          addSize(value.type);
          addSize(value.data.size());
          digest.Update(value.data.data(), value.data.size());
          if (visit) {
             (void)visit(value);
          }
          return IsModuleValue(value.name);
       });
   WinlogonView view;
   view.keyExists = key.exists;
   view.keyError = std::move(key.error);
   view.values = std::move(key.values);
   view.digest = digest.Finish();
   // What the digest's state holds of the last values' data, a password's
   // among them, goes with it.
   WipeMemory(&digest, sizeof digest);
   view.valueCount = count;
   view.defaultPassword = ReadSecretStatus(u"" AUTOLOGON_LSA_DEFAULT_PASSWORD);
   return view;
}

}  // namespace cli
