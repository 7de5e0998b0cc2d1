// Times the three commands that change or read automatic logon on a real
// Windows registry (Wine's; x64 for the documented figures), three ways,
// each many times:
//   dll      the handlers of autoLogon.dll, loaded and dispatched as the host
//            service does (LoadLibrary, TalvoOnLoad, the command table);
//   raw      the same ADVAPI32 calls made directly, in the handlers' order;
//   reg.exe  the same changes made with `reg add` / `reg delete` (and read
//            with `reg query`), the way provisioning scripts do it.
// It prints the median of each and the ratios dll/raw and reg.exe/dll. The
// Winlogon values it touches are put back as they were when it ends.
//
//   autologon_wine_timing [--iterations N] [--reg-iterations M]
#include <windows.h>
// <ntsecapi.h> uses the types that <windows.h> declares: it comes second.
#include <ntsecapi.h>

#include <glib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "host_registration.h"
#include "module_beside_program.h"
#include "ostrel.h"
#include "ostrel_test_hooks.h"
#include "winstore/winlogon_constants.h"
#include "wire/wire_messages.h"

namespace {

// Ends the run with status 2. GetLastError is evaluated as an argument, before fprintf starts, so
// printing cannot overwrite the code.
[[noreturn]] void Fail(const char *what) {
   std::fprintf(stderr, "autologon_wine_timing: %s (last error %lu)\n", what, GetLastError());
   std::exit(2);
}

using winlogon::kKeyPath;
using winlogon::kQueryAccess;
using winlogon::kReadWriteAccess;
// RawSet and RegSet write or delete exactly these five values. A value that a timed method starts
// to change must be added here, or it is not put back at the end.
const wchar_t *const kTouched[] = {winlogon::kAutoAdminLogon, winlogon::kDefaultDomainName,
                                   winlogon::kDefaultUserName, winlogon::kAutoLogonCount,
                                   winlogon::kDefaultPassword};

// ---- timing

double Now() {
   // Initialised on the first call, before that call reads the counter, so the frequency query
   // never falls inside a sample. A frequency of 10,000,000 gives 10 ticks per microsecond, and
   // 2,500 ticks then count as 250 microseconds.
   static const double kTicksPerMicrosecond = [] {
      LARGE_INTEGER frequency;
      QueryPerformanceFrequency(&frequency);
      return static_cast<double>(frequency.QuadPart) / 1e6;
   }();
   LARGE_INTEGER counter;
   QueryPerformanceCounter(&counter);
   return static_cast<double>(counter.QuadPart) / kTicksPerMicrosecond;
}

// Runs f once and appends its duration in microseconds. The difference is computed before
// push_back runs, so growth of the vector is not part of the sample.
template <typename F>
void Time(std::vector<double> &samples, F f) {
   const double start = Now();
   f();
   samples.push_back(Now() - start);
}

// Takes a copy because sorting reorders the samples. There must be at least one, which Count
// ensures by refusing counts below 1. With 10 samples the result is the mean of sorted elements 4
// and 5; with 11 it is element 5.
double Median(std::vector<double> samples) {
   std::sort(samples.begin(), samples.end());
   const size_t n = samples.size();
   return n % 2 == 1 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
}

// ---- the Winlogon values as found, put back at the end

struct SavedValue {
   // Points at one of the constants in kTouched and owns nothing.
   const wchar_t *name;
   // Type and raw bytes as read. Empty means there is nothing to write back, and
   // RestoreTouchedValues then deletes the value.
   std::optional<std::pair<DWORD, std::vector<BYTE>>> content;
};

std::vector<SavedValue> SaveTouchedValues() {
   std::vector<SavedValue> saved;
   HKEY key = nullptr;
   if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKeyPath, 0, kQueryAccess, &key) != ERROR_SUCCESS) {
      Fail("the Winlogon key does not open");
   }
   for (const wchar_t *name : kTouched) {
      DWORD type = 0;
      DWORD size = 0;
      SavedValue value{name, std::nullopt};
      // The first query passes no buffer and only learns the size; the second fetches the data
      // into a buffer of that size.
      if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
         std::vector<BYTE> data(size);
         if (RegQueryValueExW(key, name, nullptr, &type, data.data(), &size) == ERROR_SUCCESS) {
            // The second query sets size to the bytes it really returned, which can be fewer than
            // the first one announced.
            data.resize(size);
            value.content = std::make_pair(type, data);
         }
      }
      // Added even when nothing was read, so that a value the benchmark creates is removed again
      // at the end.
      saved.push_back(value);
   }
   RegCloseKey(key);
   return saved;
}

void RestoreTouchedValues(const std::vector<SavedValue> &saved) {
   HKEY key = nullptr;
   if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKeyPath, 0, kReadWriteAccess, &key) != ERROR_SUCCESS) {
      Fail("the Winlogon key does not open for writing");
   }
   for (const SavedValue &value : saved) {
      if (value.content) {
         // Uses the saved type and byte count unchanged, so a number stays a number and a string
         // keeps its exact bytes, terminator included or not.
         RegSetValueExW(key, value.name, 0, value.content->first, value.content->second.data(),
                        static_cast<DWORD>(value.content->second.size()));
      } else {
         // The value may already be gone, since the clear steps delete some of them. The error
         // this returns is ignored because the wanted state is reached.
         RegDeleteValueW(key, value.name);
      }
   }
   RegCloseKey(key);
}

// ---- through the DLL

class Module {
 public:
   Module() {
      module_ = LoadLibraryW(ModuleBesideProgram().c_str());
      if (module_ == nullptr) {
         Fail("autoLogon.dll does not load");
      }
      // GetProcAddress returns a generic function pointer. The step through void (*)(void) keeps
      // compilers from warning about a cast between unrelated function types.
      const auto onLoad = reinterpret_cast<host_registration::OnLoadFunction>(
          reinterpret_cast<void (*)(void)>(GetProcAddress(module_, "TalvoOnLoad")));
      // The order of the two tests matters: onLoad is called only once it is known not to be null,
      // and its result is stored for Handler and the destructor.
      if (onLoad == nullptr || (registration_ = onLoad(nullptr)) == nullptr) {
         Fail("TalvoOnLoad is missing or returned no registration");
      }
   }
   ~Module() {
      // The registration came from the module, so its arrays are released while the module is
      // still loaded.
      host_registration::FreeArrays(registration_);
      FreeLibrary(module_);
   }
   // A copy would free the same registration and library a second time.
   Module(const Module &) = delete;
   Module &operator=(const Module &) = delete;

   // The pointer comes from the loaded module's table and may be called only while this Module
   // exists. In main the Module lives until the end.
   RpcCommandHandler Handler(const char *command) const {
      const RpcCommandHandler handler = host_registration::FindHandler(registration_, command);
      if (handler == nullptr) {
         Fail("a command is not in the module's command table");
      }
      return handler;
   }

 private:
   HMODULE module_ = nullptr;
   host_registration::PluginRegistration *registration_ = nullptr;
};

// What one handler call answered: true, or the failure text.
std::string Call(RpcCommandHandler handler, const std::string *argument = nullptr) {
   RpcCommandData data = {};
   if (argument != nullptr) {
      data.argument = argument->data();
      // The request only borrows the caller's bytes, so the string must outlive the handler call.
      data.argumentLength = static_cast<uint32_t>(argument->size());
   }
   const Bool result = handler(&data);
   // An empty string stands for success, and a successful reply's contents are dropped. The
   // failure text is copied by length, before the buffer is freed below.
   std::string answer = result == TRUE ? "" : std::string(data.reply, data.replyLength);
   if (data.freeReply == TRUE) {
      std::free(data.reply);  // as the host does once the reply is sent
   }
   return answer;
}

// ---- raw ADVAPI32, in the handlers' order

const BYTE *Sz(const wchar_t *text) {
   return reinterpret_cast<const BYTE *>(text);
}
// The size that REG_SZ data is stored with: bytes, terminator included. L"CORP" gives (4 + 1) * 2
// = 10.
DWORD SzBytes(const wchar_t *text) {
   return static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t));
}

// Opens the policy, stores and closes on each call. A null data deletes the stored secret, which
// is how RawClear uses it.
NTSTATUS StoreSecret(PLSA_UNICODE_STRING data) {
   LSA_OBJECT_ATTRIBUTES attributes;
   std::memset(&attributes, 0, sizeof attributes);
   LSA_HANDLE policy = nullptr;
   NTSTATUS status = LsaOpenPolicy(nullptr, &attributes, POLICY_CREATE_SECRET, &policy);
   // The handle is valid only after a successful open, so both the store and the close depend on
   // it.
   if (status == 0) {
      // LSA strings are counted in bytes without the terminator, so one wchar_t is taken off the
      // array's size.
      constexpr auto kBytes =
          static_cast<USHORT>(sizeof winlogon::kLsaDefaultPasswordKey - sizeof(wchar_t));
      LSA_UNICODE_STRING keyName = {kBytes, kBytes,
                                    const_cast<wchar_t *>(winlogon::kLsaDefaultPasswordKey)};
      status = LsaStorePrivateData(policy, &keyName, data);
      LsaClose(policy);
   }
   return status;
}

// The user name is already split and nothing is decoded here, so that work in the handler shows up
// in dll/raw.
void RawSet() {
   HKEY key = nullptr;
   if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKeyPath, 0, kReadWriteAccess, &key) != ERROR_SUCCESS) {
      Fail("raw set: the key does not open");
   }
   RegSetValueExW(key, winlogon::kAutoAdminLogon, 0, REG_SZ, Sz(L"1"), SzBytes(L"1"));
   RegSetValueExW(key, winlogon::kDefaultDomainName, 0, REG_SZ, Sz(L"CORP"), SzBytes(L"CORP"));
   RegSetValueExW(key, winlogon::kDefaultUserName, 0, REG_SZ, Sz(L"alice"), SzBytes(L"alice"));
   RegDeleteValueW(key, winlogon::kAutoLogonCount);
   RegDeleteValueW(key, winlogon::kDefaultPassword);
   wchar_t password[] = L"Timing-pw-5813";
   // 14 characters of 2 bytes make 28, without the terminator. Both numbers must follow any change
   // of the password text.
   LSA_UNICODE_STRING secret = {28, 28, password};
   // The status is dropped, so a store that fails is timed like one that succeeds.
   StoreSecret(&secret);
   RegCloseKey(key);
}

// Opens and closes the key for each value, so RawQuery pays for two opens. Data larger than the
// buffer is not fetched.
void RawRead(const wchar_t *name) {
   HKEY key = nullptr;
   if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKeyPath, 0, kQueryAccess, &key) != ERROR_SUCCESS) {
      Fail("raw query: the key does not open");
   }
   DWORD type = 0;
   DWORD size = 0;
   BYTE data[1024] = {};
   if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
       size <= sizeof data) {
      RegQueryValueExW(key, name, nullptr, &type, data, &size);
   }
   RegCloseKey(key);
}

void RawQuery() {
   RawRead(winlogon::kAutoAdminLogon);
   RawRead(winlogon::kDefaultUserName);
}

void RawClear() {
   HKEY key = nullptr;
   if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKeyPath, 0, kReadWriteAccess, &key) != ERROR_SUCCESS) {
      Fail("raw clear: the key does not open");
   }
   RegSetValueExW(key, winlogon::kAutoAdminLogon, 0, REG_SZ, Sz(L"0"), SzBytes(L"0"));
   RegDeleteValueW(key, winlogon::kDefaultPassword);
   StoreSecret(nullptr);
   RegCloseKey(key);
}

// ---- reg.exe

class RegExe {
 public:
   RegExe() {
      wchar_t system[MAX_PATH];
      const UINT length = GetSystemDirectoryW(system, MAX_PATH);
      // On success the length excludes the terminator. A buffer that is too small returns the size
      // needed instead, so a result of MAX_PATH or more means the path was not written.
      if (length == 0 || length >= MAX_PATH) {
         Fail("the system directory is not known");
      }
      program_ = std::wstring(system, length) + L"\\reg.exe";
      // The TRUE makes the NUL handle inheritable; without it the child could not use it as its
      // standard handles.
      SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
      nul_ = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         &inherit, OPEN_EXISTING, 0, nullptr);
      if (nul_ == INVALID_HANDLE_VALUE) {
         Fail("NUL does not open");
      }
   }
   ~RegExe() { CloseHandle(nul_); }
   RegExe(const RegExe &) = delete;
   RegExe &operator=(const RegExe &) = delete;

   // Runs reg.exe with `arguments` and waits for it; its exit code.
   DWORD Run(const std::wstring &arguments) const {
      std::wstring line = L"\"" + program_ + L"\" " + arguments;
      STARTUPINFOW startup = {};
      startup.cb = sizeof startup;
      // Without this flag the three handles below are ignored and reg.exe would not write to NUL.
      startup.dwFlags = STARTF_USESTDHANDLES;
      startup.hStdInput = nul_;
      startup.hStdOutput = nul_;
      startup.hStdError = nul_;
      PROCESS_INFORMATION process = {};
      // CreateProcessW may write into the command line, so it gets the string's own buffer and not
      // a constant. Handle inheritance is on for the sake of nul_.
      if (!CreateProcessW(program_.c_str(), &line[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                          nullptr, nullptr, &startup, &process)) {
         Fail("reg.exe does not start");
      }
      // The wait belongs to the sample: the time covers reg.exe from its start to its exit.
      WaitForSingleObject(process.hProcess, INFINITE);
      DWORD code = 1;
      GetExitCodeProcess(process.hProcess, &code);
      // Both handles belong to the caller; left open, they would pile up with each run.
      CloseHandle(process.hThread);
      CloseHandle(process.hProcess);
      return code;
   }

   void Add(const wchar_t *name, const wchar_t *data) const {
      // /f overwrites an existing value without asking. The name is not quoted, so it must not
      // contain spaces.
      if (Run(L"add " + Key() + L" /v " + name + L" /t REG_SZ /d \"" + data + L"\" /f /reg:64") !=
          0) {
         Fail("reg add failed");
      }
   }
   // A value that is not there makes reg delete exit with 1, as wanted here.
   void Delete(const wchar_t *name) const {
      if (Run(L"delete " + Key() + L" /v " + name + L" /f /reg:64") > 1) {
         Fail("reg delete failed");
      }
   }
   void Query(const wchar_t *name) const {
      // Any exit code but 0 ends the benchmark, so the value has to exist. RegSet runs first in
      // each round, and RegClear keeps both values that RegQuery reads.
      if (Run(L"query " + Key() + L" /v " + name + L" /reg:64") != 0) {
         Fail("reg query failed");
      }
   }

 private:
   // Quoted, so that a space in the path does not split it into two arguments.
   static std::wstring Key() { return std::wstring(L"\"HKLM\\") + kKeyPath + L"\""; }

   std::wstring program_;
   HANDLE nul_ = INVALID_HANDLE_VALUE;
};

// Starts five processes, one per value, and leaves the LSA secret alone, unlike RawSet.
void RegSet(const RegExe &reg) {
   reg.Add(winlogon::kAutoAdminLogon, L"1");
   reg.Add(winlogon::kDefaultDomainName, L"CORP");
   reg.Add(winlogon::kDefaultUserName, L"alice");
   reg.Delete(winlogon::kAutoLogonCount);
   reg.Delete(winlogon::kDefaultPassword);
}
void RegQuery(const RegExe &reg) {
   reg.Query(winlogon::kAutoAdminLogon);
   reg.Query(winlogon::kDefaultUserName);
}
void RegClear(const RegExe &reg) {
   reg.Add(winlogon::kAutoAdminLogon, L"0");
   reg.Delete(winlogon::kDefaultPassword);
}

// The first occurrence of the option counts. Text that does not start with a number parses as 0
// and is refused like any count below 1.
unsigned Count(int argc, char **argv, const char *option, unsigned fallback) {
   for (int i = 1; i + 1 < argc; ++i) {
      if (std::strcmp(argv[i], option) == 0) {
         const long value = std::strtol(argv[i + 1], nullptr, 10);
         if (value < 1) {
            Fail("a count must be at least 1");
         }
         return static_cast<unsigned>(value);
      }
   }
   return fallback;
}

const char *WineVersion() {
   using Version = const char *(__cdecl *)(void);
   // ntdll is already loaded in every process, and this call takes no reference, so nothing is
   // released. Only Wine's ntdll exports wine_get_version; null therefore means Windows.
   const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
   const auto version = ntdll == nullptr
                            ? nullptr
                            : reinterpret_cast<Version>(reinterpret_cast<void (*)(void)>(
                                  GetProcAddress(ntdll, "wine_get_version")));
   return version != nullptr ? version() : nullptr;
}

}  // namespace

int main(int argc, char **argv) {
   const unsigned iterations = Count(argc, argv, "--iterations", 500);
   const unsigned regIterations = Count(argc, argv, "--reg-iterations", 10);
   // Must come before the first timed call, or the benchmark's own values would be taken for the
   // original ones.
   const std::vector<SavedValue> saved = SaveTouchedValues();

   const Module module;
   const RpcCommandHandler set = module.Handler("ghi.guest.autologon.set");
   const RpcCommandHandler query = module.Handler("ghi.guest.autologon.query");
   const RpcCommandHandler clear = module.Handler("ghi.guest.autologon.clear");
   // One skipped byte, then version 1, a present body, the user name and the
   // password as XDR strings.
   const std::string argument = wire::SetArgument("CORP\\alice", "Timing-pw-5813");

   // Methods interleave within each iteration, so that a slow moment of the
   // machine falls on all of them alike.
   std::vector<double> dll[3], raw[3], regexe[3];
   std::string setAnswer;
   for (unsigned i = 0; i < iterations; ++i) {
      // Stands outside Time, so the cleanup is not measured.
      OstrelTest_Reset();  // the host library stand-in keeps every line until then
      // A failure of set does not stop the run as one of query or clear does. The answer of the
      // last iteration is kept and printed after the table.
      Time(dll[0], [&] { setAnswer = Call(set, &argument); });
      Time(dll[1], [&] {
         if (!Call(query).empty()) {
            Fail("query through the DLL failed");
         }
      });
      Time(dll[2], [&] {
         if (!Call(clear).empty()) {
            Fail("clear through the DLL failed");
         }
      });
      // Each method runs set, query and clear in turn, so raw set starts from the state that the
      // DLL's clear has just left.
      Time(raw[0], RawSet);
      Time(raw[1], RawQuery);
      Time(raw[2], RawClear);
   }
   const RegExe reg;
   // A loop of its own, because each round starts 5 + 2 + 2 = 9 processes: 90 for the default of
   // 10 rounds.
   for (unsigned i = 0; i < regIterations; ++i) {
      Time(regexe[0], [&] { RegSet(reg); });
      Time(regexe[1], [&] { RegQuery(reg); });
      Time(regexe[2], [&] { RegClear(reg); });
   }
   OstrelTest_Reset();
   // Comes after the last timed call of all three methods, since each of them leaves its own
   // values behind.
   RestoreTouchedValues(saved);

   const char *wine = WineVersion();
#ifdef _WIN64
   // Describes this program's build, and the DLL's too, since a process loads only DLLs of its own
   // architecture.
   const char *const architecture = "x64";
#else
   const char *const architecture = "x86";
#endif
   std::printf(
       "autoLogon.dll under %s %s (%s): medians in microseconds, %u iterations "
       "(reg.exe: %u)\n",
       wine != nullptr ? "Wine" : "Windows", wine != nullptr ? wine : "", architecture, iterations,
       regIterations);
   std::printf("%-8s%12s%12s%14s%10s%14s\n", "command", "dll", "raw", "reg.exe", "dll/raw",
               "reg.exe/dll");
   const char *const names[] = {"set", "query", "clear"};
   for (int c = 0; c < 3; ++c) {
      const double d = Median(dll[c]);
      const double r = Median(raw[c]);
      const double e = Median(regexe[c]);
      // With medians of 200 for dll, 160 for raw and 50,000 for reg.exe, the ratios print as 1.25
      // and 250.0.
      std::printf("%-8s%12.1f%12.1f%14.1f%10.2f%14.1f\n", names[c], d, r, e, d / r, e / d);
   }
   if (!setAnswer.empty()) {
      // Wine's LSA private data is a stub: every store reports "not found".
      std::printf("set through the DLL answered \"%s\" (its last step, the LSA store)\n",
                  setAnswer.c_str());
   }
   return 0;
}
