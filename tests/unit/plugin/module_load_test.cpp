// Loads the built libautoLogon.so by path, as the host does, and checks what
// the shipped form exports and registers.
#include <dlfcn.h>
#include <elf.h>
#include <glib.h>
#include <link.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host_registration.h"
#include "ostrel.h"
#include "ostrel_test_hooks.h"
#include "wire/wire_messages.h"

namespace {

using host_registration::CapabilitiesCallback;
using host_registration::CapabilityEntry;
using host_registration::OnLoadFunction;
using host_registration::PluginRegistration;
using host_registration::RegistrationEntry;
using host_registration::RpcCommandEntry;
using host_registration::SignalEntry;

// Every test gets a freshly opened handle to the module and closes it afterwards. The tests
// approach the module in three ways: by looking up exported names, by reading its ELF dynamic
// section and symbol table, and by calling its entry point and following the returned registration
// to the handlers. The two ELF helpers return an empty list when they can't read what they need,
// so their caller must check for that before it trusts a loop over the result.
class ModuleLoadTest : public ::testing::Test {
 protected:
   void SetUp() override {
      OstrelTest_Reset();
      // RTLD_NOW resolves every function at load, so an unresolved one fails here with a message
      // from dlerror instead of at its first call. RTLD_LOCAL keeps the module's symbols out of
      // the global scope, so they are reached through this handle.
      module_ = dlopen(AUTOLOGON_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
      ASSERT_NE(module_, nullptr) << dlerror();
   }
   void TearDown() override {
      // TearDown also runs when the assertion in SetUp has failed, and then there is no handle to
      // close.
      if (module_ != nullptr) {
         dlclose(module_);
      }
   }
   void *module_ = nullptr;
};

TEST_F(ModuleLoadTest, ExportsTalvoOnLoadAndNoModuleInternals) {
   EXPECT_NE(dlsym(module_, "TalvoOnLoad"), nullptr);
   for (const char *internal :
        {"AutologonSet", "AutologonQuery", "AutologonClear", "AutologonGetRequirements",
         "AutologonCapabilities", "xdr_AutologonSetMsg", "AutologonUpdateDefaultPassword"}) {
      // dlsym searches the module and the libraries it depends on, so a null result means that
      // none of them offers the name.
      EXPECT_EQ(dlsym(module_, internal), nullptr) << internal << " must not be exported";
   }
}

// The libraries the loaded module names as needed (DT_NEEDED).
std::vector<std::string> NeededLibraries(void *module) {
   struct link_map *map = nullptr;
   std::vector<std::string> needed;
   if (dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) {
      return needed;
   }
   const char *strings = nullptr;
   // A first pass only looks for the string table, because the DT_NEEDED entries are offsets into
   // it and may come before DT_STRTAB in the section.
   for (const ElfW(Dyn) *entry = map->l_ld; entry->d_tag != DT_NULL; ++entry) {
      if (entry->d_tag == DT_STRTAB) {
         // The loader has made the address absolute, unless the section is
         // read-only, where it is still relative to the load address.
         ElfW(Addr) address = entry->d_un.d_ptr;
         // For example, a value of 0x1000 in a module loaded at 0x7f0000000000 lies below the load
         // address and becomes 0x7f0000001000, while an address the loader has already adjusted is
         // left alone.
         if (address < map->l_addr) {
            address += map->l_addr;
         }
         strings = reinterpret_cast<const char *>(address);
      }
   }
   for (const ElfW(Dyn) *entry = map->l_ld; strings != nullptr && entry->d_tag != DT_NULL;
        ++entry) {
      if (entry->d_tag == DT_NEEDED) {
         needed.emplace_back(strings + entry->d_un.d_val);
      }
   }
   return needed;
}

// The names of the symbols the module file leaves undefined (.dynsym).
std::vector<std::string> UndefinedSymbols(const char *path) {
   std::ifstream in(path, std::ios::binary);
   // A file that can't be opened gives an empty vector, which the size check below turns into an
   // empty result.
   const std::vector<char> file{std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>()};
   std::vector<std::string> names;
   ElfW(Ehdr) header;
   if (file.size() < sizeof header) {
      return names;
   }
   std::memcpy(&header, file.data(), sizeof header);
   // Copies one section header out of the file, or returns false when the index or the header's
   // end lies outside it. Copying with memcpy avoids reading a structure through a pointer that
   // may not be aligned for it.
   const auto section = [&file, &header](std::size_t index, ElfW(Shdr) * out) {
      const std::size_t at = header.e_shoff + index * sizeof(ElfW(Shdr));
      if (index >= header.e_shnum || at + sizeof(ElfW(Shdr)) > file.size()) {
         return false;
      }
      std::memcpy(out, file.data() + at, sizeof *out);
      return true;
   };
   for (std::size_t i = 0; i < header.e_shnum; ++i) {
      ElfW(Shdr) symbols;
      ElfW(Shdr) strings;
      // The order of these conditions matters: sh_link, the index of the string table that belongs
      // to the symbols, can be read only once the symbol section's header has been filled in.
      if (!section(i, &symbols) || symbols.sh_type != SHT_DYNSYM ||
          !section(symbols.sh_link, &strings) ||
          symbols.sh_offset + symbols.sh_size > file.size() ||
          strings.sh_offset + strings.sh_size > file.size()) {
         continue;
      }
      for (std::size_t at = symbols.sh_offset;
           at + sizeof(ElfW(Sym)) <= symbols.sh_offset + symbols.sh_size; at += sizeof(ElfW(Sym))) {
         ElfW(Sym) symbol;
         std::memcpy(&symbol, file.data() + at, sizeof symbol);
         // SHN_UNDEF marks a symbol that another library has to supply. A name offset of zero
         // means no name, as in the reserved first entry of the table.
         if (symbol.st_shndx == SHN_UNDEF && symbol.st_name != 0 &&
             symbol.st_name < strings.sh_size) {
            names.emplace_back(file.data() + strings.sh_offset + symbol.st_name);
         }
      }
   }
   return names;
}

// Built without C++ exceptions, the module needs neither the C++ runtime nor
// the unwinder: a throw, a throwing operator new or a catch anywhere in it
// would bring them back.
TEST_F(ModuleLoadTest, NeedsNoCxxRuntimeOrUnwinder) {
   const std::vector<std::string> needed = NeededLibraries(module_);
   // An empty list would let the loop below pass without having checked anything.
   ASSERT_FALSE(needed.empty());
   for (const std::string &library : needed) {
      // Searching backwards from position 0 can match only at the start, so this is a prefix test:
      // "libstdc++.so.6" gives 0 and fails, another name gives npos and passes.
      EXPECT_NE(library.rfind("libstdc++", 0), 0u) << library;
      EXPECT_NE(library.rfind("libc++", 0), 0u) << library;
      EXPECT_NE(library.rfind("libgcc_s", 0), 0u) << library;
   }
   // Under the sanitizers, their runtime answers for operator new: the
   // symbols tell what the module asks for all the same.
   const std::vector<std::string> undefined = UndefinedSymbols(AUTOLOGON_MODULE_PATH);
   ASSERT_FALSE(undefined.empty());
   for (const std::string &name : undefined) {
      // These are prefixes of mangled names, so a short one covers a family: "_Znw" matches each
      // overload of operator new, "_ZdlPv" also the sized delete.
      for (const char *runtime :
           {"_Znw", "_Zna", "_ZdlPv", "_ZdaPv", "_ZSt", "_ZTI", "_ZTV", "__cxa_throw",
            "__cxa_begin_catch", "__cxa_allocate_exception", "__cxa_guard", "__cxa_pure_virtual",
            "__gxx_personality", "_Unwind_"}) {
         EXPECT_NE(name.rfind(runtime, 0), 0u) << name;
      }
   }
}

TEST_F(ModuleLoadTest, RegistrationRoutesTheRequirementsCommandAndTheSignal) {
   auto onLoad = reinterpret_cast<OnLoadFunction>(dlsym(module_, "TalvoOnLoad"));
   ASSERT_NE(onLoad, nullptr);
   PluginRegistration *registration = onLoad(nullptr);
   ASSERT_NE(registration, nullptr);
   EXPECT_STREQ(registration->name, "autoLogon");
   // g_array_index does no bounds check, so the length is asserted before entries 0 and 1 are
   // read.
   ASSERT_EQ(registration->registrations->len, 2u);

   const auto &rpc = g_array_index(registration->registrations, RegistrationEntry, 0);
   const auto &signals = g_array_index(registration->registrations, RegistrationEntry, 1);
   // The kind tells what type of entry the inner array holds, and both are asserted before the
   // arrays are read as commands and signals.
   ASSERT_EQ(rpc.kind, 1u);
   ASSERT_EQ(signals.kind, 2u);
   std::vector<std::string> names;
   RpcCommandHandler requirements = nullptr;
   for (guint i = 0; i < rpc.array->len; ++i) {
      const auto &command = g_array_index(rpc.array, RpcCommandEntry, i);
      names.emplace_back(command.name);
      // The handler is picked by its name, not its position, and stays null if the command is not
      // registered.
      if (names.back() == "ghi.guest.autologon.requirements") {
         requirements = command.handler;
      }
   }
   // Comparing the whole list also fixes the number of commands and their order.
   EXPECT_EQ(names, (std::vector<std::string>{
                        "ghi.guest.autologon.requirements", "ghi.guest.autologon.set",
                        "ghi.guest.autologon.query", "ghi.guest.autologon.clear"}));

   ASSERT_NE(requirements, nullptr);
   RpcCommandData data = {};
   ASSERT_EQ(requirements(&data), TRUE);
   // Three XDR units of four bytes: the version, the presence of the body and the requirement
   // flag.
   ASSERT_EQ(data.replyLength, 12u);
   EXPECT_EQ(std::string(data.reply, data.replyLength), wire::RequirementsReply(true));
   EXPECT_EQ(data.freeReply, TRUE);
   // freeReply being TRUE leaves the reply to the caller, so the test releases it in the host's
   // place.
   std::free(data.reply);

   const auto &signal = g_array_index(signals.array, SignalEntry, 0);
   EXPECT_STREQ(signal.name, "kvr_capabilities");
   auto capabilities = reinterpret_cast<CapabilitiesCallback>(signal.callback);
   // Called with the client data that was registered beside the callback, as the callback's last
   // argument.
   GArray *reported = capabilities(nullptr, nullptr, TRUE, signal.clientData);
   ASSERT_NE(reported, nullptr);
   const auto &capability = g_array_index(reported, CapabilityEntry, 0);
   EXPECT_EQ(capability.kind, 2u);
   EXPECT_EQ(capability.index, 25u);
   EXPECT_EQ(capability.value, 1u);
   // The array belongs to the caller; TRUE frees the elements along with it.
   g_array_free(reported, TRUE);

   // The module is still loaded at this point, as TearDown closes it only after the test body
   // ends.
   host_registration::FreeArrays(registration);
}

}  // namespace
