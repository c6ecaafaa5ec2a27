// The preview held to what the run that follows does: every claim of
// `velmor --dry-run` about where a file's content ends up, and whether files
// remain, checked against the directory after a quiet run.
//
//   Claims, ReadClaims   what a preview's lines say becomes of each file
//   ExpectPreviewHolds   the preview, then the run, in one directory
#ifndef VELMOR_TESTS_SUPPORT_PREVIEW_CHECK_H_
#define VELMOR_TESTS_SUPPORT_PREVIEW_CHECK_H_

#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/launch.h"

using Files = std::map<std::string, std::string>;  // name -> content

// What a preview says will become of each file: where its content ends up.
struct Claims {
  Files in_dir;      // final name in the directory -> content
  Files in_staging;  // final name in the staging directory -> content
  bool remain = false;
  std::string stop;  // the line of a stop, when the preview says the run stops
  std::set<std::string> released;  // old names of the files made writable
  // Where each file the run lists ends up, relative to the directory.
  std::map<std::string, std::string> ends_at;
};

// The claims of a preview's transcript lines, given the regular files of
// the directory and of its staging directory before it: in_dir and
// in_staging are the whole of what each then holds (files the preview does
// not name keep their names; when the directory is drive C:'s, its work
// files are gone). The lines of an interrupted run to finish first are
// played before the run's own.
Claims ReadClaims(const std::vector<std::string>& lines, const Files& dir_files,
                  const Files& staged_files, bool dir_is_drive_c = false);

// Previews dir, checks that the preview changed nothing below watched, then
// runs velmor /q there and adds a failure for every claim the run does not
// bear out: the regular files of the directory and of its staging
// directory exactly as claimed, "Files remain" exactly where the preview
// said "Files would remain", the same stop where it said the run stops,
// the files named as released read-only before and writable after, the
// others read-only still (unless another link was released), and the
// run's promise (nothing lost, changed or replaced below watched).
// drive_c is drive C: of both runs (a path that does not exist stands for
// a missing drive). view tells what a mounted file system shows less than
// a local disk. modifiers go before both commands (the run's is then
// --quiet, the Unix spelling of /q, which takes them). Returns the run's
// result.
struct FileSystemView {
  // watched as a share's server holds it, where the snapshots are taken:
  // the inode numbers an sshfs mount shows change with a hard link.
  std::string SeenAs;
  // The one mode every directory shows where the file system keeps no
  // modes (FAT, exFAT, NTFS by FUSE); -1 where it keeps them.
  int FixedDirMode = -1;
};
RunResult ExpectPreviewHolds(const std::string& dir, const std::string& drive_c,
                             const std::string& watched,
                             const FileSystemView& view = {},
                             const std::vector<std::string>& modifiers = {});

#endif  // VELMOR_TESTS_SUPPORT_PREVIEW_CHECK_H_
