// What `show` and `doctor` of the Linux autologon-host cost on a Winlogon key
// with many values: the built program, run on generated state files of two
// sizes. Reading a key's values is one pass over them, so the time per value
// must stay the same as the key grows: the ratio of the two sizes' times is
// reported next to their ratio of values.
//
//   show_bench HOST [--values SMALL,LARGE] [--repetitions N] [--judge]
//
// With --judge, exit status 1 when a ratio exceeds 1.5 times the ratio of
// values: a linear cost shows a ratio near that of the values, a quadratic
// one near its square.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "names/winlogon_names.h"
#include "size_options.h"

extern char **environ;

namespace {

[[noreturn]] void Broken(const std::string &what) {
   std::fprintf(stderr, "show_bench: %s\n", what.c_str());
   std::exit(2);
}

// A Winlogon key with `values` strings besides the usual ones, as UTF-8.
std::string GeneratedFile(unsigned values) {
   std::string text =
       "Windows Registry Editor Version 5.00\r\n\r\n"
       "[HKEY_LOCAL_MACHINE\\" AUTOLOGON_WINLOGON_KEY
       "]\r\n"
       "\"Shell\"=\"explorer.exe\"\r\n"
       "\"AutoAdminLogon\"=\"0\"\r\n";
   char line[96];
   for (unsigned i = 0; i < values; ++i) {
      std::snprintf(line, sizeof line, "\"Value %06u\"=\"text of value %06u\"\r\n", i, i);
      text += line;
   }
   return text;
}

// Seconds that one run of the host takes, its output discarded.
double RunSeconds(const std::string &host, const std::string &state, const char *command) {
   std::vector<std::string> arguments = {host, "--state", state, command};
   std::vector<char *> argv;
   for (std::string &argument : arguments) {
      argv.push_back(&argument[0]);
   }
   argv.push_back(nullptr);
   posix_spawn_file_actions_t actions;
   posix_spawn_file_actions_init(&actions);
   posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
   posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
   const auto start = std::chrono::steady_clock::now();
   pid_t pid = 0;
   if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
      Broken("cannot run " + host);
   }
   posix_spawn_file_actions_destroy(&actions);
   int status = 0;
   while (waitpid(pid, &status, 0) < 0) {
   }
   const double seconds =
       std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
   // doctor finds automatic logon off: its status is 1.
   if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) {
      Broken(std::string(command) + " failed on " + state);
   }
   return seconds;
}

}  // namespace

int main(int argc, char **argv) {
   if (argc < 2) {
      Broken("usage: show_bench HOST [--values SMALL,LARGE] [--repetitions N] [--judge]");
   }
   const std::string host = argv[1];
   bench_options::SizeOptions options;
   options.repetitions = 3;
   bool judge = false;
   for (int i = 2; i < argc; ++i) {
      if (bench_options::TakeSizeOption(argc, argv, i, "--values", options)) {
         continue;
      }
      if (std::strcmp(argv[i], "--judge") == 0) {
         judge = true;
         continue;
      }
      Broken("usage: show_bench HOST [--values SMALL,LARGE] [--repetitions N] [--judge]");
   }
   const auto [small, large, repetitions] = options;
   char folder[] = "/tmp/show-bench-XXXXXX";
   if (mkdtemp(folder) == nullptr) {
      Broken("cannot make a scratch folder");
   }
   const unsigned sizes[2] = {small, large};
   std::string files[2];
   for (int s = 0; s < 2; ++s) {
      files[s] = std::string(folder) + "/values-" + std::to_string(sizes[s]) + ".reg";
      const std::string text = GeneratedFile(sizes[s]);
      FILE *file = std::fopen(files[s].c_str(), "wb");
      if (file == nullptr || std::fwrite(text.data(), 1, text.size(), file) != text.size() ||
          std::fclose(file) != 0) {
         Broken("cannot write " + files[s]);
      }
   }
   const char *commands[2] = {"show", "doctor"};
   double best[2][2] = {{1e9, 1e9}, {1e9, 1e9}};  // [command][size]
   for (unsigned r = 0; r < repetitions; ++r) {
      for (int c = 0; c < 2; ++c) {
         for (int s = 0; s < 2; ++s) {
            best[c][s] = std::min(best[c][s], RunSeconds(host, files[s], commands[c]));
         }
      }
   }
   for (const std::string &file : files) {
      std::remove(file.c_str());
      std::remove((file + ".lock").c_str());
   }
   rmdir(folder);

   const double valueRatio = static_cast<double>(large) / small;
   bool linear = true;
   std::printf("seconds of the fastest of %u runs of the host\n", repetitions);
   std::printf("%8s %10s %10s %8s\n", "command", "values", "values", "ratio");
   std::printf("%8s %10u %10u\n", "", small, large);
   for (int c = 0; c < 2; ++c) {
      const double ratio = best[c][1] / best[c][0];
      std::printf("%8s %10.3f %10.3f %8.2f\n", commands[c], best[c][0], best[c][1], ratio);
      linear = linear && ratio <= valueRatio * 1.5;
   }
   std::printf("ratio of values %.0f (linear: about that; limit %.1f)\n", valueRatio,
               valueRatio * 1.5);
   return judge && !linear ? 1 : 0;
}
