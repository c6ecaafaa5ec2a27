// The preview held to what the run that follows does: every claim of
// `velmor --dry-run` about where a file's content ends up, and whether files
// remain, checked against the directory after a quiet run.
//
//   Claims, ReadClaims   what a preview's lines say becomes of each file
//   ExpectPreviewHolds   the preview, then the run, in one directory
#ifndef VELMOR_TESTS_SUPPORT_PREVIEW_CHECK_H_
#define VELMOR_TESTS_SUPPORT_PREVIEW_CHECK_H_

#include <map>
#include <string>
#include <vector>

#include "tests/support/launch.h"

using Files = std::map<std::string, std::string>;  // name -> content

// What a preview says will become of each file: where its content ends up.
struct Claims {
  Files in_dir;      // final name in the directory -> content
  Files in_staging;  // final name in the staging directory -> content
  bool remain = false;
};

// The claims of a preview's transcript lines, given the regular files of
// the directory and of its staging directory before it.
Claims ReadClaims(const std::vector<std::string>& lines, const Files& dir_files,
                  const Files& staged_files);

// Previews dir, checks that the preview changed nothing below watched, then
// runs velmor /q there and adds a failure for every claim the run does not
// bear out. drive_c is drive C: of both runs. Returns the run's result.
RunResult ExpectPreviewHolds(const std::string& dir, const std::string& drive_c,
                             const std::string& watched);

#endif  // VELMOR_TESTS_SUPPORT_PREVIEW_CHECK_H_
