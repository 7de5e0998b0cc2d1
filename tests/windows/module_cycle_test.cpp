// autoLogon.dll loaded and unloaded again and again, as a service that
// reloads its plug-ins does: after each unload the service's heap in use, its
// handles of every type and its free TLS slots are what they were after the
// first cycle. The first cycle warms up what Windows and the host keep once
// made (the predefined registry keys, the host's record buffers). Rows: plain
// cycles; a set that runs out of memory in every cycle; on x86, the same
// with a shared libgcc DLL already in the process, as any MinGW-built DLL of
// the service brings it.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "host_registration.h"
#include "module_beside_program.h"
#include "ostrel.h"
#include "ostrel_test_hooks.h"
#include "table_row.h"
#include "wire/wire_messages.h"

namespace {

using table_row::operator<<;

constexpr unsigned kCycles = 50;

bool RunningUnderWine() {
   const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
   return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// ---- what the service has ----

// NtQuerySystemInformation's SystemHandleInformation (16): every handle of
// the machine, with its process and its object type's index.
struct SystemHandleEntry {
   ULONG ownerPid;
   BYTE objectType;
   BYTE flags;
   USHORT value;
   PVOID object;
   ACCESS_MASK access;
};
struct SystemHandleInformation {
   ULONG count;
   SystemHandleEntry handles[1];
};
using QuerySystemInformation = LONG(WINAPI *)(ULONG, PVOID, ULONG, PULONG);
constexpr ULONG kSystemHandleInformation = 16;

// Counted without touching the heap being counted: fixed arrays, and the
// handle list in pages of its own.
struct ProcessState {
   SIZE_T heapBytes = 0;
   SIZE_T heapBlocks = 0;
   unsigned handlesByType[256] = {};
   unsigned freeTlsSlots = 0;
};

// Bytes and blocks in use in every heap of the process (the process heap,
// the C runtime's, any other).
void CountHeaps(ProcessState *state) {
   HANDLE heaps[256];
   const DWORD count = GetProcessHeaps(256, heaps);
   for (DWORD i = 0; i < count && i < 256; ++i) {
      if (!HeapLock(heaps[i])) {
         continue;
      }
      PROCESS_HEAP_ENTRY entry;
      entry.lpData = nullptr;
      while (HeapWalk(heaps[i], &entry)) {
         if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0) {
            state->heapBytes += entry.cbData;
            ++state->heapBlocks;
         }
      }
      HeapUnlock(heaps[i]);
   }
}

class HandleCounter {
 public:
   HandleCounter() {
      query_ = As<QuerySystemInformation>(
          GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation"));
      buffer_ = VirtualAlloc(nullptr, kBytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
   }
   ~HandleCounter() {
      if (buffer_ != nullptr) {
         VirtualFree(buffer_, 0, MEM_RELEASE);
      }
   }
   HandleCounter(const HandleCounter &) = delete;
   HandleCounter &operator=(const HandleCounter &) = delete;

   bool Count(ProcessState *state) {
      ULONG needed = 0;
      if (query_ == nullptr || buffer_ == nullptr ||
          query_(kSystemHandleInformation, buffer_, kBytes, &needed) != 0) {
         return false;
      }
      const auto *info = static_cast<const SystemHandleInformation *>(buffer_);
      const ULONG self = GetCurrentProcessId();
      for (ULONG i = 0; i < info->count; ++i) {
         if (info->handles[i].ownerPid == self) {
            ++state->handlesByType[info->handles[i].objectType];
         }
      }
      return true;
   }

 private:
   static constexpr ULONG kBytes = 16u << 20;
   QuerySystemInformation query_ = nullptr;
   void *buffer_ = nullptr;
};

// Free TLS slots, counted by taking every one there is, then giving them
// back: one probe would only tell whether a single slot is left.
unsigned CountFreeTlsSlots() {
   static DWORD taken[TLS_MINIMUM_AVAILABLE + 1088];
   unsigned count = 0;
   while (count < sizeof taken / sizeof taken[0]) {
      const DWORD slot = TlsAlloc();
      if (slot == TLS_OUT_OF_INDEXES) {
         break;
      }
      taken[count++] = slot;
   }
   for (unsigned i = 0; i < count; ++i) {
      TlsFree(taken[i]);
   }
   return count;
}

// ---- making the module's allocations fail ----

// The module's import of `function` from `dll`: the slot of its import
// address table that the loader filled in.
void **ImportSlot(HMODULE module, const char *dll, const char *function) {
   auto *base = reinterpret_cast<BYTE *>(module);
   const auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
   const auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
   const IMAGE_DATA_DIRECTORY &imports =
       nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
   for (auto *descriptor =
            reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR *>(base + imports.VirtualAddress);
        imports.Size != 0 && descriptor->Name != 0; ++descriptor) {
      if (lstrcmpiA(reinterpret_cast<const char *>(base + descriptor->Name), dll) != 0) {
         continue;
      }
      const auto *names =
          reinterpret_cast<const IMAGE_THUNK_DATA *>(base + descriptor->OriginalFirstThunk);
      auto *slots = reinterpret_cast<IMAGE_THUNK_DATA *>(base + descriptor->FirstThunk);
      for (; names->u1.AddressOfData != 0; ++names, ++slots) {
         if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) {
            continue;
         }
         const auto *byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME *>(
             base + static_cast<DWORD>(names->u1.AddressOfData));
         if (std::strcmp(reinterpret_cast<const char *>(byName->Name), function) == 0) {
            return reinterpret_cast<void **>(&slots->u1.Function);
         }
      }
   }
   return nullptr;
}

// The malloc the module finds in its import table while one is armed: the
// first call fails, later ones go to the C runtime.
using MallocFunction = void *(__cdecl *)(size_t);
MallocFunction gRealMalloc = nullptr;
bool gFailNext = false;

void *__cdecl FirstMallocFails(size_t bytes) {
   if (gFailNext) {
      gFailNext = false;
      return nullptr;
   }
   return gRealMalloc(bytes);
}

// While it lives, the module's next malloc (and no one else's) gives null,
// as on a machine out of memory. Only the first: what a module that throws
// would allocate for its exception afterwards must be had, or all the test
// would see is the runtime's abort for that.
class ModuleOutOfMemory {
 public:
   explicit ModuleOutOfMemory(HMODULE module) : slot_(ImportSlot(module, "msvcrt.dll", "malloc")) {
      if (slot_ != nullptr) {
         saved_ = *slot_;
         gRealMalloc = reinterpret_cast<MallocFunction>(saved_);
         gFailNext = true;
         Write(reinterpret_cast<void *>(&FirstMallocFails));
      }
   }
   ~ModuleOutOfMemory() {
      if (slot_ != nullptr) {
         Write(saved_);
      }
      gFailNext = false;
   }
   ModuleOutOfMemory(const ModuleOutOfMemory &) = delete;
   ModuleOutOfMemory &operator=(const ModuleOutOfMemory &) = delete;

   bool armed() const { return slot_ != nullptr; }
   // The armed malloc was called and failed.
   bool fired() const { return slot_ != nullptr && !gFailNext; }

 private:
   void Write(void *value) {
      DWORD old = 0;
      VirtualProtect(slot_, sizeof *slot_, PAGE_READWRITE, &old);
      *slot_ = value;
      VirtualProtect(slot_, sizeof *slot_, old, &old);
   }

   void **slot_;
   void *saved_ = nullptr;
};

// ---- the Winlogon values a set writes, put back afterwards ----

const wchar_t kWinlogon[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon";
const wchar_t *const kSetValues[] = {L"AutoAdminLogon", L"DefaultDomainName", L"DefaultUserName",
                                     L"AutoLogonCount", L"DefaultPassword"};

struct SavedValue {
   bool present = false;
   DWORD type = REG_NONE;
   std::vector<BYTE> data;
};

class SavedWinlogonValues {
 public:
   SavedWinlogonValues() {
      HKEY key = nullptr;
      if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kWinlogon, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY,
                        &key) != ERROR_SUCCESS) {
         return;
      }
      for (std::size_t i = 0; i < std::size(kSetValues); ++i) {
         DWORD size = 0;
         SavedValue &value = values_[i];
         if (RegQueryValueExW(key, kSetValues[i], nullptr, &value.type, nullptr, &size) ==
             ERROR_SUCCESS) {
            value.data.resize(size);
            value.present = RegQueryValueExW(key, kSetValues[i], nullptr, &value.type,
                                             value.data.data(), &size) == ERROR_SUCCESS;
            value.data.resize(size);
         }
      }
      RegCloseKey(key);
   }
   ~SavedWinlogonValues() {
      HKEY key = nullptr;
      if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kWinlogon, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, &key) !=
          ERROR_SUCCESS) {
         return;
      }
      for (std::size_t i = 0; i < std::size(kSetValues); ++i) {
         const SavedValue &value = values_[i];
         if (value.present) {
            RegSetValueExW(key, kSetValues[i], 0, value.type, value.data.data(),
                           static_cast<DWORD>(value.data.size()));
         } else {
            RegDeleteValueW(key, kSetValues[i]);
         }
      }
      RegCloseKey(key);
   }
   SavedWinlogonValues(const SavedWinlogonValues &) = delete;
   SavedWinlogonValues &operator=(const SavedWinlogonValues &) = delete;

 private:
   SavedValue values_[std::size(kSetValues)];
};

// ---- one cycle ----

struct CycleCase {
   const char *label;
   bool setOutOfMemory;  // a set whose first allocation of the module fails
   bool sharedLibgcc;    // libgcc_s_dw2-1.dll loaded before the module
};

// What one cycle saw; kept in fixed storage, so that checking it allocates
// nothing between the measurements.
struct CycleResult {
   bool loaded = false;
   bool registered = false;
   bool armed = true;  // with a set: its first malloc was made and failed
   Bool setResult = TRUE;
   char setReply[32] = {};
   bool unloaded = false;
};

void RunCycle(const CycleCase &c, const wire::Bytes &setArgument, CycleResult *result) {
   const HMODULE module = LoadLibraryW(ModuleBesideProgram().c_str());
   result->loaded = module != nullptr;
   if (module == nullptr) {
      return;
   }
   const auto onLoad = As<host_registration::OnLoadFunction>(GetProcAddress(module, "TalvoOnLoad"));
   host_registration::PluginRegistration *registration =
       onLoad != nullptr ? onLoad(nullptr) : nullptr;
   result->registered = registration != nullptr;
   if (registration != nullptr && c.setOutOfMemory) {
      const auto set = host_registration::FindHandler(registration, "ghi.guest.autologon.set");
      OstrelTest_Reset();
      RpcCommandData data = {};
      data.argument = reinterpret_cast<const char *>(setArgument.data());
      data.argumentLength = static_cast<uint32_t>(setArgument.size());
      {
         const ModuleOutOfMemory outOfMemory(module);
         result->setResult = set != nullptr ? set(&data) : TRUE;
         result->armed = outOfMemory.fired();
      }
      if (data.reply != nullptr) {
         const std::size_t length =
             data.replyLength < sizeof result->setReply ? data.replyLength : 0;
         std::memcpy(result->setReply, data.reply, length);
         result->setReply[length] = '\0';
      }
      if (data.freeReply) {
         std::free(data.reply);
      }
      OstrelTest_Reset();
   }
   if (registration != nullptr) {
      host_registration::FreeArrays(registration);
   }
   result->unloaded = FreeLibrary(module) != FALSE;
}

std::wstring BesideProgram(const wchar_t *file) {
   const std::wstring module = ModuleBesideProgram();
   return module.substr(0, module.find_last_of(L"\\/") + 1) + file;
}

class ModuleCycleTest : public ::testing::TestWithParam<CycleCase> {};

TEST_P(ModuleCycleTest, UnloadingLeavesHeapHandlesAndTlsSlotsAsTheyWere) {
   if (!RunningUnderWine()) {
      GTEST_SKIP() << "changes the machine's Winlogon key: runs under Wine only";
   }
   const CycleCase &c = GetParam();
   const SavedWinlogonValues saved;
   HMODULE libgcc = nullptr;
   if (c.sharedLibgcc) {
      libgcc = LoadLibraryW(BesideProgram(L"shared-libgcc\\libgcc_s_dw2-1.dll").c_str());
      ASSERT_NE(libgcc, nullptr) << "no shared-libgcc\\libgcc_s_dw2-1.dll beside the test";
   }
   wire::SetRequest request{"DOMAIN\\cycle.user", "Cycle-pass-7"};
   request.leadingByte = 'Z';
   const wire::Bytes setArgument = wire::AsBytes(wire::SetArgument(request));
   HandleCounter handles;

   const auto cycle = [&](unsigned n, ProcessState *after) {
      CycleResult result;
      RunCycle(c, setArgument, &result);
      // Checked only on failure, so that a passing check allocates nothing.
      if (!result.loaded || !result.registered || !result.unloaded || !result.armed ||
          (c.setOutOfMemory &&
           (result.setResult != FALSE || std::strcmp(result.setReply, "Out of memory.") != 0))) {
         ADD_FAILURE() << "cycle " << n << ": loaded " << result.loaded << ", registered "
                       << result.registered << ", first malloc failed " << result.armed
                       << ", set answered " << result.setResult << " \"" << result.setReply
                       << "\", unloaded " << result.unloaded;
         return false;
      }
      CountHeaps(after);
      const bool counted = handles.Count(after);
      after->freeTlsSlots = CountFreeTlsSlots();
      if (!counted) {
         ADD_FAILURE() << "NtQuerySystemInformation gave no handle list";
         return false;
      }
      return true;
   };

   // Taking the expansion slots gives this thread its array of them, once:
   // before anything is counted.
   (void)CountFreeTlsSlots();
   ProcessState first;
   ASSERT_TRUE(cycle(1, &first));
   ProcessState last;
   bool ok = true;
   for (unsigned n = 2; n <= kCycles + 1 && ok; ++n) {
      last = ProcessState{};
      ok = cycle(n, &last);
   }
   ASSERT_TRUE(ok);

   EXPECT_EQ(last.heapBytes, first.heapBytes) << "bytes in use on the heaps";
   EXPECT_EQ(last.heapBlocks, first.heapBlocks) << "blocks in use on the heaps";
   for (unsigned type = 0; type < 256; ++type) {
      EXPECT_EQ(last.handlesByType[type], first.handlesByType[type])
          << "handles of object type " << type;
   }
   unsigned handleTotal = 0;
   for (unsigned count : first.handlesByType) {
      handleTotal += count;
   }
   EXPECT_GT(handleTotal, 0u) << "the handle list held none of this process's";
   EXPECT_EQ(last.freeTlsSlots, first.freeTlsSlots) << "free TLS slots";
   EXPECT_GT(first.freeTlsSlots, 64u) << "the count reached past the first 64 slots";

   if (libgcc != nullptr) {
      FreeLibrary(libgcc);
   }
}

const CycleCase kCycleCases[] = {
    {"Plain", false, false},
    {"SetOutOfMemory", true, false},
#ifndef _WIN64
    {"SetOutOfMemoryWithSharedLibgcc", true, true},
#endif
};

INSTANTIATE_TEST_SUITE_P(Cases, ModuleCycleTest, ::testing::ValuesIn(kCycleCases),
                         table_row::Name());

}  // namespace
