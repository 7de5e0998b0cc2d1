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

#include <array>
#include <string>
#include <vector>

#include <windows.h>

#include "support/result.h"

// The host's persistence of the simulated machine, through the stand-in's
// snapshot of its registry and LSA and its report of registry changes.
namespace state_file {

// A state file's content, as it is on the disk.
using Bytes = std::vector<BYTE>;

// Every operation here fails with a machine error (the state file is the
// simulated machine) whose message names the file as "FILE:LINE: reason",
// or "FILE: reason" where the fault is on no one line; the line is 1-based.
using outcome::Result;
outcome::Error StateFileError(const std::string &file, unsigned line, const std::string &reason);

// A state file as it was named, and the file that its symbolic links end at,
// found once: the file locked, loaded and replaced is that one, also when a
// link is pointed elsewhere meanwhile. Errors name the file as it was named.
struct StatePath {
   std::string shown;
   std::string file;
};
// An error when a link cannot be read (see FollowLinks).
[[nodiscard]] Result<StatePath> Resolve(const std::string &path);

// Replaces the whole simulated registry and LSA private data with what the
// file holds, each line applied through the registry in file order, as the
// Win32 calls would apply it. A file that cannot be read or does not parse
// leaves the machine as it was; so does a key deeper than the 512 levels
// Windows allows, a key name longer than 255 characters or a value name
// longer than 16,383. `source` names the file in errors.
[[nodiscard]] Result<void> Apply(const Bytes &content, const std::string &source);
// Load of a resolved path: a path that is no regular file (a FIFO, a device,
// a directory, a link put there since it was resolved) is refused before it
// is opened. Load of a path resolves it first.
[[nodiscard]] Result<void> Load(const StatePath &path);
[[nodiscard]] Result<void> Load(const std::string &path);

// The machine as a registry file: UTF-16LE with a byte-order mark and CRLF
// line ends, as regedit writes it. Keys come in regedit's order, values in
// their creation order and then the deleted ones in the order they were
// deleted (by a loaded line or a Win32 call); a key is written when it
// has values or deleted values or no subkeys (the keys on the way to it are
// implied). Only forms that Windows' and Wine's reg import read back alike
// are written: a string holding a line break is written as hex(1).
Bytes Contents();

// A digest (SHA-256) of Contents(), made without holding the file's text:
// the same for two machines exactly when a save would write them alike.
using ContentsDigest = std::array<BYTE, 32>;
ContentsDigest DigestOfContents();

// Writes Contents() to the file atomically: into a temporary file beside
// it, flushed to disk, then renamed over it. Save of a path follows its
// symbolic links first, so that a link stays a link and its target is
// replaced (a dangling link creates it); a resolved path is not followed
// again. An existing file keeps its owner, group and mode, and is refused
// when this process may not write it or it is no regular file. Only its
// owner or root can keep its owner: saved by another user who may write it
// (a member of its group), it keeps its group and mode but becomes that
// user's, which `note` then says (a success all the same). A failure
// leaves any earlier file as it was, and so does a file size limit (ulimit
// -f), which fails the save instead of ending the process.
//
// The temporary file, ".NAME.autologon-save-RANDOM.tmp", begins with a mark
// naming its RANDOM part until it is written whole, is locked (flock) while
// it is written, and is removed when the save fails or a signal that a
// process may catch ends the process meanwhile. A save also removes those of
// earlier saves of the file that carry the mark of their own name and whose
// lock is free, which a save killed outright (or a power loss) left behind;
// no other file, whatever its name. Saves in one process take turns.
[[nodiscard]] Result<void> Save(const StatePath &path, std::string *note = nullptr);
[[nodiscard]] Result<void> Save(const std::string &path, std::string *note = nullptr);

// The file that `path` ends at after following symbolic links:
// the file Save writes, so that a link stays a link. A link that
// points nowhere ends at the file it names, which the save creates. An error
// when a link cannot be read or the chain is longer than 40 links.
[[nodiscard]] Result<std::string> FollowLinks(const std::string &path);

}  // namespace state_file

#endif
