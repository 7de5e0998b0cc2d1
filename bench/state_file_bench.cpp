// The state file's cost as the Linux autologon-host pays it, on files of the
// size an export of a whole hive has: load a generated file, run the set
// command on the loaded machine, save it again. The time per key must stay
// the same as the file grows: the ratio of the two sizes' times is reported
// next to their ratio of keys (10 for the default sizes; 12 is the goal's
// limit), with the throughput in MB/s of file read and written (the save
// includes flushing the file to the disk), and the peak memory of one run in
// a process of its own (the host's steps: load, the digest of the loaded
// machine, set, the digest again, save) next to the file's size, for the
// generated files and for files of the same sizes made of many small values
// in one key and of a few long values. A crafted
// file, one key whose N values are first deleted and then set, must load in
// linear time too. Files of the shapes a crafted file may take beside them:
// the Winlogon key full of numbers or of empty strings (every command reads
// it, show lists it, a set compares it before and after) and deletion lines
// of UTF-8, four values per key of the size. With --host, the peak memory of
// each command of the built autologon-host on those files of the larger
// size too, the whole process counted, next to the file's size.
//
//   state_file_bench [--keys SMALL,LARGE] [--repetitions N] [--judge] [--host PATH]
//
// With --judge, exit status 1 when the ratio exceeds 1.2 times the ratio of
// keys or the crafted file loads in more than 4 times the values' own time;
// without, the figures are only reported (ctest's smoke run, whose tiny
// files time mostly noise).
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "names/winlogon_names.h"
#include "ostrel_test_hooks.h"
#include "reg_export.h"
#include "size_options.h"
#include "state_file.h"
#include "win32_standin_hooks.h"
#include "wire/wire_messages.h"

namespace {

[[noreturn]] void Broken(const std::string &what) {
   std::fprintf(stderr, "state_file_bench: %s\n", what.c_str());
   std::exit(2);
}

// A file as reg export writes one: UTF-16LE with a byte-order mark, CRLF,
// keys in tree order a few levels deep, each with a string, a number and a
// wrapped binary value, and the Winlogon key that set changes.
std::string GeneratedFile(unsigned keys) {
   return reg_export::KeysFile(
       keys, "\"AutoLogonCount\"=dword:00000003\r\n\"DefaultPassword\"=\"plain text\"\r\n");
}

// The Winlogon key and one more key holding `count` values of the form
// `value` makes of their number.
template <typename Value>
std::string OneKeyFile(unsigned count, Value value) {
   return reg_export::OneKeyFile("SOFTWARE\\Bench", count, value);
}

// As many bytes as the file of `keys` keys, made of small values in one key:
// ten "vNNNNNNN"=dword:00000001 lines per key.
std::string SmallValuesFile(unsigned keys) {
   return OneKeyFile(keys * 10, [](unsigned i) {
      char line[48];
      std::snprintf(line, sizeof line, "\"v%07u\"=dword:00000001\r\n", i);
      return std::string(line);
   });
}

// As many bytes as the file of `keys` keys, made of ten long strings.
std::string LongValuesFile(unsigned keys) {
   return OneKeyFile(10, [keys](unsigned i) {
      return "\"Long" + std::to_string(i) + "\"=\"" + std::string(keys * 25, 'x') + "\"\r\n";
   });
}

// The Winlogon key holding four values per key of the size beside "Shell",
// each the line `data` makes of its number: the keys' file in one key that
// every command reads.
std::string WinlogonValuesFile(unsigned keys, const char *data) {
   return reg_export::WinlogonFile(
       keys * 4, [data](unsigned i) { return reg_export::NumberedValue(i, data); });
}

std::string WinlogonNumbersFile(unsigned keys) {
   return WinlogonValuesFile(keys, "dword:00000001");
}

std::string WinlogonEmptyStringsFile(unsigned keys) {
   return WinlogonValuesFile(keys, "\"\"");
}

// Four deletion lines per key of the size in a key beside the Winlogon key,
// in UTF-8 with LF: the record of deletions, which the registry does not
// hold, is all the file makes.
std::string DeletionLinesFile(unsigned keys) {
   std::string text =
       "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\" AUTOLOGON_WINLOGON_KEY
       "]\n\"Shell\"=\"explorer.exe\"\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Bench]\n";
   for (unsigned i = 0; i < keys * 4; ++i) {
      text += "\"" + std::to_string(i) + "\"=-\n";
   }
   return text;
}

// One key with `values` deletion lines and then the same values set: each
// set takes a deletion out of the record.
std::string CraftedFile(unsigned values, bool deleteFirst = true) {
   std::string text =
       "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Crafted]\r\n";
   char line[64];
   for (unsigned i = 0; deleteFirst && i < values; ++i) {
      std::snprintf(line, sizeof line, "\"v%07u\"=-\r\n", i);
      text += line;
   }
   for (unsigned i = 0; i < values; ++i) {
      std::snprintf(line, sizeof line, "\"v%07u\"=dword:00000001\r\n", i);
      text += line;
   }
   return text;
}

void WriteWhole(const std::string &path, const std::string &bytes) {
   FILE *file = std::fopen(path.c_str(), "wb");
   if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
       std::fclose(file) != 0) {
      Broken("cannot write " + path);
   }
}

void Set() {
   const std::string argument = wire::SetArgument("CORP\\alice", "Bench-pw-4471");
   RpcCommandData data = {};
   data.argument = argument.data();
   data.argumentLength = static_cast<uint32_t>(argument.size());
   if (AutologonSet(&data) != TRUE) {
      Broken("set failed");
   }
   OstrelTest_Reset();
}

// Seconds of the fastest repetition, whole and by step.
struct Figures {
   unsigned keys = 0;
   double bytes = 0;  // read plus written
   double seconds = 1e30;
   double load = 0;
   double set = 0;
   double save = 0;
};

double Since(std::chrono::steady_clock::time_point start) {
   return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One size's generated file and the best run on it so far.
class Size {
 public:
   Size(const std::string &folder, unsigned keys)
       : path_(folder + "/machine-" + std::to_string(keys) + ".reg"),
         original_(GeneratedFile(keys)),
         figures_{keys, 0} {}
   ~Size() { std::remove(path_.c_str()); }
   Size(const Size &) = delete;
   Size &operator=(const Size &) = delete;

   void Run() {
      WriteWhole(path_, original_);
      // As in a new process of the host: the machine loaded before is gone.
      win32_standin::ResetToFreshInstall();
      const auto start = std::chrono::steady_clock::now();
      if (const state_file::Result<void> done = state_file::Load(path_); !done) {
         Broken(done.error().message);
      }
      const double load = Since(start);
      Set();
      const double set = Since(start) - load;
      if (const state_file::Result<void> done = state_file::Save(path_); !done) {
         Broken(done.error().message);
      }
      const double seconds = Since(start);
      if (seconds < figures_.seconds) {
         figures_.seconds = seconds;
         figures_.load = load;
         figures_.set = set;
         figures_.save = seconds - load - set;
      }
      struct stat saved;
      if (stat(path_.c_str(), &saved) != 0) {
         Broken("the saved file is gone");
      }
      figures_.bytes = static_cast<double>(original_.size()) + static_cast<double>(saved.st_size);
   }

   const Figures &figures() const { return figures_; }

 private:
   std::string path_;
   std::string original_;
   Figures figures_;
};

// The most memory a process held since the mark was last reset, in bytes.
double PeakBytes() {
   std::ifstream status("/proc/self/status");
   for (std::string line; std::getline(status, line);) {
      if (line.compare(0, 6, "VmHWM:") == 0) {
         return std::atof(line.c_str() + 6) * 1024;
      }
   }
   return 0;
}

// The peak memory of the host's steps on the file `generate` makes of
// `keys`, in a process of its own, the generation and the writing of the
// file not counted: the peak mark is reset after them.
double PeakOfOneRun(const std::string &folder, std::string (*generate)(unsigned), unsigned keys,
                    double &fileBytes) {
   const std::string path = folder + "/peak.reg";
   {
      const std::string file = generate(keys);
      fileBytes = static_cast<double>(file.size());
      WriteWhole(path, file);
   }
   int channel[2];
   if (pipe(channel) != 0) {
      Broken("no pipe");
   }
   const pid_t child = fork();
   if (child == 0) {
      malloc_trim(0);
      std::ofstream("/proc/self/clear_refs") << "5";
      win32_standin::ResetToFreshInstall();
      if (!state_file::Load(path) || (state_file::DigestOfContents(), Set(), false) ||
          (state_file::DigestOfContents(), !state_file::Save(path))) {
         _exit(1);
      }
      const double peak = PeakBytes();
      _exit(write(channel[1], &peak, sizeof peak) == sizeof peak ? 0 : 1);
   }
   close(channel[1]);
   double peak = 0;
   if (read(channel[0], &peak, sizeof peak) != sizeof peak) {
      Broken("the peak memory run failed");
   }
   close(channel[0]);
   waitpid(child, nullptr, 0);
   std::remove(path.c_str());
   return peak;
}

// The peak resident memory of the host at `host` running `command` on the
// file at `path`, in a process of its own (the bench's memory it shared
// until the exec not counted), in bytes; its exit status in `status`.
double HostPeak(const std::string &host, const std::string &path,
                const std::vector<std::string> &command, int &status) {
   std::vector<std::string> arguments = {host, "--state", path};
   arguments.insert(arguments.end(), command.begin(), command.end());
   std::vector<char *> argv;
   for (std::string &argument : arguments) {
      argv.push_back(&argument[0]);
   }
   argv.push_back(nullptr);
   int input[2];
   if (pipe(input) != 0) {
      Broken("no pipe");
   }
   const pid_t child = fork();
   if (child == 0) {
      dup2(input[0], STDIN_FILENO);
      close(input[1]);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      malloc_trim(0);
      std::ofstream("/proc/self/clear_refs") << "5";
      execv(host.c_str(), argv.data());
      _exit(121);
   }
   close(input[0]);
   (void)!write(input[1], "Bench-pw-4471\n", 14);
   close(input[1]);
   int wait = 0;
   struct rusage usage = {};
   if (wait4(child, &wait, 0, &usage) != child || !WIFEXITED(wait)) {
      Broken("the host did not end by itself");
   }
   status = WEXITSTATUS(wait);
   return static_cast<double>(usage.ru_maxrss) * 1024;
}

// Seconds to load the crafted file of `values` values (or, without
// `deleteFirst`, the same values only), the fastest of `repetitions`.
double CraftedLoad(const std::string &folder, unsigned values, unsigned repetitions,
                   bool deleteFirst = true) {
   const std::string path = folder + "/crafted.reg";
   WriteWhole(path, CraftedFile(values, deleteFirst));
   double best = 1e30;
   for (unsigned i = 0; i < repetitions; ++i) {
      win32_standin::ResetToFreshInstall();
      const auto start = std::chrono::steady_clock::now();
      if (const state_file::Result<void> done = state_file::Load(path); !done) {
         Broken(done.error().message);
      }
      best = std::min(best, Since(start));
   }
   std::remove(path.c_str());
   return best;
}

}  // namespace

int main(int argc, char **argv) {
   bench_options::SizeOptions options;
   options.repetitions = 15;
   bool judge = false;
   std::string host;
   for (int i = 1; i < argc; ++i) {
      if (bench_options::TakeSizeOption(argc, argv, i, "--keys", options)) {
         continue;
      }
      if (std::strcmp(argv[i], "--judge") == 0) {
         judge = true;
         continue;
      }
      if (std::strcmp(argv[i], "--host") == 0 && i + 1 < argc) {
         host = argv[++i];
         continue;
      }
      std::fprintf(stderr,
                   "usage: state_file_bench [--keys SMALL,LARGE] [--repetitions N] [--judge] "
                   "[--host PATH]\n");
      return 2;
   }
   const auto [small, large, repetitions] = options;
   char pattern[] = "/tmp/state-file-bench-XXXXXX";
   if (mkdtemp(pattern) == nullptr) {
      Broken("cannot make a scratch folder");
   }
   // First, while this process holds little that a child would share: the
   // generated files, and files of the same sizes made of many small values
   // in one key and of a few long values.
   struct Shape {
      const char *name;
      std::string (*generate)(unsigned);
   };
   const Shape shapes[] = {{"keys", GeneratedFile},
                           {"small values", SmallValuesFile},
                           {"long values", LongValuesFile},
                           {"wl numbers", WinlogonNumbersFile},
                           {"wl empty", WinlogonEmptyStringsFile},
                           {"deletions", DeletionLinesFile}};
   // The shapes from here on are the crafted ones.
   constexpr std::size_t kFirstCrafted = 3;
   struct Peak {
      const char *shape;
      unsigned keys;
      double fileBytes;
      double bytes;
   };
   std::vector<Peak> peaks;
   for (const Shape &shape : shapes) {
      for (unsigned keys : {small, large}) {
         Peak peak{shape.name, keys, 0, 0};
         peak.bytes = PeakOfOneRun(pattern, shape.generate, keys, peak.fileBytes);
         peaks.push_back(peak);
      }
   }
   // The host's commands on the crafted shapes of the larger size.
   struct HostPeakFigure {
      const char *shape;
      std::string command;
      double fileBytes;
      double bytes;
   };
   std::vector<HostPeakFigure> hostPeaks;
   if (!host.empty()) {
      const std::vector<std::vector<std::string>> commands = {
          {"set", "CORP\\alice", "--password-stdin"},
          {"--json", "show"},
          {"show"},
          {"query"},
          {"clear"},
          {"doctor"}};
      const std::string path = std::string(pattern) + "/host.reg";
      for (std::size_t s = kFirstCrafted; s < std::size(shapes); ++s) {
         const Shape &shape = shapes[s];
         const std::string file = shape.generate(large);
         for (const std::vector<std::string> &command : commands) {
            WriteWhole(path, file);
            std::remove((path + ".lock").c_str());
            int status = 0;
            const double bytes = HostPeak(host, path, command, status);
            // doctor says 1 when automatic logon is off, 7 when it cannot
            // rule a finding out; every other command succeeds.
            const bool doctor = command.back() == "doctor";
            if (status != 0 && !(doctor && (status == 1 || status == 7))) {
               Broken("the host's " + command.front() + " failed on the " + shape.name + " file");
            }
            const std::string name = command.front() == "set"      ? "set"
                                     : command.front() == "--json" ? "--json show"
                                                                   : command.front();
            hostPeaks.push_back({shape.name, name, static_cast<double>(file.size()), bytes});
         }
      }
      std::remove(path.c_str());
      std::remove((path + ".lock").c_str());
   }
   Figures figures[2];
   {
      Size sizes[] = {Size(pattern, small), Size(pattern, large)};
      // Interleaved, so that other work on the machine weighs on both alike.
      for (unsigned i = 0; i < repetitions; ++i) {
         sizes[0].Run();
         sizes[1].Run();
      }
      figures[0] = sizes[0].figures();
      figures[1] = sizes[1].figures();
   }
   // The crafted file beside the same values without their deletions: the
   // deletions may cost a few times the values' own time, never a factor
   // that grows with their number.
   const unsigned craftedValues = large * 4;
   const double crafted = CraftedLoad(pattern, craftedValues, repetitions);
   const double valuesOnly = CraftedLoad(pattern, craftedValues, repetitions, false);
   rmdir(pattern);

   std::printf("load, set and save; seconds of the fastest of %u runs\n", repetitions);
   std::printf("%8s %8s %8s %8s %8s %8s %8s\n", "keys", "MB", "load", "set", "save", "total",
               "MB/s");
   for (const Figures &f : figures) {
      std::printf("%8u %8.1f %8.3f %8.4f %8.3f %8.3f %8.1f\n", f.keys, f.bytes / 1e6, f.load, f.set,
                  f.save, f.seconds, f.bytes / 1e6 / f.seconds);
   }
   std::printf(
       "peak memory of one run (load, digest, set, digest, save); a file of small values\n"
       "holds ten per key of the size, one of long values ten of 25 characters per key\n");
   std::printf("%-13s %8s %8s %10s %8s\n", "file", "size", "file MB", "peak MB", "x file");
   for (const Peak &peak : peaks) {
      std::printf("%-13s %8u %8.1f %10.1f %8.2f\n", peak.shape, peak.keys, peak.fileBytes / 1e6,
                  peak.bytes / 1e6, peak.bytes / peak.fileBytes);
   }
   if (!hostPeaks.empty()) {
      std::printf(
          "peak memory of autologon-host, the whole process, on the crafted files of the size\n"
          "%u (four values or deletion lines per key)\n",
          large);
      std::printf("%-13s %-12s %8s %10s %8s\n", "file", "command", "file MB", "peak MB", "x file");
      for (const HostPeakFigure &peak : hostPeaks) {
         std::printf("%-13s %-12s %8.1f %10.1f %8.2f\n", peak.shape, peak.command.c_str(),
                     peak.fileBytes / 1e6, peak.bytes / 1e6, peak.bytes / peak.fileBytes);
      }
   }
   const double keyRatio = static_cast<double>(large) / small;
   const double ratio = figures[1].seconds / figures[0].seconds;
   std::printf("time ratio %.2f for %.0f times the keys (linear: %.0f, goal: at most %.1f)\n",
               ratio, keyRatio, keyRatio, keyRatio * 1.2);
   const double craftedRatio = crafted / valuesOnly;
   std::printf(
       "crafted file, one key of %u values deleted then set: load %.3f s, %.2f times "
       "the %.3f s of the values alone (goal: at most 4)\n",
       craftedValues, crafted, craftedRatio, valuesOnly);
   return judge && (ratio > keyRatio * 1.2 || craftedRatio > 4) ? 1 : 0;
}
