/*
 * The state file of the command-line host: the simulated machine kept
 * between runs, its registry and a record of its LSA private data, in the
 * registry file format that regedit and `reg export` write, so that a copy
 * of a real machine's exported key can be loaded and the result taken back
 * with `reg import`.
 *
 * reg import only adds and overwrites values, so a value deleted on the
 * simulated machine is written as a deletion line ("name"=-), and one read
 * from such a line stays recorded as deleted, until something writes it
 * again: importing the file deletes it on the real machine too. Deletions
 * are kept in the order they were made, by a loaded line or a Win32 call. Likewise a
 * [-key] line read from a file is written back where that key is listed,
 * before the key's lines when the key was made again after it, and deletes
 * the key on the real machine as it did on the simulated one.
 *
 * LSA private data is never written: the file records only that a secret
 * exists and its length in UTF-16 code units, on a comment line that regedit
 * ignores. Loading such a record stores a placeholder of that length; the
 * content of a secret does not survive a save and a load.
 */
#ifndef AUTOLOGON_HOST_STATE_FILE_STATE_FILE_H
#define AUTOLOGON_HOST_STATE_FILE_STATE_FILE_H

#include <optional>
#include <string>
#include <vector>

#include <windows.h>

// The host's persistence of the simulated machine, through the stand-in's
// snapshot of its registry and LSA and its report of registry changes.
namespace state_file {

// A state file's content, as it is on the disk.
using Bytes = std::vector<BYTE>;

// Why a state file could not be read, parsed or written.
struct StateFileError {
   std::string file;
   unsigned line = 0;  // 1-based; 0 when the fault is not on one line
   std::string reason;

   // "FILE:LINE: reason", or "FILE: reason" without a line.
   std::string Describe() const;
};

// The outcome of a state-file operation: a failure, with its error, or
// nothing on success, so that `if (StateFileFailure failure = Save(path))`
// reads as what it tests.
using StateFileFailure = std::optional<StateFileError>;

// Replaces the whole simulated registry and LSA private data with what the
// file holds, each line applied through the registry in file order, as the
// Win32 calls would apply it. A file that cannot be read or does not parse
// leaves the machine as it was; so does a key deeper than the 512 levels Windows
// allows. `source` names the file in errors. A path that is no regular file
// (a FIFO, a device, a directory) is refused before it is opened.
StateFileFailure Apply(const Bytes &content, const std::string &source);
// `loaded`, when given, receives the file's bytes as they were read.
StateFileFailure Load(const std::string &path, Bytes *loaded = nullptr);

// The machine as a registry file: UTF-16LE with a byte-order mark and CRLF
// line ends, as regedit writes it. Keys come in regedit's order, values in
// their creation order and then the deleted ones in the order they were
// deleted (by a loaded line or a Win32 call); a key is written when it
// has values or deleted values or no subkeys (the keys on the way to it are
// implied). Only forms that Windows' and Wine's reg import read back alike
// are written: a string holding a line break is written as hex(1).
Bytes Contents();

// Writes Contents() to `path` atomically: into a temporary file
// beside it, flushed to disk, then renamed over it. A symbolic link is
// followed and its target replaced (a dangling link creates it); an existing
// file keeps its owner, group and mode, and is refused when this process may
// not write it or it is no regular file. A failure leaves any earlier file
// as it was. The temporary file (".NAME.XXXXXX") is locked (flock) while it
// is written and removed when SIGINT, SIGTERM or SIGHUP ends the process
// meanwhile; a save also removes those of earlier saves whose lock is free,
// which no live process is writing. Saves in one process take turns.
StateFileFailure Save(const std::string &path);

// The file that `path` ends at after following symbolic links, in `target`:
// the file Save writes, so that a link stays a link. A link that
// points nowhere ends at the file it names, which the save creates. An error
// when a link cannot be read or the chain is longer than 40 links.
StateFileFailure FollowLinks(const std::string &path, std::string &target);

}  // namespace state_file

#endif
