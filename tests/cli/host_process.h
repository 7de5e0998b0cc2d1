// Runs a program the way a user's shell would, for the end-to-end tests of
// the command-line host: arguments, text on standard input, and what it
// wrote to standard output and standard error, with its exit status.
#ifndef AUTOLOGON_TESTS_CLI_HOST_PROCESS_H
#define AUTOLOGON_TESTS_CLI_HOST_PROCESS_H

#include <string>
#include <utility>
#include <vector>

struct ProcessResult {
   int status = -1;  // the exit status; -1 when the program did not run or end normally
   std::string out;
   std::string err;
};

// `environment` entries are added to (or replace those of) this process's.
// A run of autologon-host with --json is kept for the schema check
// (KeepJsonOutput).
ProcessResult RunProcess(const std::vector<std::string> &arguments, const std::string &input = "",
                         const std::vector<std::pair<std::string, std::string>> &environment = {});

// Where the environment variable AUTOLOGON_TEST_JSON_OBJECTS names a folder,
// and `arguments` run autologon-host (directly or through a shell) with
// --json before the options end, keeps what it printed there: its standard
// output, its arguments and its exit status, for the check of every object
// against docs/autologon-host.schema.json. A run that did not end by exit
// is not kept. RunProcess calls it; a test that starts the host otherwise
// calls it itself.
void KeepJsonOutput(const std::vector<std::string> &arguments, int status, const std::string &out);

// A fresh folder for one test's files, removed with what it holds.
class ScratchFolder {
 public:
   ScratchFolder();
   ~ScratchFolder();
   ScratchFolder(const ScratchFolder &) = delete;
   ScratchFolder &operator=(const ScratchFolder &) = delete;

   const std::string &path() const { return path_; }
   std::string File(const std::string &name) const;

 private:
   std::string path_;
};

#ifndef _WIN32
// What a terminal shows the user, read from the controlling side of a pty
// until `until` appears, or, for an empty `until`, until the program closes
// the terminal (or ten seconds pass).
std::string ReadTerminal(int terminal, const std::string &until = "");
#endif

std::string ReadFile(const std::string &path);
void WriteFile(const std::string &path, const std::string &bytes);
bool FileExists(const std::string &path);

#endif
