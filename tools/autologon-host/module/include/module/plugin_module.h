// The plug-in module as the guest service sees it: loaded by path, entered
// through TalvoOnLoad, its registration walked for commands and signals by
// name, and each command called with one RpcCommandData the way the service
// calls it.
#ifndef AUTOLOGON_HOST_PLUGIN_MODULE_H
#define AUTOLOGON_HOST_PLUGIN_MODULE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "module/wire_format.h"
#include "support/result.h"

struct _GArray;
typedef struct _GArray GArray;

namespace cli {

struct CommandResult {
   bool result;       // what the handler returned
   ByteString reply;  // the reply bytes, copied before the host frees them
};

struct Capability {
   std::uint32_t kind;
   std::optional<std::string> name;
   std::uint32_t index;
   std::uint32_t value;
};

// Where the module's Log and Debug lines go while it is loaded.
struct LineSink {
   void (*write)(int isLog, const char *line, void *context);
   void *context;
};

class PluginModule {
 public:
   // Null when the module does not load, lacks TalvoOnLoad, or its
   // registration is null or malformed, a module error that says what to
   // do. On
   // Windows the service's libraries that the module imports (ostrel.dll and
   // the GLib DLL) are loaded first, from the module's folder or the
   // standard search, and a missing one is named with where it was looked
   // for: this program imports neither, so it starts without them.
   // `sink` is installed before TalvoOnLoad runs, where the host library
   // the module loaded has a line sink (the stand-in's Ostrel_SetLineSink,
   // looked up at run time: the service's own ostrel.dll has none).
   [[nodiscard]] static outcome::Result<std::unique_ptr<PluginModule>> Load(const std::string &path,
                                                                            const LineSink &sink);
   // The module built beside this program.
   static std::string DefaultPath();
   // Whether the module at `path`, once loaded, would have its lines on
   // standard error: whether the host library beside it has the line sink.
   // On Windows it looks the sink up in the ostrel.dll that Load would load
   // for that module; the Linux build has the stand-in only.
   static bool HostLibraryHasLineSink(const std::string &path);
   // What a failure says of the module's lines: where to see them.
   static std::string LinesHint(bool linesReachSink, bool verbose);

   // Frees the registration arrays, which the host owns, then unloads.
   ~PluginModule();
   PluginModule(const PluginModule &) = delete;
   PluginModule &operator=(const PluginModule &) = delete;

   const std::string &Name() const { return name_; }
   // False when the host library has no line sink: the module's lines then
   // go to the service's own log, not to this program.
   bool LinesReachSink() const { return setLineSink_ != nullptr; }
   std::vector<std::string> CommandNames() const;
   bool HasCommand(const std::string &name) const;
   // Calls the handler registered under `name`, which must exist.
   CommandResult Call(const std::string &name, const char *argument, std::uint32_t length) const;

   bool HasSignal(const std::string &name) const;
   // Raises "kvr_capabilities"; nullopt when the callback returns no array.
   std::optional<std::vector<Capability>> RaiseCapabilities(std::int32_t flag) const;

 private:
   struct Records;
   // The GLib functions for the registration's arrays, taken from the GLib
   // that the module itself uses (on Windows looked up at run time).
   struct ArrayCalls {
      char *(*release)(GArray *array, int freeSegment) = nullptr;
      unsigned (*elementSize)(GArray *array) = nullptr;
   };
   PluginModule() = default;
   bool HasElementSize(GArray *array, std::size_t size) const;
#ifdef _WIN32
   // Loads the service's libraries for the module at `path` into
   // serviceLibraries_; an error naming what is missing and where it was
   // looked for, when one is not found or does not load.
   [[nodiscard]] outcome::Result<void> LoadServiceLibraries(const std::string &path);
#endif

   // The service's libraries loaded for the module, released after it.
   std::vector<void *> serviceLibraries_;
   void *library_ = nullptr;
   ArrayCalls arrays_;
   void (*setLineSink_)(void (*)(int, const char *, void *), void *) = nullptr;
   std::unique_ptr<Records> records_;
   std::string name_;
};

}  // namespace cli

#endif
