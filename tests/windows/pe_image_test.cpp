// What the built autoLogon.dll asks of the machine it is dropped on, read
// from its PE image: the DLLs and functions it imports, what it exports, and
// the security flags of its optional header. Anything beyond the lists fails.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

std::string Lower(std::string text) {
   std::transform(text.begin(), text.end(), text.begin(),
                  [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
   return text;
}

std::string BesideTestProgram(const char *file) {
   char path[MAX_PATH];
   const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
   std::string exe(path, length);
   return exe.substr(0, exe.find_last_of("\\/") + 1) + file;
}

// A PE file read from disk: headers, sections, and the import and export
// directories resolved through the section table.
class PeImage {
 public:
   explicit PeImage(const std::string &path) {
      std::ifstream in(path, std::ios::binary);
      bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      const auto *dos = At<IMAGE_DOS_HEADER>(0);
      if (dos == nullptr || dos->e_magic != IMAGE_DOS_SIGNATURE) {
         return;
      }
      nt_ = At<IMAGE_NT_HEADERS>(static_cast<size_t>(dos->e_lfanew));
      if (nt_ == nullptr || nt_->Signature != IMAGE_NT_SIGNATURE ||
          nt_->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR_MAGIC) {
         nt_ = nullptr;
         return;
      }
      const auto *first = IMAGE_FIRST_SECTION(nt_);
      const size_t offset =
          static_cast<size_t>(reinterpret_cast<const char *>(first) - bytes_.data());
      for (WORD i = 0; i < nt_->FileHeader.NumberOfSections; ++i) {
         const auto *section = At<IMAGE_SECTION_HEADER>(offset + i * sizeof(IMAGE_SECTION_HEADER));
         if (section != nullptr) {
            sections_.push_back(*section);
         }
      }
   }

   // A PE32 image for an x86 test program, PE32+ for an x64 one: the same
   // machine as the program reading it.
   bool valid() const { return nt_ != nullptr; }
   WORD characteristics() const { return nt_->FileHeader.Characteristics; }
   WORD dllCharacteristics() const { return nt_->OptionalHeader.DllCharacteristics; }
   const IMAGE_DATA_DIRECTORY &directory(int index) const {
      return nt_->OptionalHeader.DataDirectory[index];
   }

   // Imported functions by DLL name (lower case); ordinals as "#n".
   std::map<std::string, std::set<std::string>> Imports() const {
      std::map<std::string, std::set<std::string>> imports;
      const IMAGE_DATA_DIRECTORY &dir = directory(IMAGE_DIRECTORY_ENTRY_IMPORT);
      for (DWORD rva = dir.VirtualAddress; dir.Size != 0; rva += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
         const auto *descriptor = AtRva<IMAGE_IMPORT_DESCRIPTOR>(rva);
         if (descriptor == nullptr || descriptor->Name == 0) {
            break;
         }
         std::set<std::string> &functions = imports[Lower(String(descriptor->Name))];
         const DWORD thunks = descriptor->OriginalFirstThunk != 0 ? descriptor->OriginalFirstThunk
                                                                  : descriptor->FirstThunk;
         for (DWORD t = thunks;; t += sizeof(IMAGE_THUNK_DATA)) {
            const auto *thunk = AtRva<IMAGE_THUNK_DATA>(t);
            if (thunk == nullptr || thunk->u1.AddressOfData == 0) {
               break;
            }
            if (IMAGE_SNAP_BY_ORDINAL(thunk->u1.Ordinal)) {
               functions.insert("#" + std::to_string(IMAGE_ORDINAL(thunk->u1.Ordinal)));
            } else {
               const auto rvaOfName = static_cast<DWORD>(thunk->u1.AddressOfData);
               functions.insert(String(rvaOfName + offsetof(IMAGE_IMPORT_BY_NAME, Name)));
            }
         }
      }
      return imports;
   }

   DWORD ExportedFunctionCount() const {
      const auto *exports = ExportDirectory();
      return exports == nullptr ? 0 : exports->NumberOfFunctions;
   }

   std::set<std::string> ExportNames() const {
      std::set<std::string> names;
      const auto *exports = ExportDirectory();
      for (DWORD i = 0; exports != nullptr && i < exports->NumberOfNames; ++i) {
         const auto *name = AtRva<DWORD>(exports->AddressOfNames + i * sizeof(DWORD));
         if (name != nullptr) {
            names.insert(String(*name));
         }
      }
      return names;
   }

 private:
   template <typename T>
   const T *At(size_t offset) const {
      if (offset > bytes_.size() || bytes_.size() - offset < sizeof(T)) {
         return nullptr;
      }
      return reinterpret_cast<const T *>(bytes_.data() + offset);
   }

   size_t Offset(DWORD rva) const {
      for (const IMAGE_SECTION_HEADER &section : sections_) {
         if (rva >= section.VirtualAddress &&
             rva - section.VirtualAddress < section.SizeOfRawData) {
            return section.PointerToRawData + (rva - section.VirtualAddress);
         }
      }
      return bytes_.size();
   }

   template <typename T>
   const T *AtRva(DWORD rva) const {
      return At<T>(Offset(rva));
   }

   std::string String(DWORD rva) const {
      const size_t start = Offset(rva);
      if (start >= bytes_.size()) {
         return {};
      }
      const char *begin = bytes_.data() + start;
      return std::string(begin, strnlen(begin, bytes_.size() - start));
   }

   const IMAGE_EXPORT_DIRECTORY *ExportDirectory() const {
      const IMAGE_DATA_DIRECTORY &dir = directory(IMAGE_DIRECTORY_ENTRY_EXPORT);
      return dir.Size == 0 ? nullptr : AtRva<IMAGE_EXPORT_DIRECTORY>(dir.VirtualAddress);
   }

   std::vector<char> bytes_;
   const IMAGE_NT_HEADERS *nt_ = nullptr;
   std::vector<IMAGE_SECTION_HEADER> sections_;
};

// The C runtime DLL an image imports: the one of the family msvcrt*/ucrt.
std::set<std::string> RuntimeDlls(const std::map<std::string, std::set<std::string>> &imports) {
   std::set<std::string> runtimes;
   for (const auto &entry : imports) {
      if (entry.first.rfind("msvcr", 0) == 0 || entry.first.rfind("ucrtbase", 0) == 0 ||
          entry.first.rfind("api-ms-win-crt-", 0) == 0 || entry.first.rfind("vcruntime", 0) == 0) {
         runtimes.insert(entry.first);
      }
   }
   return runtimes;
}

// What `actual` holds beyond `allowed`.
std::set<std::string> Beyond(const std::set<std::string> &actual,
                             const std::set<std::string> &allowed) {
   std::set<std::string> extra;
   std::set_difference(actual.begin(), actual.end(), allowed.begin(), allowed.end(),
                       std::inserter(extra, extra.end()));
   return extra;
}

class ModuleImage : public ::testing::Test {
 protected:
   static void SetUpTestSuite() {
      module_ = new PeImage(BesideTestProgram("autoLogon.dll"));
      host_ = new PeImage(BesideTestProgram("ostrel.dll"));
   }
   static void TearDownTestSuite() {
      delete module_;
      delete host_;
   }
   void SetUp() override {
      ASSERT_TRUE(module_->valid()) << "autoLogon.dll is not a PE image of this machine type";
   }

   static PeImage *module_;
   static PeImage *host_;
};

PeImage *ModuleImage::module_ = nullptr;
PeImage *ModuleImage::host_ = nullptr;

TEST_F(ModuleImage, ExportsTalvoOnLoadByNameAndNothingElse) {
   EXPECT_EQ(module_->ExportNames(), std::set<std::string>{"TalvoOnLoad"});
   EXPECT_EQ(module_->ExportedFunctionCount(), 1u) << "an export by ordinal only";
}

// The host's library and GLib for the host services, ADVAPI32 for the
// registry and LSA, KERNEL32 and the C runtime. Nothing of GCC's runtime:
// libgcc, libstdc++ and winpthread are inside the DLL.
TEST_F(ModuleImage, ImportsOnlyFromTheHostGlibAdvapiKernelAndTheHostsCRuntime) {
   const auto imports = module_->Imports();
   const std::set<std::string> runtimes = RuntimeDlls(imports);
   ASSERT_EQ(runtimes.size(), 1u) << "one C runtime DLL";

   std::set<std::string> allowed = {"ostrel.dll", Lower(AUTOLOGON_GLIB_DLL_NAME), "advapi32.dll",
                                    "kernel32.dll"};
   allowed.insert(*runtimes.begin());
   std::set<std::string> dlls;
   for (const auto &entry : imports) {
      dlls.insert(entry.first);
   }
   EXPECT_EQ(Beyond(dlls, allowed), std::set<std::string>{});
   EXPECT_EQ(dlls.count("ostrel.dll"), 1u);

   // free() in the module must free what ostrel.dll allocated.
   ASSERT_TRUE(host_->valid());
   EXPECT_EQ(RuntimeDlls(host_->Imports()), runtimes)
       << "the module and ostrel.dll share a C runtime";

   const IMAGE_DATA_DIRECTORY &delayed = module_->directory(IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT);
   EXPECT_EQ(delayed.Size, 0u) << "no delay-loaded imports";
}

TEST_F(ModuleImage, ImportsOnlyTheFunctionsItCalls) {
   const std::set<std::string> hostServices = {"RpcChannel_SetRetVals",
                                               "DynXdr_Create",
                                               "DynXdr_Get",
                                               "DynXdr_Destroy",
                                               "Unicode_AllocWithLength",
                                               "Unicode_GetAllocBytes",
                                               "Debug",
                                               "Log",
                                               "Ostrel_WrapArray",
                                               "xdrmem_create",
                                               "xdr_enum",
                                               "xdr_bool",
                                               "xdr_string",
                                               "xdr_pointer",
                                               "xdr_free"};
   const std::set<std::string> windowsStores = {
       "RegOpenKeyExW", "RegQueryValueExW",    "RegSetValueExW", "RegDeleteValueW", "RegCloseKey",
       "LsaOpenPolicy", "LsaStorePrivateData", "LsaClose",       "LsaFreeMemory"};

   auto imports = module_->Imports();
   EXPECT_EQ(Beyond(imports["ostrel.dll"], hostServices), std::set<std::string>{});
   EXPECT_EQ(Beyond(imports[Lower(AUTOLOGON_GLIB_DLL_NAME)], {"g_array_free"}),
             std::set<std::string>{});
   EXPECT_EQ(Beyond(imports["advapi32.dll"], windowsStores), std::set<std::string>{});
}

TEST_F(ModuleImage, IsADllWithAslrAndDep) {
   EXPECT_NE(module_->characteristics() & IMAGE_FILE_DLL, 0);
   EXPECT_NE(module_->dllCharacteristics() & IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE, 0);
   EXPECT_NE(module_->dllCharacteristics() & IMAGE_DLLCHARACTERISTICS_NX_COMPAT, 0);
#ifdef _WIN64
   EXPECT_NE(module_->dllCharacteristics() & IMAGE_DLLCHARACTERISTICS_HIGH_ENTROPY_VA, 0);
#endif
   // ASLR needs relocations to move the image.
   EXPECT_NE(module_->directory(IMAGE_DIRECTORY_ENTRY_BASERELOC).Size, 0u);
}

}  // namespace
