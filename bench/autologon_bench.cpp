// Each command handler, called through RpcCommandData as the host calls it,
// next to its cost floor: the same platform calls (host library and Win32)
// made directly, in the handler's order, with the least glue that makes them
// valid. handler / floor is what the module's own code costs on top of what
// no implementation can avoid; bench/ratios.py reports it.
//
// The stand-ins remember every call and line until they are reset, so every
// few thousand iterations the timer stops while the machine is reset and
// brought back to the state the benchmark runs on: each iteration sees the
// same machine.
#include <benchmark/benchmark.h>

#include <windows.h>
// <ntsecapi.h> uses the types that <windows.h> declares: it comes second.
#include <ntsecapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "commands/commands.h"
#include "messages/autologon_messages.h"
#include "ostrel_test_hooks.h"
#include "win32_standin_hooks.h"
#include "winstore/lsa_secret_store.h"
#include "winstore/winlogon_constants.h"
#include "wire/wire_messages.h"

namespace {

constexpr unsigned kResetEvery = 4096;

[[noreturn]] void Broken(const char *what) {
   std::fprintf(stderr, "autologon_bench: %s\n", what);
   std::abort();
}

// The set request of every iteration: one skipped byte, then the message.
const std::string kSetArgument = wire::SetArgument("CORP\\alice", "Bench-pw-4471");

Bool CallSet() {
   RpcCommandData data = {};
   data.argument = kSetArgument.data();
   data.argumentLength = static_cast<uint32_t>(kSetArgument.size());
   return AutologonSet(&data);
}

Bool CallClear() {
   RpcCommandData data = {};
   return AutologonClear(&data);
}

// Machine states the benchmarks run on, each reached by the commands
// themselves from a fresh install, with the stand-ins' records emptied.
void FreshRecords() {
   OstrelTest_Reset();
}
void AfterSet() {
   OstrelTest_Reset();
   win32_standin::ResetToFreshInstall();
   if (CallSet() != TRUE) {
      Broken("set failed while preparing the machine");
   }
   OstrelTest_Reset();
}
void AfterSetAndClear() {
   AfterSet();
   if (CallClear() != TRUE) {
      Broken("clear failed while preparing the machine");
   }
   OstrelTest_Reset();
}

template <typename Prepare, typename Body>
void Run(benchmark::State &state, Prepare prepare, Body body) {
   prepare();
   unsigned sinceReset = 0;
   for (auto _ : state) {
      body();
      if (++sinceReset == kResetEvery) {
         state.PauseTiming();
         prepare();
         sinceReset = 0;
         state.ResumeTiming();
      }
   }
}

// The host frees a reply it was given to free, once it is sent.
void Release(RpcCommandData &data) {
   if (data.freeReply == TRUE) {
      std::free(data.reply);
   }
}

// --- the floors --------------------------------------------------------------

const BYTE *Bytes(const WCHAR *text) {
   return reinterpret_cast<const BYTE *>(text);
}
DWORD SzSize(const WCHAR *text) {
   return static_cast<DWORD>((std::char_traits<WCHAR>::length(text) + 1) * sizeof(WCHAR));
}

// The reply of an encode into a dynamic stream, as the handlers hand it over.
template <typename Msg>
void EncodeReply(bool_t (*routine)(XDR *, Msg *), Msg *msg, RpcCommandData &data) {
   XDR xdrs;
   std::memset(&xdrs, 0, sizeof xdrs);
   if (DynXdr_Create(&xdrs) == nullptr || !routine(&xdrs, msg)) {
      Broken("floor encode failed");
   }
   data.reply = static_cast<char *>(DynXdr_Get(&xdrs));
   data.replyLength = xdr_getpos(&xdrs);
   data.freeReply = TRUE;
   DynXdr_Destroy(&xdrs, FALSE);
}

void RequirementsFloor() {
   Debug("%s: Enter.\n", "AutologonGetRequirements");
   AutologonRequirementsV1 body = {TRUE};
   AutologonRequirementsMsg msg = {AUTOLOGON_V1, &body};
   RpcCommandData data = {};
   EncodeReply(xdr_AutologonRequirementsMsg, &msg, data);
   Debug("%s: Exit.\n", "AutologonGetRequirements");
   Release(data);
}

// The LSA private data's name as LSA takes it: counted, no terminator.
LSA_UNICODE_STRING LsaKeyName() {
   constexpr auto kBytes =
       static_cast<USHORT>(sizeof winlogon::kLsaDefaultPasswordKey - sizeof(WCHAR));
   return {kBytes, kBytes, const_cast<WCHAR *>(winlogon::kLsaDefaultPasswordKey)};
}

void SetFloor() {
   Debug("%s: Enter.\n", "AutologonSet");
   XDR xdrs;
   xdrmem_create(&xdrs, const_cast<char *>(kSetArgument.data() + 1),
                 static_cast<u_int>(kSetArgument.size() - 1), XDR_DECODE);
   AutologonSetMsg msg = {};
   if (!xdr_AutologonSetMsg(&xdrs, &msg) || msg.body == nullptr) {
      Broken("floor decode failed");
   }
   auto *user =
       static_cast<WCHAR *>(Unicode_GetAllocBytes(msg.body->userName, STRING_ENCODING_UTF16));
   static const WCHAR kNoDomain[] = {0};
   const WCHAR *domain = kNoDomain;
   WCHAR *name = user;
   for (WCHAR *c = user; *c != 0; ++c) {
      if (*c == u'\\') {
         *c = 0;
         domain = user;
         name = c + 1;
         break;
      }
   }
   HKEY key = nullptr;
   if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, winlogon::kKeyPath, 0, winlogon::kReadWriteAccess, &key) !=
       ERROR_SUCCESS) {
      Broken("floor open failed");
   }
   RegSetValueExW(key, winlogon::kAutoAdminLogon, 0, REG_SZ, Bytes(u"1"), 4);
   RegSetValueExW(key, winlogon::kDefaultDomainName, 0, REG_SZ, Bytes(domain), SzSize(domain));
   RegSetValueExW(key, winlogon::kDefaultUserName, 0, REG_SZ, Bytes(name), SzSize(name));
   for (const WCHAR *value : {winlogon::kAutoLogonCount, winlogon::kDefaultPassword}) {
      const LONG status = RegDeleteValueW(key, value);
      if (status != ERROR_SUCCESS) {
         Log("%s: Failed to delete value \"%S\", last error %#lx.\n", "RegistryKey::DeleteValue",
             value, static_cast<unsigned long>(status));
      }
   }
   auto *password =
       static_cast<WCHAR *>(Unicode_GetAllocBytes(msg.body->password, STRING_ENCODING_UTF16));
   LSA_OBJECT_ATTRIBUTES attributes;
   std::memset(&attributes, 0, sizeof attributes);
   LSA_HANDLE policy = nullptr;
   LsaOpenPolicy(nullptr, &attributes, POLICY_CREATE_SECRET, &policy);
   LSA_UNICODE_STRING keyName = LsaKeyName();
   const auto bytes = static_cast<USHORT>(std::char_traits<WCHAR>::length(password) * 2);
   LSA_UNICODE_STRING secret = {bytes, bytes, password};
   if (LsaStorePrivateData(policy, &keyName, &secret) != 0) {
      Broken("floor store failed");
   }
   LsaClose(policy);
   std::free(password);
   std::free(user);
   xdr_free(AsXdrProc(xdr_AutologonSetMsg), reinterpret_cast<char *>(&msg));
   RegCloseKey(key);
}

// One REG_SZ read as the registry allows it: size query, then data query
// into a zeroed buffer with room for a terminator.
void ReadFloor(const WCHAR *name, WCHAR (&text)[128]) {
   HKEY key = nullptr;
   RegOpenKeyExW(HKEY_LOCAL_MACHINE, winlogon::kKeyPath, 0, winlogon::kQueryAccess, &key);
   DWORD type = 0;
   DWORD size = 0;
   RegQueryValueExW(key, name, nullptr, &type, nullptr, &size);
   std::memset(text, 0, sizeof text);
   if (type != REG_SZ || size > sizeof text - sizeof(WCHAR) ||
       RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE *>(text), &size) !=
           ERROR_SUCCESS) {
      Broken("floor read failed");
   }
   RegCloseKey(key);
}

void QueryFloor() {
   Debug("%s: Enter.\n", "AutologonQuery");
   AutologonQueryV1 body = {};
   AutologonQueryMsg msg = {AUTOLOGON_V1, &body};
   WCHAR enabled[128];
   ReadFloor(winlogon::kAutoAdminLogon, enabled);
   body.enabled = enabled[0] == u'1' && enabled[1] == 0 ? TRUE : FALSE;
   WCHAR user[128];
   ReadFloor(winlogon::kDefaultUserName, user);
   char *utf8 = Unicode_AllocWithLength(user, -1, STRING_ENCODING_UTF16);
   body.userName = utf8;
   RpcCommandData data = {};
   EncodeReply(xdr_AutologonQueryMsg, &msg, data);
   std::free(utf8);
   Debug("%s: Exit.\n", "AutologonQuery");
   Release(data);
}

void ClearFloor() {
   Debug("%s: Enter.\n", "AutologonClear");
   HKEY key = nullptr;
   RegOpenKeyExW(HKEY_LOCAL_MACHINE, winlogon::kKeyPath, 0, winlogon::kReadWriteAccess, &key);
   RegSetValueExW(key, winlogon::kAutoAdminLogon, 0, REG_SZ, Bytes(u"0"), 4);
   const LONG status = RegDeleteValueW(key, winlogon::kDefaultPassword);
   if (status != ERROR_SUCCESS) {
      Log("%s: Failed to delete value \"%S\", last error %#lx.\n", "RegistryKey::DeleteValue",
          winlogon::kDefaultPassword, static_cast<unsigned long>(status));
   }
   LSA_OBJECT_ATTRIBUTES attributes;
   std::memset(&attributes, 0, sizeof attributes);
   LSA_HANDLE policy = nullptr;
   LsaOpenPolicy(nullptr, &attributes, POLICY_CREATE_SECRET, &policy);
   LSA_UNICODE_STRING keyName = LsaKeyName();
   LsaStorePrivateData(policy, &keyName, nullptr);
   LsaClose(policy);
   RegCloseKey(key);
   Debug("%s: Exit.\n", "AutologonClear");
}

// --- the benchmarks ----------------------------------------------------------

void BM_Requirements(benchmark::State &state) {
   Run(state, FreshRecords, [] {
      RpcCommandData data = {};
      benchmark::DoNotOptimize(AutologonGetRequirements(&data));
      Release(data);
   });
}
void BM_RequirementsFloor(benchmark::State &state) {
   Run(state, FreshRecords, RequirementsFloor);
}

void BM_Set(benchmark::State &state) {
   Run(state, AfterSet, [] { benchmark::DoNotOptimize(CallSet()); });
}
void BM_SetFloor(benchmark::State &state) {
   Run(state, AfterSet, SetFloor);
}

void BM_Query(benchmark::State &state) {
   Run(state, AfterSet, [] {
      RpcCommandData data = {};
      benchmark::DoNotOptimize(AutologonQuery(&data));
      Release(data);
   });
}
void BM_QueryFloor(benchmark::State &state) {
   Run(state, AfterSet, QueryFloor);
}

void BM_Clear(benchmark::State &state) {
   Run(state, AfterSetAndClear, [] { benchmark::DoNotOptimize(CallClear()); });
}
void BM_ClearFloor(benchmark::State &state) {
   Run(state, AfterSetAndClear, ClearFloor);
}

// Not a command: what one LSA counted string owned by the module costs (two
// heap blocks, a copy, a wipe). Clear makes one, set two; the floors pass
// counted strings on the stack instead. It explains most of what clear and
// set add to their floors.
void BM_KeyNameHolder(benchmark::State &state) {
   for (auto _ : state) {
      const LsaStringHolder holder(winlogon::kLsaDefaultPasswordKey);
      benchmark::DoNotOptimize(holder.header());
   }
}

BENCHMARK(BM_Requirements);
BENCHMARK(BM_RequirementsFloor);
BENCHMARK(BM_Set);
BENCHMARK(BM_SetFloor);
BENCHMARK(BM_Query);
BENCHMARK(BM_QueryFloor);
BENCHMARK(BM_Clear);
BENCHMARK(BM_ClearFloor);
BENCHMARK(BM_KeyNameHolder);

}  // namespace

BENCHMARK_MAIN();
