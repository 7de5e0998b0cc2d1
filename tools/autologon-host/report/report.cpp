// The Reporter, which carries a run's results to standard output as text
// or as the one JSON object, and its failures to standard error.
#include "report/report.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <new>

#include <nlohmann/json.hpp>

namespace cli {
namespace {

using Json = Reporter::Json;

// Text that is not UTF-8 (a user name or path given as raw bytes) shows
// each malformed byte as U+FFFD instead of failing the output.
std::string Dump(const Json &json) {
   return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

bool g_outputClosed = false;

// The JSON object that StreamArray began writing on standard output.
struct StreamedObject {
   bool open = false;     // its "{" is written, its "}" is not
   bool inArray = false;  // so is its array's "[", and not its "]"
};
StreamedObject g_streamed;

// What KeepMemoryForFailures sets aside: enough for a run's report.
constexpr std::size_t kKeptBytes = std::size_t{256} * 1024;
char *g_kept = nullptr;

void GiveBackKeptMemory() {
   delete[] g_kept;
   g_kept = nullptr;
   // The next failure throws.
   (void)std::set_new_handler(nullptr);
}

}  // namespace

void KeepMemoryForFailures() {
   if (g_kept == nullptr) {
      g_kept = new (std::nothrow) char[kKeptBytes];
      if (g_kept != nullptr) {
         (void)std::set_new_handler(GiveBackKeptMemory);
      }
   }
}

void StandardOutputWasClosed() {
   g_outputClosed = true;
}

std::string Quote(const std::string &text) {
   // The dump escapes the C0 controls; DEL, the C1 and the bidirectional
   // controls pass it.
   return text_escape::EscapeControls(Dump(Json(text)));
}

Reporter::Reporter(bool json) : json_(json), object_(std::make_unique<Json>(Json::object())) {}

Reporter::~Reporter() = default;

void Reporter::Begin(const std::string &command) {
   (*object_)["command"] = command;
}

void Reporter::Note(const std::string &note) {
   if (json_) {
      (*object_)["note"] = note;
      return;
   }
   text_escape::PrintLine(std::cout, "  note: " + note);
   std::cout.flush();
}

int Reporter::Fail(int status, const std::string &message) {
   text_escape::PrintLine(std::cerr, "autologon-host: " + message);
   std::cerr.flush();
   if (!error_) {
      error_ = message;
   }
   return status;
}

void Reporter::TextLine(const std::string &label, const std::string &text) const {
   if (!json_) {
      text_escape::PrintLine(std::cout, "  " + label + ": " + text);
      std::cout.flush();
   }
}

int Reporter::CheckOutput(int status) const {
   std::cout.flush();
   errno = 0;
   const bool flushed = std::fflush(stdout) == 0;
   const int flushError = errno;
   if (!g_outputClosed && flushed && std::cout.good() && std::ferror(stdout) == 0) {
      return status;
   }
   const std::string reason = g_outputClosed ? " (it is closed)"
                              : flushError != 0
                                  ? std::string(" (") + std::strerror(flushError) + ")"
                                  : std::string();
   std::cerr << "autologon-host: standard output could not be written" << reason
             << ": what the command printed is lost, "
             << (change_ == Change::kMade
                     ? "but the change it made to the machine was made and stays made."
                 : change_ == Change::kUnknown
                     ? "and whether it changed the machine could not be read."
                     : "and it changed nothing on the machine.")
             << std::endl;
   return kOutputError;
}

int Reporter::Finish(int status) {
   if (!json_) {
      return CheckOutput(status);
   }
   if (!object_->contains("command") && !g_streamed.open) {
      (*object_)["command"] = nullptr;
   }
   // A command whose changes could not be kept did not succeed, whatever
   // its handler returned.
   if (status == kMachineError && object_->contains("result")) {
      (*object_)["result"] = false;
   }
   (*object_)["exit_status"] = status;
   if (error_) {
      (*object_)["error"] = *error_;
   }
   if (!g_streamed.open) {
      std::cout << Dump(*object_) << std::endl;
      return CheckOutput(status);
   }
   // The fields not yet written follow those that were: the dump without
   // its "{", made whole before any of it is written.
   const std::string rest = (g_streamed.inArray ? "]," : ",") + Dump(*object_).substr(1);
   std::cout << rest << std::endl;
   g_streamed = StreamedObject();
   return CheckOutput(status);
}

std::ostream &Reporter::ArrayWriter::Next() {
   if (!first_) {
      std::cout << ',';
   }
   first_ = false;
   return std::cout;
}

void Reporter::StreamArray(const std::string &name,
                           const std::function<void(ArrayWriter &)> &elements) {
   if (!json_) {
      return;
   }
   std::string head = Dump(*object_);
   head.pop_back();  // its "}"
   head += (object_->empty() ? "" : ",") + Dump(Json(name)) + ":[";
   *object_ = Json::object();
   std::cout << head;
   g_streamed.open = true;
   g_streamed.inArray = true;
   ArrayWriter writer;
   elements(writer);
   std::cout << ']';
   g_streamed.inArray = false;
}

bool CloseStreamedObject(int status) noexcept {
   if (!g_streamed.open) {
      return false;
   }
   // Digits by hand: nothing here may allocate.
   char tail[48] = "],\"exit_status\":";
   std::size_t length = std::strlen(tail);
   char digits[12];
   std::size_t count = 0;
   unsigned value = status < 0 ? 0u : static_cast<unsigned>(status);
   do {
      digits[count++] = static_cast<char>('0' + value % 10);
      value /= 10;
   } while (value != 0 && count < sizeof digits);
   while (count > 0) {
      tail[length++] = digits[--count];
   }
   tail[length++] = '}';
   tail[length++] = '\n';
   tail[length] = 0;
   (void)std::fputs(g_streamed.inArray ? tail : tail + 1, stdout);
   (void)std::fflush(stdout);
   g_streamed = StreamedObject();
   return true;
}

void Reporter::Result(const std::function<void(Json &)> &fields,
                      const std::function<void()> &text) {
   if (json_) {
      fields(*object_);
      return;
   }
   text();
   std::cout.flush();
}

}  // namespace cli
