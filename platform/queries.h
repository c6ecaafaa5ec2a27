// Questions about entries that change nothing.
//
// What stands at a path, whether the process may write into a directory,
// how many entries a directory holds, whether it folds letter case and what
// it drops from the end of a name. None of them creates anything, not even
// the default directory of drive C: that every other service makes on
// demand, so whatever foresees a run (the preview) can ask them, and the
// run can ask them to judge what it made.
// Paths are OS/2 paths (platform/paths.h); a cut path is refused with
// ERROR_FILENAME_EXCED_RANGE.
#ifndef VELMOR_PLATFORM_QUERIES_H_
#define VELMOR_PLATFORM_QUERIES_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors.h"
#include "platform/find.h"
#include "platform/short_text.h"

// Whether drive C: can hold the work files, as far as the drive itself
// tells: NO_ERROR; ERROR_INVALID_DRIVE when it has no directory (no
// VELMOR_DRIVE_C, and no absolute XDG_STATE_HOME or HOME);
// ERROR_FILE_NOT_FOUND when its directory does not exist (the default one
// is made by a run); ERROR_ACCESS_DENIED when the directory is neither the
// user's own nor root's, or group or others may write to it and it is not
// sticky;
// ERROR_CURRENT_DIRECTORY when it is the current directory or lies inside
// it. Every service then refuses drive C: likewise (the last as a missing
// drive, ERROR_INVALID_DRIVE).
[[nodiscard]] APIRET DosQueryDriveC();

// What stands at path, judged without following a link, in the form the
// enumeration delivers: attributes (FILE_SYSTEM for a link, fifo, socket or
// device), size (0 for a directory, saturated at the largest 32-bit signed
// value), the path's last component as name, and the identity's FileId (the
// birth is not asked). Fails with ERROR_FILE_NOT_FOUND when nothing has the
// name, ERROR_PATH_NOT_FOUND when a directory on the way is missing or no
// directory, and entry keeps its fields.
[[nodiscard]] APIRET DosQueryEntry(const ShortText& path, FoundEntry& entry);

// NO_ERROR when the process may make and remove entries in the directory at
// dir and look names up in it (write and search permission, judged with the
// effective ids, as the host's access rules, ACLs and read-only mounts
// decide). For the default directory of drive C: that does not exist yet,
// the answer is for the nearest level that does, where it would be made.
// Otherwise ERROR_ACCESS_DENIED, ERROR_WRITE_PROTECT for a read-only file
// system, or the code of the failed lookup.
[[nodiscard]] APIRET DosQueryWriteAccess(const ShortText& dir);

// The number of entries in the directory at dir, "." and ".." left out:
// every kind and every name, also those the enumeration never delivers. On
// failure count keeps its value.
[[nodiscard]] APIRET DosQueryEntryCount(const ShortText& dir,
                                        std::int32_t& count);

// The names of those entries, in no particular order. Reads the directory
// and looks no name up, so where a file system finds a name by walking its
// directory it is one walk, not one for each name.
[[nodiscard]] APIRET DosQueryEntryNames(const ShortText& dir,
                                        std::vector<std::string>& names);

// Each of those names in turn, handed to each as the directory is read and
// kept nowhere: a directory of a run holds 99,999 names.
[[nodiscard]] APIRET DosQueryEachEntryName(
    const ShortText& dir, const std::function<void(std::string_view)>& each);

// Whether the file system of the directory at dir has room for a new
// directory in it, told from its free counts, making nothing:
// ERROR_DISK_FULL where it counts inodes and none is free, or where it
// counts blocks, a directory takes blocks of its own (as dir does) and no
// block is free; on tmpfs a directory takes none. Counted as the process
// may use them: for root, also what the file system keeps back for it. A
// file system that counts neither (some in user space) is never full
// here. Otherwise NO_ERROR, or the code of the failed query.
[[nodiscard]] APIRET DosQueryRoomForDir(const ShortText& dir);

// Names a directory surely does not hold, told from one reading of its
// names, so that a lookup known to find nothing need not be made (on tmpfs
// a lookup that finds nothing costs about as much as a move). Any other
// name "may be there" and is looked up: one beyond ASCII or with a tilde
// (FAT and NTFS find a file by a short alias no listing shows), every name
// while the directory holds one beyond ASCII (a file system may fold or
// normalize it onto an ASCII one), and a name equal, up to ASCII letter case
// and trailing dots and blanks, to one the directory holds (what a folding
// or dropping directory would find). Nothing is known where the directory
// could not be read whole.
struct AbsentNames {
  bool Known = false;
  std::vector<std::uint64_t> Bits;  // of those forms, two hashed bits each
};
[[nodiscard]] APIRET DosQueryAbsentNames(const ShortText& dir,
                                         AbsentNames& absent);
[[nodiscard]] bool SurelyAbsent(const AbsentNames& absent,
                                std::string_view name);

// Whether a directory looks names up regardless of letter case (FAT, exFAT,
// NTFS as Windows uses it, ext4 with the casefold attribute). Told by a
// probe, not by a table of file systems: the name of an entry with a letter
// is looked up with every letter's case swapped, and the directory folds
// when that finds an entry the listing does not hold under the swapped name
// (identities are not compared there: file systems in user space number one
// file anew under each name). Such a file system may also go on answering
// for the variant for a while after the entry itself is moved away, so
// what a probe asks about is chosen to be what stays: entries other than
// regular files first, then the directory's own name in its parent, regular
// files last. Where no name has a letter, not even the directory's own,
// nothing there can fold onto another name: kExact. On failure folding
// keeps its value.
enum class CaseFolding { kExact, kFolds };
[[nodiscard]] APIRET DosQueryCaseFolding(const ShortText& dir,
                                         CaseFolding& folding);

// What a directory drops from the end of a name it stores: some FAT drivers
// drop trailing dots, or blanks too (fusefat 0.3 stores "a ." as "a"), so a
// file moved to such a name gets a shorter one. Told by looking only, not
// by a table of file systems: an entry's name with a dot (then a blank)
// added is looked up, and the directory drops it when that finds an entry
// while the listing holds no such name, not even up to case. Where the
// longer name is not found, the entry's own name is asked too: a file moved
// away meanwhile proves nothing. A directory with no entries drops nothing.
// Fails with the host's code, drop left as it was, where dir cannot be
// opened.
struct TrailingDrop {
  bool Dots = false;
  bool Blanks = false;
};
[[nodiscard]] APIRET DosQueryTrailingDrop(const ShortText& dir,
                                          TrailingDrop& drop);

// The form of name a folding directory compares: two names differ at most
// in letter case (ASCII letters and, in names that are UTF-8, every letter
// with a simple upper-case form) exactly when their folded forms are equal.
// A key to compare and look up by, not a name to show or make.
std::string FoldedName(std::string_view name);

// Whether every file system compares name with others as FoldedName does
// where it folds letter case, and byte for byte where it does not: true for
// a name of ASCII characters alone. Beyond ASCII a file system may fold or
// normalize by tables of its own.
[[nodiscard]] bool NameComparesAlike(std::string_view name);

// How many more handles the process may open now, about: its limit less
// the lowest handle free (0 when none is). A walk bounds by it how many
// directories it holds open at once.
[[nodiscard]] int DosQueryHandleRoom();

#endif  // VELMOR_PLATFORM_QUERIES_H_
