// What the built autoLogon.dll asks of the machine it is dropped on, read
// from its PE image: the DLLs and functions it imports, what it exports, the
// security flags of its optional header, that it has no TLS directory and no
// debug information inside, that its CodeView record names the PDB beside
// it, that its constants and handler pointers are read-only once loaded,
// and its version resource. Anything beyond the lists fails. Of both it and
// autologon-host.exe, what PE scanners and symbol stores read: the time
// stamp and the image version; of the exe, its application manifest and
// its stack protector.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "host_registration.h"
#include "module_beside_program.h"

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
   const IMAGE_FILE_HEADER &fileHeader() const { return nt_->FileHeader; }
   const IMAGE_OPTIONAL_HEADER &optionalHeader() const { return nt_->OptionalHeader; }

   // Whether the file holds these bytes anywhere.
   bool Holds(const std::string &text) const {
      return std::search(bytes_.begin(), bytes_.end(), text.begin(), text.end()) != bytes_.end();
   }

   // The time stamps of the debug directory's entries.
   std::vector<DWORD> DebugStamps() const {
      std::vector<DWORD> stamps;
      const IMAGE_DATA_DIRECTORY &dir = directory(IMAGE_DIRECTORY_ENTRY_DEBUG);
      for (DWORD at = 0; at + sizeof(IMAGE_DEBUG_DIRECTORY) <= dir.Size;
           at += sizeof(IMAGE_DEBUG_DIRECTORY)) {
         const auto *entry = AtRva<IMAGE_DEBUG_DIRECTORY>(dir.VirtualAddress + at);
         if (entry != nullptr) {
            stamps.push_back(entry->TimeDateStamp);
         }
      }
      return stamps;
   }
   const std::vector<IMAGE_SECTION_HEADER> &sections() const { return sections_; }

   // The section that holds the image offset `rva`; null when none does.
   const IMAGE_SECTION_HEADER *SectionAt(size_t rva) const {
      for (const IMAGE_SECTION_HEADER &section : sections_) {
         const size_t size = std::max(section.Misc.VirtualSize, section.SizeOfRawData);
         if (rva >= section.VirtualAddress && rva - section.VirtualAddress < size) {
            return &section;
         }
      }
      return nullptr;
   }

   // A section's name; "/n" stands for the name at offset n of the string
   // table behind the COFF symbols (names longer than eight characters:
   // the debug sections, and .eh_frame on x86).
   std::string SectionName(const IMAGE_SECTION_HEADER &section) const {
      const auto *raw = reinterpret_cast<const char *>(section.Name);
      std::string name(raw, strnlen(raw, IMAGE_SIZEOF_SHORT_NAME));
      if (name.size() < 2 || name[0] != '/') {
         return name;
      }
      const size_t strings = size_t{nt_->FileHeader.PointerToSymbolTable} +
                             size_t{nt_->FileHeader.NumberOfSymbols} * IMAGE_SIZEOF_SYMBOL;
      const size_t at = strings + std::strtoul(name.c_str() + 1, nullptr, 10);
      if (nt_->FileHeader.PointerToSymbolTable == 0 || at >= bytes_.size()) {
         return name;
      }
      return std::string(bytes_.data() + at, strnlen(bytes_.data() + at, bytes_.size() - at));
   }

   // The CodeView (RSDS) record of the debug directory: the PDB's GUID, age
   // and file name, as a debugger reads them to find the PDB. Empty name:
   // no such record.
   struct CodeView {
      GUID guid{};
      DWORD age = 0;
      std::string pdb;
   };
   CodeView CodeViewRecord() const {
      CodeView record;
      const IMAGE_DATA_DIRECTORY &dir = directory(IMAGE_DIRECTORY_ENTRY_DEBUG);
      for (DWORD at = 0; at + sizeof(IMAGE_DEBUG_DIRECTORY) <= dir.Size;
           at += sizeof(IMAGE_DEBUG_DIRECTORY)) {
         const auto *entry = AtRva<IMAGE_DEBUG_DIRECTORY>(dir.VirtualAddress + at);
         if (entry == nullptr || entry->Type != IMAGE_DEBUG_TYPE_CODEVIEW) {
            continue;
         }
         const size_t start = entry->PointerToRawData;
         const size_t header = 4 + sizeof(GUID) + sizeof(DWORD);
         if (entry->SizeOfData <= header || start > bytes_.size() ||
             bytes_.size() - start < entry->SizeOfData ||
             std::memcmp(bytes_.data() + start, "RSDS", 4) != 0) {
            continue;
         }
         std::memcpy(&record.guid, bytes_.data() + start + 4, sizeof(GUID));
         std::memcpy(&record.age, bytes_.data() + start + 4 + sizeof(GUID), sizeof(DWORD));
         const char *name = bytes_.data() + start + header;
         record.pdb.assign(name, strnlen(name, entry->SizeOfData - header));
      }
      return record;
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
         const auto *name = AtRva<DWORD>(exports->AddressOfNames + i * DWORD{sizeof(DWORD)});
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

// The GUID and age in the information stream (stream 1) of a PDB file, the
// multi-stream format that Windows debuggers read: a superblock, a stream
// directory in blocks whose numbers a block map lists, each stream in
// blocks. False when the file is not such a PDB.
bool ReadPdbIdentity(const std::string &path, GUID *guid, DWORD *age) {
   std::ifstream in(path, std::ios::binary);
   const std::vector<char> file{std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>()};
   static const char kMagic[] =
       "Microsoft C/C++ MSF 7.00\r\n\x1a"
       "DS\0\0";
   const auto word = [&file](size_t offset, uint32_t *value) {
      if (offset > file.size() || file.size() - offset < sizeof(uint32_t)) {
         return false;
      }
      std::memcpy(value, file.data() + offset, sizeof(uint32_t));
      return true;
   };
   uint32_t blockSize = 0;
   uint32_t directoryBytes = 0;
   uint32_t blockMap = 0;
   if (file.size() < sizeof(kMagic) || std::memcmp(file.data(), kMagic, sizeof(kMagic)) != 0 ||
       !word(32, &blockSize) || !word(44, &directoryBytes) || !word(52, &blockMap) ||
       blockSize == 0) {
      return false;
   }
   // The directory: stream count, stream sizes, then each stream's blocks.
   std::vector<char> directory;
   for (uint32_t i = 0; directory.size() < directoryBytes; ++i) {
      uint32_t block = 0;
      if (!word(size_t{blockMap} * blockSize + i * 4, &block) ||
          size_t{block} * blockSize + blockSize > file.size()) {
         return false;
      }
      const char *data = file.data() + size_t{block} * blockSize;
      directory.insert(directory.end(), data, data + blockSize);
   }
   const auto entry = [&directory](size_t index) {
      uint32_t value = 0;
      std::memcpy(&value, directory.data() + index * 4, sizeof(value));
      return value;
   };
   if (directoryBytes < 12 || entry(0) < 2) {
      return false;
   }
   const uint32_t streams = entry(0);
   const auto blocks = [blockSize](uint32_t size) { return (size + blockSize - 1) / blockSize; };
   // Stream 1 starts after the sizes and stream 0's block numbers.
   const uint32_t size0 = entry(1) == 0xFFFFFFFFu ? 0 : entry(1);
   const size_t firstBlockOfStream1 = 1 + streams + blocks(size0);
   if ((firstBlockOfStream1 + 1) * 4 > directoryBytes) {
      return false;
   }
   const size_t stream1 = size_t{entry(firstBlockOfStream1)} * blockSize;
   // Version, signature, age, GUID.
   if (stream1 > file.size() || file.size() - stream1 < 12 + sizeof(GUID)) {
      return false;
   }
   std::memcpy(age, file.data() + stream1 + 8, sizeof(DWORD));
   std::memcpy(guid, file.data() + stream1 + 12, sizeof(GUID));
   return true;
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
// what the DLL takes from libgcc is inside it.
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

// Functions the DLL may import, each with what calls it.
struct AllowedImport {
   const char *name;
   const char *reason;
};

std::set<std::string> Names(const std::vector<AllowedImport> &allowed) {
   std::set<std::string> names;
   for (const AllowedImport &import : allowed) {
      names.insert(import.name);
   }
   return names;
}

// Nothing from KERNEL32. The module's own code calls none of it; it is built
// without C++ exceptions, so no unwinder, emergency exception pool or
// per-thread exception data (TLS slots, semaphores, critical sections) is
// linked in; and it is linked without the C runtime's DLL start-up, which
// would bring its start-up lock (Sleep), its pseudo-relocation pass
// (VirtualProtect, VirtualQuery) and its per-thread destructor list.
const std::vector<AllowedImport> kKernelImports = {};

// The C runtime DLL the host shares with the module.
const std::vector<AllowedImport> kRuntimeImports = {
    {"malloc", "the module's non-throwing operator new (plugin/module_allocator.cpp)"},
    {"free",
     "the module's operator delete, and the strings ostrel.dll converts for the module, which "
     "the module releases"},
    {"memcpy", "copies of text into the module's own buffers (WideString, LsaStringHolder)"},
    {"memset", "zeroed XDR records and the zero-filled registry read buffer"},
    {"strlen", "the set command's check that a decoded string holds no zero byte"},
};

TEST_F(ModuleImage, ImportsFromKernel32AndTheCRuntimeOnlyWhatItsCodeCalls) {
   auto imports = module_->Imports();
   EXPECT_EQ(Beyond(imports["kernel32.dll"], Names(kKernelImports)), std::set<std::string>{});
   const std::set<std::string> runtimes = RuntimeDlls(imports);
   ASSERT_EQ(runtimes.size(), 1u) << "one C runtime DLL";
   EXPECT_EQ(Beyond(imports[*runtimes.begin()], Names(kRuntimeImports)), std::set<std::string>{});
}

// The module's own code is about 20 KB; the C++ exception runtime, were it
// linked in again, would add some 150 KB.
TEST_F(ModuleImage, IsSmallerThan48KiB) {
   std::ifstream in(BesideTestProgram("autoLogon.dll"), std::ios::binary | std::ios::ate);
   ASSERT_TRUE(in.good());
   EXPECT_LT(static_cast<long long>(in.tellg()), 48 * 1024);
}

// A TLS directory's callbacks run in every thread of the host, and the POSIX
// thread library installs a vectored exception handler from one.
TEST_F(ModuleImage, HasNoTlsDirectory) {
   EXPECT_EQ(module_->directory(IMAGE_DIRECTORY_ENTRY_TLS).Size, 0u);
   EXPECT_EQ(module_->directory(IMAGE_DIRECTORY_ENTRY_TLS).VirtualAddress, 0u);
}

TEST_F(ModuleImage, IsStrippedAndNamesItsPdb) {
   EXPECT_EQ(module_->fileHeader().NumberOfSymbols, 0u) << "a COFF symbol table";
   EXPECT_EQ(module_->fileHeader().PointerToSymbolTable, 0u)
       << "a COFF string table (for long section names)";
   for (const IMAGE_SECTION_HEADER &section : module_->sections()) {
      const std::string name = module_->SectionName(section);
      EXPECT_NE(name.rfind(".debug", 0), 0u) << name;
      EXPECT_NE(name.rfind('/', 0), 0u) << "a section name from the string table: " << name;
   }

   const PeImage::CodeView record = module_->CodeViewRecord();
   ASSERT_EQ(record.pdb, "autoLogon.pdb") << "a file name, no build path";
   GUID guid{};
   DWORD age = 0;
   ASSERT_TRUE(ReadPdbIdentity(BesideTestProgram("autoLogon.pdb"), &guid, &age));
   EXPECT_EQ(std::memcmp(&guid, &record.guid, sizeof(GUID)), 0) << "the PDB of another build";
   EXPECT_EQ(age, record.age);
}

// What Explorer, an installer or Get-Item shows, read through the version
// API of the machine.
TEST(ModuleVersion, ResourceCarriesTheProjectVersion) {
   const std::wstring path = ModuleBesideProgram();
   DWORD ignored = 0;
   const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
   ASSERT_NE(size, 0u) << "no version resource";
   std::vector<char> info(size);
   ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, info.data()));

   VS_FIXEDFILEINFO *fixed = nullptr;
   UINT length = 0;
   ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void **>(&fixed), &length));
   ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
   EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
   const DWORD ms = MAKELONG(AUTOLOGON_VERSION_MINOR, AUTOLOGON_VERSION_MAJOR);
   const DWORD ls = MAKELONG(0, AUTOLOGON_VERSION_PATCH);
   EXPECT_EQ(fixed->dwFileVersionMS, ms);
   EXPECT_EQ(fixed->dwFileVersionLS, ls);
   EXPECT_EQ(fixed->dwProductVersionMS, ms);
   EXPECT_EQ(fixed->dwProductVersionLS, ls);
   EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));

   const auto text = [&info](const wchar_t *name) {
      const std::wstring key = std::wstring(L"\\StringFileInfo\\040904b0\\") + name;
      wchar_t *value = nullptr;
      UINT chars = 0;
      if (!VerQueryValueW(info.data(), key.c_str(), reinterpret_cast<void **>(&value), &chars) ||
          value == nullptr) {
         return std::string("(missing)");
      }
      // The strings are ASCII: the version, names and the description.
      std::string narrow;
      for (const wchar_t *c = value; *c != 0; ++c) {
         narrow.push_back(static_cast<char>(*c));
      }
      return narrow;
   };
   EXPECT_EQ(text(L"FileVersion"), AUTOLOGON_VERSION);
   EXPECT_EQ(text(L"ProductVersion"), AUTOLOGON_VERSION);
   EXPECT_EQ(text(L"ProductName"), "autoLogon");
   EXPECT_EQ(text(L"FileDescription"), AUTOLOGON_DESCRIPTION);
   EXPECT_EQ(text(L"OriginalFilename"), "autoLogon.dll");
   EXPECT_EQ(text(L"InternalName"), "autoLogon");
   EXPECT_NE(text(L"LegalCopyright"), "(missing)");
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

// x86: the module registers no exception handler, and says so (NO_SEH), and
// it carries no DWARF unwind tables, which nothing would register. x64: the
// system unwinds through the exception directory (.pdata), which stays.
TEST_F(ModuleImage, DeclaresItsExceptionHandling) {
   for (const IMAGE_SECTION_HEADER &section : module_->sections()) {
      EXPECT_NE(module_->SectionName(section), ".eh_frame");
   }
#ifdef _WIN64
   EXPECT_NE(module_->directory(IMAGE_DIRECTORY_ENTRY_EXCEPTION).Size, 0u);
#else
   EXPECT_NE(module_->dllCharacteristics() & IMAGE_DLLCHARACTERISTICS_NO_SEH, 0);
   EXPECT_EQ(module_->directory(IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG).Size, 0u)
       << "a load configuration (a SafeSEH handler table) beside NO_SEH";
#endif
}

// A symbol store indexes a binary by its time stamp and image size: each
// build has a stamp of its own, a digest of its image (cmake/pe-stamp),
// the same in the debug directory; the image version is the project's.
void ExpectStampAndImageVersion(const PeImage &image) {
   const DWORD stamp = image.fileHeader().TimeDateStamp;
   EXPECT_NE(stamp, 0u) << "no time stamp";
   const std::vector<DWORD> stamps = image.DebugStamps();
   EXPECT_FALSE(stamps.empty()) << "no debug directory";
   for (const DWORD entry : stamps) {
      EXPECT_EQ(entry, stamp) << "a debug directory entry with another time stamp";
   }
   EXPECT_EQ(image.optionalHeader().MajorImageVersion, AUTOLOGON_VERSION_MAJOR);
   EXPECT_EQ(image.optionalHeader().MinorImageVersion, AUTOLOGON_VERSION_MINOR);
}

TEST_F(ModuleImage, HasItsOwnTimeStampAndTheProjectsImageVersion) {
   ExpectStampAndImageVersion(*module_);
}

// The compiler's "GCC: (GNU) ..." strings would sit in the read-only data
// of the service's process (-fno-ident); and the stack protector's runtime
// stays out of the DLL.
TEST_F(ModuleImage, HoldsNoCompilerIdentificationNorStackProtectorRuntime) {
   EXPECT_FALSE(module_->Holds("GCC: ("));
   EXPECT_FALSE(module_->Holds("stack smashing detected"));
}

// autologon-host.exe of the same build, beside the test.
class HostProgramImage : public ::testing::Test {
 protected:
   static void SetUpTestSuite() { host_ = new PeImage(BesideTestProgram("autologon-host.exe")); }
   static void TearDownTestSuite() { delete host_; }
   void SetUp() override {
      ASSERT_TRUE(host_->valid()) << "autologon-host.exe is not a PE image of this machine type";
   }

   static PeImage *host_;
};

PeImage *HostProgramImage::host_ = nullptr;

TEST_F(HostProgramImage, HasItsOwnTimeStampAndTheProjectsImageVersion) {
   ExpectStampAndImageVersion(*host_);
}

// libssp's failure handler is linked in only when compiled code calls it,
// which code built with the stack protector does on a smashed guard.
TEST_F(HostProgramImage, IsBuiltWithTheStackProtector) {
   EXPECT_TRUE(host_->Holds("*** stack smashing detected ***"));
}

// The manifest the loader reads when the program starts (resource 1 of type
// RT_MANIFEST), through the system's resource functions.
TEST_F(HostProgramImage, DeclaresItsExecutionLevelAndSupportedSystems) {
   const std::string path = BesideTestProgram("autologon-host.exe");
   HMODULE image = LoadLibraryExA(path.c_str(), nullptr,
                                  LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
   ASSERT_NE(image, nullptr) << "LoadLibraryExA: " << GetLastError();
   HRSRC found = FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
   std::string manifest;
   if (found != nullptr) {
      HGLOBAL loaded = LoadResource(image, found);
      const void *data = loaded == nullptr ? nullptr : LockResource(loaded);
      if (data != nullptr) {
         manifest.assign(static_cast<const char *>(data), SizeofResource(image, found));
      }
   }
   FreeLibrary(image);
   ASSERT_FALSE(manifest.empty()) << "no application manifest";

   // Never elevated by the system: set and clear say themselves that they
   // need an administrator.
   EXPECT_NE(manifest.find("<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>"),
             std::string::npos)
       << manifest;
   // Windows 10 and 11 (one identifier).
   EXPECT_NE(manifest.find("<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>"),
             std::string::npos)
       << manifest;
   EXPECT_NE(manifest.find(">true</longPathAware>"), std::string::npos) << manifest;
   const std::string version = std::to_string(AUTOLOGON_VERSION_MAJOR) + "." +
                               std::to_string(AUTOLOGON_VERSION_MINOR) + "." +
                               std::to_string(AUTOLOGON_VERSION_PATCH) + ".0";
   EXPECT_NE(manifest.find("version=\"" + version + "\""), std::string::npos) << manifest;
}

// The module loaded by the system and registered, as the service does it;
// unloaded at the end.
class LoadedModule : public ModuleImage {
 protected:
   void SetUp() override {
      ModuleImage::SetUp();
      module = LoadLibraryW(ModuleBesideProgram().c_str());
      ASSERT_NE(module, nullptr) << "LoadLibraryW: " << GetLastError();
      const auto onLoad =
          As<host_registration::OnLoadFunction>(GetProcAddress(module, "TalvoOnLoad"));
      ASSERT_NE(onLoad, nullptr);
      registration = onLoad(nullptr);
      ASSERT_NE(registration, nullptr);
   }
   void TearDown() override {
      if (registration != nullptr) {
         host_registration::FreeArrays(registration);
      }
      if (module != nullptr) {
         FreeLibrary(module);
      }
   }

   // The section of the loaded image that holds `address`, by name; empty
   // when the address is outside the image.
   std::string SectionOf(const void *address) const {
      const auto at = reinterpret_cast<uintptr_t>(address);
      const auto base = reinterpret_cast<uintptr_t>(module);
      const IMAGE_SECTION_HEADER *section = at < base ? nullptr : module_->SectionAt(at - base);
      return section == nullptr ? std::string() : module_->SectionName(*section);
   }

   // Whether `address` may be written: by its section's flags, and by the
   // protection the system gave its page.
   bool Writable(const void *address) const {
      const auto at = reinterpret_cast<uintptr_t>(address);
      const IMAGE_SECTION_HEADER *section =
          module_->SectionAt(at - reinterpret_cast<uintptr_t>(module));
      MEMORY_BASIC_INFORMATION page{};
      const bool queried = VirtualQuery(address, &page, sizeof page) == sizeof page;
      const DWORD writable =
          PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
      return section == nullptr || (section->Characteristics & IMAGE_SCN_MEM_WRITE) != 0 ||
             !queried || (page.Protect & writable) != 0;
   }

   // Every place in the loaded image that holds the pointer `value`: the
   // section of each, by name.
   std::vector<std::string> PlacesHolding(const void *value) const {
      std::vector<std::string> places;
      const auto *base = reinterpret_cast<const unsigned char *>(module);
      for (const IMAGE_SECTION_HEADER &section : module_->sections()) {
         if ((section.Characteristics & IMAGE_SCN_MEM_READ) == 0 ||
             section.Misc.VirtualSize < sizeof value) {
            continue;
         }
         const unsigned char *begin = base + section.VirtualAddress;
         for (size_t i = 0; i + sizeof value <= section.Misc.VirtualSize; ++i) {
            if (std::memcmp(begin + i, &value, sizeof value) == 0) {
               places.push_back(module_->SectionName(section) +
                                (Writable(begin + i) ? " (writable)" : ""));
            }
         }
      }
      return places;
   }

   HMODULE module = nullptr;
   host_registration::PluginRegistration *registration = nullptr;
};

// The mutable data of the module is the registration record it hands to the
// host, and no more: linked with ld's auto-import, .rdata would be merged
// into the writable .data, some 3 KB of constants.
TEST_F(ModuleImage, HasNoMoreWritableDataThanItsRegistrationRecord) {
   for (const IMAGE_SECTION_HEADER &section : module_->sections()) {
      if (module_->SectionName(section) == ".data") {
         EXPECT_LE(section.Misc.VirtualSize, 64u) << "the record is 16 bytes (x86) or 32 (x64)";
      }
   }
}

// The command names, the handlers' addresses and every copy of them in the
// image sit where nothing can write them: a bug or an attacker in the
// service's process that writes through a stray pointer cannot reroute a
// command.
TEST_F(LoadedModule, KeepsItsCommandNamesAndHandlerPointersReadOnly) {
   using host_registration::RpcCommandEntry;
   EXPECT_FALSE(Writable(registration->name)) << SectionOf(registration->name);
   GArray *commands = host_registration::ArrayOfKind(registration, host_registration::kRpcKind);
   ASSERT_NE(commands, nullptr);
   ASSERT_EQ(commands->len, 4u);
   size_t pointersToHandlers = 0;
   for (guint i = 0; i < commands->len; ++i) {
      const RpcCommandEntry &entry = host_registration::At<RpcCommandEntry>(commands, i);
      SCOPED_TRACE(entry.name);
      EXPECT_FALSE(Writable(entry.name)) << SectionOf(entry.name);
      EXPECT_EQ(SectionOf(reinterpret_cast<const void *>(entry.handler)), ".text");
      for (const void *value :
           {static_cast<const void *>(entry.name), reinterpret_cast<const void *>(entry.handler)}) {
         for (const std::string &place : PlacesHolding(value)) {
            EXPECT_EQ(place.find("(writable)"), std::string::npos) << place;
         }
      }
      pointersToHandlers += PlacesHolding(reinterpret_cast<const void *>(entry.handler)).size();
   }
   EXPECT_GT(pointersToHandlers, 0u) << "the table the handlers are registered from";
}

}  // namespace
