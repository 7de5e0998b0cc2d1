// Loading the module and walking its registration, whose records are the
// service's declarations (host_registration.h).
#include "module/plugin_module.h"

#include <glib.h>

#include <cstdlib>
#include <cstring>
#include <utility>

#include "host_registration.h"
#include "ostrel.h"
#include "wire/rpc_names.h"

#ifdef _WIN32
#include <windows.h>

#include "support/text_convert.h"
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace cli {
namespace {

// The records and their walk as the service declares them.
namespace service = host_registration;

using wire::kCapabilitiesSignal;

// The host library the service gives its plug-in modules.
#ifdef _WIN32
constexpr char kHostLibrary[] = "ostrel.dll";
#else
constexpr char kHostLibrary[] = "libostrel.so";
#endif

template <typename Function>
Function As(void *symbol) {
   Function function;
   static_assert(sizeof function == sizeof symbol, "a function pointer is a data pointer's size");
   std::memcpy(&function, &symbol, sizeof function);
   return function;
}

// What keeps the module from loading or being used.
outcome::Error ModuleError(std::string message) {
   return outcome::Error{outcome::kModuleError, std::move(message)};
}

#ifdef _WIN32

// `path` made whole against the current folder; empty where that fails.
std::wstring FullPath(const std::wstring &path) {
   std::wstring full(MAX_PATH, L'\0');
   DWORD length =
       GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), &full[0], nullptr);
   if (length >= full.size()) {
      full.resize(length);
      length = GetFullPathNameW(path.c_str(), length, &full[0], nullptr);
   }
   full.resize(length);
   return full;
}

// The folder of `path`, with its trailing separator; empty for a bare name.
std::wstring FolderOf(const std::wstring &path) {
   const std::size_t slash = path.find_last_of(L"\\/");
   return path.substr(0, slash == std::wstring::npos ? 0 : slash + 1);
}

// The service's libraries that the module imports, in the order they are
// loaded: the GLib DLL first, since ostrel.dll imports it too.
std::vector<std::wstring> ServiceLibraryNames() {
   return {Utf8ToWide(AUTOLOGON_GLIB_DLL_NAME), L"ostrel.dll"};
}

// One of the service's libraries, for the module at `module` (a full path):
// from the module's folder where it is there, as the module's own imports
// are looked for first; else by the standard search (this program's folder,
// the system folders, the current folder, PATH), as the service finds it
// beside itself. Null where it is found nowhere; an error where it is found
// but does not load.
outcome::Result<HMODULE> LoadServiceLibrary(const std::wstring &module, const std::wstring &name) {
   const std::wstring besideModule = FolderOf(module) + name;
   if (GetFileAttributesW(besideModule.c_str()) != INVALID_FILE_ATTRIBUTES) {
      HMODULE library =
          LoadLibraryExW(besideModule.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
      if (library == nullptr) {
         return ModuleError("cannot load " + WideToUtf8(besideModule) + ": " +
                            Win32ErrorText(GetLastError()));
      }
      return library;
   }
   HMODULE library = LoadLibraryW(name.c_str());
   if (library == nullptr && GetLastError() != ERROR_MOD_NOT_FOUND) {
      return ModuleError("cannot load " + WideToUtf8(name) + ": " + Win32ErrorText(GetLastError()));
   }
   return library;
}

// The module, or the error that says why it did not load.
outcome::Result<void *> OpenLibrary(const std::string &path) {
   const std::wstring wide = Utf8ToWide(path);
   // The module's own imports (ostrel.dll, the GLib DLL) are looked for in
   // its directory first, which needs a full path.
   const std::wstring full = FullPath(wide);
   HMODULE module = LoadLibraryExW(full.empty() ? wide.c_str() : full.c_str(), nullptr,
                                   LOAD_WITH_ALTERED_SEARCH_PATH);
   if (module == nullptr) {
      return ModuleError(Win32ErrorText(GetLastError()));
   }
   return reinterpret_cast<void *>(module);
}

void *FindSymbol(void *library, const char *name) {
   return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void CloseLibrary(void *library) {
   FreeLibrary(static_cast<HMODULE>(library));
}

// A function of a service library that the module loaded with it.
void *FindHostSymbol(const wchar_t *library, const char *name) {
   HMODULE host = GetModuleHandleW(library);
   return host != nullptr ? reinterpret_cast<void *>(GetProcAddress(host, name)) : nullptr;
}

#else

outcome::Result<void *> OpenLibrary(const std::string &path) {
   // A bare file name means the file here, not a search of the library path.
   const std::string name = path.find('/') == std::string::npos ? "./" + path : path;
   void *library = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
   if (library == nullptr) {
      const char *text = dlerror();
      return ModuleError(text != nullptr ? text : "unknown error");
   }
   return library;
}

void *FindSymbol(void *library, const char *name) {
   return dlsym(library, name);
}

void CloseLibrary(void *library) {
   dlclose(library);
}

// A function of the host library that the module loaded with it: a handle's
// look-up searches the libraries it needs too.
void *FindHostSymbol(void *library, const char *name) {
   return dlsym(library, name);
}

#endif

// Where the lines a module wrote while it failed went, beside the host
// library it loaded: shown above where that has the line sink (the
// stand-in's, as on Linux), else in the service's own log (`hostLoaded`: it
// has the service's Log); a module that loaded none had nowhere to write them.
std::string WhereTheLinesWent(bool lineSink, bool hostLoaded) {
   if (lineSink) {
      return " Its Log lines are shown above, and its Debug lines with -v.";
   }
   if (hostLoaded) {
      return " Its Log and Debug lines went to the service's own log: the host library it "
             "loaded has no line sink.";
   }
   return std::string(" It loads no host library (") + kHostLibrary + "), so it wrote no lines.";
}

}  // namespace

// The registration the module returned; its arrays are the service's to
// free once they have been checked, as the service frees them (the arrays
// of the entries first), with the module's GLib.
struct PluginModule::Records {
   const service::PluginRegistration *registration = nullptr;
   decltype(ArrayCalls::release) release = nullptr;

   ~Records() {
      GArray *entries = registration != nullptr ? registration->registrations : nullptr;
      if (entries == nullptr) {
         return;
      }
      for (guint i = 0; i < entries->len; ++i) {
         GArray *array = service::At<service::RegistrationEntry>(entries, i).array;
         if (array != nullptr) {
            release(array, TRUE);
         }
      }
      release(entries, TRUE);
   }
};

bool PluginModule::HasElementSize(GArray *array, std::size_t size) const {
   return array != nullptr && arrays_.elementSize(array) == size;
}

#ifdef _WIN32
outcome::Result<void> PluginModule::LoadServiceLibraries(const std::string &path) {
   const std::wstring full = FullPath(Utf8ToWide(path));
   if (full.empty() || GetFileAttributesW(full.c_str()) == INVALID_FILE_ATTRIBUTES) {
      // No module there: loading it says so.
      return {};
   }
   std::vector<std::wstring> missing;
   for (const std::wstring &name : ServiceLibraryNames()) {
      const outcome::Result<HMODULE> library = LoadServiceLibrary(full, name);
      if (!library) {
         return ModuleError(path + " needs the service's library " + WideToUtf8(name) + ", and " +
                            library.error().message + ".");
      }
      if (*library != nullptr) {
         serviceLibraries_.push_back(reinterpret_cast<void *>(*library));
      } else {
         missing.push_back(name);
      }
   }
   if (missing.empty()) {
      return {};
   }
   const std::string names = missing.size() == 1
                                 ? WideToUtf8(missing[0])
                                 : WideToUtf8(missing[0]) + " and " + WideToUtf8(missing[1]);
   return ModuleError(
       path + " needs " + names + (missing.size() == 1 ? ", a library" : ", libraries") +
       " of the guest service, not found in the module's folder (" + WideToUtf8(FolderOf(full)) +
       "), this program's folder, the system folders, the current folder or PATH. Run "
       "autologon-host.exe from the service's folder (naming the installed module with "
       "--module PATH where it is elsewhere), or add the service's folder to PATH.");
}
#endif

outcome::Result<std::unique_ptr<PluginModule>> PluginModule::Load(const std::string &path,
                                                                  const LineSink &sink) {
   std::unique_ptr<PluginModule> module(new PluginModule());
#ifdef _WIN32
   if (outcome::Result<void> loaded = module->LoadServiceLibraries(path); !loaded) {
      return std::move(loaded).error();
   }
#endif
   const outcome::Result<void *> library = OpenLibrary(path);
   if (!library) {
      return ModuleError(
          "cannot load the module " + path + ": " + library.error().message +
          ". Build it (cmake --build --preset release) or name the module with --module PATH.");
   }
   module->library_ = *library;
#ifdef _WIN32
   // The arrays are the GLib DLL's that the module uses: this program
   // imports no GLib of its own, so that it starts without the service's.
   const std::wstring glib = ServiceLibraryNames().front();
   module->arrays_.release =
       As<decltype(module->arrays_.release)>(FindHostSymbol(glib.c_str(), "g_array_free"));
   module->arrays_.elementSize = As<decltype(module->arrays_.elementSize)>(
       FindHostSymbol(glib.c_str(), "g_array_get_element_size"));
   if (module->arrays_.release == nullptr || module->arrays_.elementSize == nullptr) {
      return ModuleError("the GLib DLL " + WideToUtf8(glib) + " that " + path +
                         " loaded has no g_array_free or g_array_get_element_size: it is not the "
                         "GLib the module was built for.");
   }
   // A function of the ostrel.dll the module loaded: never imported, which
   // would keep this program from starting beside the real library.
   const auto findHost = [](const char *name) { return FindHostSymbol(L"ostrel.dll", name); };
#else
   module->arrays_.release = &g_array_free;
   module->arrays_.elementSize = &g_array_get_element_size;
   const auto findHost = [&module](const char *name) {
      return FindHostSymbol(module->library_, name);
   };
#endif
   // Only the stand-in has the line sink; the service's library writes the
   // lines to its own log.
   module->setLineSink_ = As<decltype(module->setLineSink_)>(findHost("Ostrel_SetLineSink"));
   if (module->setLineSink_ != nullptr) {
      module->setLineSink_(sink.write, sink.context);
   }
   void *symbol = FindSymbol(module->library_, "TalvoOnLoad");
   if (symbol == nullptr) {
      return ModuleError(
          path +
          " has no export TalvoOnLoad, so it is not a plug-in module of the service. "
          "Name the autoLogon module with --module PATH.");
   }
   service::PluginRegistration *registration = As<service::OnLoadFunction>(symbol)(nullptr);
   if (registration == nullptr) {
      return ModuleError(
          "TalvoOnLoad of " + path + " returned null: the module could not register its commands." +
          WhereTheLinesWent(module->setLineSink_ != nullptr, findHost("Log") != nullptr));
   }
   const std::string malformed = "the registration of " + path + " is malformed: ";
   const std::string advice = " The module does not match this host; rebuild both from one tree.";
   GArray *entries = registration->registrations;
   if (registration->name == nullptr ||
       !module->HasElementSize(entries, sizeof(service::RegistrationEntry))) {
      // Not ours to free when it is not an array of registration entries.
      return ModuleError(malformed + "no name or no array of registration entries." + advice);
   }
   module->records_ = std::make_unique<Records>();
   module->records_->registration = registration;
   module->records_->release = module->arrays_.release;
   module->name_ = registration->name;
   // Every array of a command or a signal is checked here, so that the walks
   // by name afterwards meet only well-formed ones.
   for (guint i = 0; i < entries->len; ++i) {
      const auto &entry = service::At<service::RegistrationEntry>(entries, i);
      bool valid = true;
      if (entry.kind == service::kRpcKind) {
         valid = module->HasElementSize(entry.array, sizeof(service::RpcCommandEntry));
         for (guint k = 0; valid && k < entry.array->len; ++k) {
            const auto &command = service::At<service::RpcCommandEntry>(entry.array, k);
            valid = command.name != nullptr && command.handler != nullptr;
         }
      } else if (entry.kind == service::kSignalKind) {
         valid = module->HasElementSize(entry.array, sizeof(service::SignalEntry));
         for (guint k = 0; valid && k < entry.array->len; ++k) {
            const auto &signal = service::At<service::SignalEntry>(entry.array, k);
            valid = signal.name != nullptr && signal.callback != nullptr;
         }
      }
      if (!valid) {
         std::string message = malformed + "entry " + std::to_string(i + 1) + " (kind " +
                               std::to_string(entry.kind) +
                               ") has the wrong element size or a null field.";
         message += advice;
         return ModuleError(std::move(message));
      }
   }
   return outcome::Result<std::unique_ptr<PluginModule>>(std::move(module));
}

std::string PluginModule::LinesHint(bool linesReachSink, bool verbose) {
   if (!linesReachSink) {
      return " The module's Log and Debug lines go to the service's own log.";
   }
   return verbose ? "" : " Run again with -v to see the module's Debug lines.";
}

bool PluginModule::HostLibraryHasLineSink(const std::string &path) {
#ifdef _WIN32
   // The ostrel.dll that Load would load, loaded as data only: its code does
   // not run, and the GLib it imports need not be there.
   const std::wstring full = FullPath(Utf8ToWide(path));
   const std::wstring besideModule = FolderOf(full) + L"ostrel.dll";
   HMODULE host = GetFileAttributesW(besideModule.c_str()) != INVALID_FILE_ATTRIBUTES
                      ? LoadLibraryExW(besideModule.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES)
                      : LoadLibraryExW(L"ostrel.dll", nullptr, DONT_RESOLVE_DLL_REFERENCES);
   if (host == nullptr) {
      return false;
   }
   const bool found = GetProcAddress(host, "Ostrel_SetLineSink") != nullptr;
   FreeLibrary(host);
   return found;
#else
   (void)path;
   return true;
#endif
}

std::string PluginModule::DefaultPath() {
#ifdef _WIN32
   std::wstring path(MAX_PATH, L'\0');
   for (;;) {
      const DWORD length = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
      if (length < path.size()) {
         path.resize(length);
         break;
      }
      path.resize(path.size() * 2);
   }
   return WideToUtf8(FolderOf(path)) + "autoLogon.dll";
#else
   std::string path(4096, '\0');
   const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
   if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) {
      return "libautoLogon.so";
   }
   path.resize(static_cast<std::size_t>(length));
   return path.substr(0, path.rfind('/') + 1) + "libautoLogon.so";
#endif
}

PluginModule::~PluginModule() {
   // The arrays go before the code that made them.
   records_.reset();
   if (setLineSink_ != nullptr) {
      setLineSink_(nullptr, nullptr);
   }
   if (library_ != nullptr) {
      CloseLibrary(library_);
   }
   // The service's libraries after the module that imports them.
   for (auto library = serviceLibraries_.rbegin(); library != serviceLibraries_.rend(); ++library) {
      CloseLibrary(*library);
   }
}

std::vector<std::string> PluginModule::CommandNames() const {
   std::vector<std::string> names;
   service::ForEachArrayOfKind(records_->registration, service::kRpcKind, [&](GArray *array) {
      for (guint i = 0; i < array->len; ++i) {
         names.emplace_back(service::At<service::RpcCommandEntry>(array, i).name);
      }
      return false;
   });
   return names;
}

bool PluginModule::HasCommand(const std::string &name) const {
   return service::FindCommand(records_->registration, name.c_str()) != nullptr;
}

CommandResult PluginModule::Call(const std::string &name, const char *argument,
                                 std::uint32_t length) const {
   const service::RpcCommandEntry *entry =
       service::FindCommand(records_->registration, name.c_str());
   RpcCommandData data;
   std::memset(&data, 0, sizeof data);
   data.argument = argument;
   data.argumentLength = length;
   const Bool returned = entry->handler(&data);
   CommandResult result{returned != FALSE, {}};
   if (data.reply != nullptr && data.replyLength > 0) {
      result.reply.assign(data.reply, data.reply + data.replyLength);
   }
   if (data.freeReply && data.reply != nullptr) {
      // The reply came from the host library's allocator, which is this C
      // runtime's.
      std::free(data.reply);
   }
   return result;
}

bool PluginModule::HasSignal(const std::string &name) const {
   return service::FindSignal(records_->registration, name.c_str()) != nullptr;
}

std::optional<std::vector<Capability>> PluginModule::RaiseCapabilities(std::int32_t flag) const {
   const service::SignalEntry *entry =
       service::FindSignal(records_->registration, kCapabilitiesSignal);
   void *callback;
   std::memcpy(&callback, &entry->callback, sizeof callback);
   GArray *array =
       As<service::CapabilitiesCallback>(callback)(nullptr, nullptr, flag, entry->clientData);
   if (array == nullptr) {
      return std::nullopt;
   }
   std::vector<Capability> capabilities;
   if (HasElementSize(array, sizeof(service::CapabilityEntry))) {
      for (guint i = 0; i < array->len; ++i) {
         const auto &capability = service::At<service::CapabilityEntry>(array, i);
         capabilities.push_back(Capability{capability.kind,
                                           capability.name != nullptr
                                               ? std::optional<std::string>(capability.name)
                                               : std::nullopt,
                                           capability.index, capability.value});
      }
   }
   arrays_.release(array, TRUE);
   return capabilities;
}

}  // namespace cli
