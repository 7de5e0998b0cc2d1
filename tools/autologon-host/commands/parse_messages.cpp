#include "commands/parse_messages.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace cli {
namespace {

// What each option or operand that takes a value is given, as a message
// asks for it.
using ValueWords = std::pair<const char *, const char *>;  // the name, and what it takes

constexpr ValueWords kValueWords[] = {
    {"--module", "the path of the plug-in module to load"},
    {"--state", "the path of the simulated machine's state file"},
    {"--arg-hex", "the argument bytes as pairs of hex digits"},
    {"--accounts", "the path of the simulated machine's accounts file"},
    {"USER", "the user name to sign in: DOMAIN\\user, user@domain or user"},
    {"NAME", "the registered name of the module's command to call"},
};

std::string WhatItTakes(const CLI::Option &option) {
   const std::string name = option.get_name();
   if (name == "--flag") {
      return "a whole number from " + std::to_string(std::numeric_limits<std::int32_t>::min()) +
             " to " + std::to_string(std::numeric_limits<std::int32_t>::max());
   }
   const auto *const words =
       std::find_if(std::begin(kValueWords), std::end(kValueWords),
                    [&](const ValueWords &entry) { return name == entry.first; });
   return words != std::end(kValueWords) ? words->second : "a value";
}

// Where `name` stands in `message` as a word of its own (CLI11 names an
// option by it, followed by a space, a colon or the end), or npos.
std::size_t WordAt(const std::string &message, const std::string &name) {
   for (std::size_t at = message.find(name); at != std::string::npos;
        at = message.find(name, at + 1)) {
      const std::size_t end = at + name.size();
      const bool starts = at == 0 || message[at - 1] == ' ';
      const bool ends = end == message.size() || message[end] == ' ' || message[end] == ':';
      if (starts && ends) {
         return at;
      }
   }
   return std::string::npos;
}

// The options and operands that CLI11's message names, in the order it
// names them: the command's own first, then the program's, which the
// command line may give after the command too.
std::vector<const CLI::Option *> Named(const std::string &message, const CLI::App &program,
                                       const CLI::App *command) {
   std::vector<std::pair<std::size_t, const CLI::Option *>> found;
   for (const CLI::App *app : {command, &program}) {
      if (app == nullptr) {
         continue;
      }
      for (const CLI::Option *option : app->get_options()) {
         const std::size_t at = WordAt(message, option->get_name());
         if (at != std::string::npos &&
             std::none_of(found.begin(), found.end(), [&](const auto &entry) {
                return entry.second->get_name() == option->get_name();
             })) {
            found.emplace_back(at, option);
         }
      }
   }
   std::sort(found.begin(), found.end(),
             [](const auto &a, const auto &b) { return a.first < b.first; });
   std::vector<const CLI::Option *> options(found.size());
   std::transform(found.begin(), found.end(), options.begin(),
                  [](const auto &entry) { return entry.second; });
   return options;
}

// The required operand or option that the command line left out, or null.
const CLI::Option *Missing(const CLI::App &program, const CLI::App *command) {
   for (const CLI::App *app : {command, &program}) {
      if (app == nullptr) {
         continue;
      }
      const std::vector<const CLI::Option *> options = app->get_options();
      const auto missing = std::find_if(
          options.begin(), options.end(),
          [](const CLI::Option *option) { return option->get_required() && option->count() == 0; });
      if (missing != options.end()) {
         return *missing;
      }
   }
   return nullptr;
}

bool IsFlag(const CLI::Option &option) {
   return option.get_expected_max() == 0;
}

std::string Quoted(const std::string &value) {
   return "\"" + value + "\"";
}

// What `command` (or the program, as `where`) says of its operand or option
// `missing`, which the command line left out.
std::string MissingMessage(const std::string &where, const CLI::Option &missing) {
   const std::string name = missing.get_name();
   return missing.nonpositional() ? where + " needs " + name + " " + missing.get_type_name() +
                                        ", " + WhatItTakes(missing)
                                  : where + " needs " + name + ", " + WhatItTakes(missing);
}

// What the host says of the value, or values, `option` was given, where
// the parse failed on them; empty for a failure of another kind.
std::string ValueMessage(const CLI::ParseError &error, const CLI::Option &option) {
   const std::string name = option.get_name();
   const std::vector<std::string> &given = option.results();
   const bool mismatch = dynamic_cast<const CLI::ArgumentMismatch *>(&error) != nullptr;
   const bool refused = dynamic_cast<const CLI::ConversionError *>(&error) != nullptr ||
                        dynamic_cast<const CLI::ValidationError *>(&error) != nullptr;
   if (!mismatch && !refused) {
      return std::string();
   }
   if (IsFlag(option)) {
      return name + " is a flag and takes no value: give " + name + " alone";
   }
   if (mismatch && given.size() > 1) {
      return name + " is given " + std::to_string(given.size()) +
             " times, and takes one value: give it once";
   }
   if (mismatch || given.empty()) {
      return name + " was given no value: it takes " + WhatItTakes(option) + ", as in " + name +
             " " + option.get_type_name();
   }
   return name + " takes " + WhatItTakes(option) + ", which " + Quoted(given.back()) + " is not";
}

// What the host says of two options that the parse found given together,
// or one without the other; empty for a failure of another kind.
std::string PairMessage(const CLI::ParseError &error, const CLI::Option &first,
                        const CLI::Option &second) {
   if (dynamic_cast<const CLI::ExcludesError *>(&error) != nullptr) {
      return first.get_name() + " and " + second.get_name() +
             " cannot be given together: leave one out";
   }
   if (dynamic_cast<const CLI::RequiresError *>(&error) != nullptr) {
      return first.get_name() + " is given without " + second.get_name() +
             ", which it needs: add it";
   }
   return std::string();
}

}  // namespace

std::string ParseMessage(const CLI::ParseError &error, const CLI::App &program,
                         const CLI::App *command) {
   const std::string message = error.what();
   const std::string where = command != nullptr ? command->get_name() : "autologon-host";
   const CLI::Option *missing = Missing(program, command);
   if (missing != nullptr && dynamic_cast<const CLI::RequiredError *>(&error) != nullptr) {
      return MissingMessage(where, *missing);
   }
   const std::vector<const CLI::Option *> named = Named(message, program, command);
   std::string said = named.empty() ? std::string() : ValueMessage(error, *named.front());
   if (said.empty() && named.size() > 1) {
      said = PairMessage(error, *named[0], *named[1]);
   }
   // Nothing the host's command line declares fails any other way; should
   // one come to, the parser's own account still says what went wrong.
   return !said.empty()
              ? said
              : "the command line does not parse as " + where + " takes it (" + message + ")";
}

}  // namespace cli
