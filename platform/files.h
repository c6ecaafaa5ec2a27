// Files and directories: attributes, moves, deletes, directories.
//
// The attribute query, DosQueryPathInfo, is declared with the enumeration
// (platform/find.h), whose entries it reports alike. Every service takes
// OS/2 paths (platform/paths.h) and fails with a code and no other effect. A
// path that was cut at 255 characters is refused with
// ERROR_FILENAME_EXCED_RANGE before anything reaches the host.
#ifndef VELMOR_PLATFORM_FILES_H_
#define VELMOR_PLATFORM_FILES_H_

#include <cstdint>

#include "platform/errors.h"
#include "platform/find.h"
#include "platform/paths.h"
#include "platform/short_text.h"

// Replaces the attribute word of a regular file. Only read-only has a host
// meaning: clear gives the owner write permission, set removes every write
// permission. Dates are kept. A link is never followed.
[[nodiscard]] APIRET DosSetPathInfo(const ShortText& path,
                                    std::uint32_t attributes);

// DosSetPathInfo of the entry name of the anchored directory dir.
[[nodiscard]] APIRET DosSetPathInfoAt(Anchor dir, const ShortText& name,
                                      std::uint32_t attributes);

// Moves the entry at from to to on the same drive. Never replaces an
// existing target, of any kind, where POSIX rename(2) would: the move fails
// with ERROR_FILE_EXISTS and the entry stays. A link is moved, never its
// target. On file systems that refuse an atomic no-replace rename it falls
// back to link and unlink, and where links are refused too, to a check that
// the target is absent right before the rename; that last form cannot stop
// another process creating the target in between. A fallback is remembered
// for that file system for the rest of the run only when the file system
// refuses the form for an entry of velmor's own too: an empty, hidden
// scratch file made and removed in the staging directory (one a killed run
// left goes with that directory's removal). A file that refuses a link for
// itself (an immutable or append-only file, a link the host's protected
// hard links forbid) is never moved by the check and rename: its move fails
// with ERROR_ACCESS_DENIED and it stays, and the next move is made the safe
// way again. Every other refusal fails the move.
//
// After the link, the old name is taken out of the way by a plain rename to
// a hidden scratch name of velmor's own in the held staging directory
// (.velmor-aside.*), which replaces nothing, and removed there only when it
// is the linked file: a version another program saved under the old name in
// between is given back to it by link, or, where the name has been taken
// again, stays under the scratch name, which the enumeration never delivers
// (so the staging directory remains, and a run says so). A kill leaves
// every file a name. Where no staging directory is held on the move's file
// system, the old name is unlinked only while it names the linked file,
// which leaves the instant between that check and the unlink; where the
// file system shows two names of one file as two inodes (sshfs), no check
// can tell, and the old name goes as a plain unlink would take it.
[[nodiscard]] APIRET DosMove(const ShortText& from, const ShortText& to);

// DosMove of the entry from_name of the anchored directory from to the
// name to_name of the anchored directory to (bare names,
// platform/paths.h): no path is built, so no path length limits it.
[[nodiscard]] APIRET DosMoveAt(Anchor from, const ShortText& from_name,
                               Anchor to, const ShortText& to_name);

// Deletes a file (never a directory).
[[nodiscard]] APIRET DosDelete(const ShortText& path);

// DosDelete of the entry name of the anchored directory dir.
[[nodiscard]] APIRET DosDeleteAt(Anchor dir, const ShortText& name);

// Makes a directory, mode 0700 so nobody else sees files while they are
// staged; fails with ERROR_FILE_EXISTS when any entry has the name.
[[nodiscard]] APIRET DosCreateDir(const ShortText& path);

// Removes a directory; fails with ERROR_DIR_NOT_EMPTY while entries remain.
// The name of the staging directory held (platform/paths.h) is removed only
// while it still names that directory, which is then let go: an entry put
// under the name since is left alone (ERROR_ACCESS_DENIED). The empty
// scratch files of moves (DosMove) in it do not keep it, nor the scratch
// names of old names a killed move left on files that have another name.
[[nodiscard]] APIRET DosDeleteDir(const ShortText& path);

// Identity of the running program's own file, which a run leaves out. On
// Linux the kernel names the file it runs (/proc/self/exe); elsewhere the
// name the program was started by (argv[0], looked up in PATH as a shell
// does) is taken at its word. Asked of the host once a process: every call
// gives the first call's answer, so a file put under the program's name
// while it runs is not taken for it. Fails with ERROR_FILE_NOT_FOUND,
// leaving id unchanged, where the host cannot tell (on Linux: /proc is not
// mounted).
// A run then goes on and says nothing: no file is left out as the program's
// own, and a program file in the directory is renamed like any other file
// (its content is safe as every file's is; only its name changes).
[[nodiscard]] APIRET DosQueryProgramId(FileId& id);

#endif  // VELMOR_PLATFORM_FILES_H_
