// The base fixture of the suites that run the built binary: a temporary
// root of the test's own holding drive C: (made empty before each test) and
// the directories to rename, with the runs a test makes in them.
//
//   DriveC, WorkDir, Staging   where things are
//   Velmor, Quiet, OnTerminal  velmor run in a directory on drive C:
//   Snap, PromiseFor           a snapshot of the root, and the promise of a
//                              run in some directories
#ifndef VELMOR_TESTS_SUPPORT_FIXTURE_H_
#define VELMOR_TESTS_SUPPORT_FIXTURE_H_

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/figures.h"
#include "tests/support/files.h"
#include "tests/support/journal.h"
#include "tests/support/launch.h"
#include "tests/support/promise.h"
#include "tests/support/snapshot.h"
#include "tests/support/texts.h"

class VelmorTest : public testing::Test {
 protected:
  // Makes drive C: and starts the test's figures at zero.
  void SetUp() override;

  std::string DriveC() const { return root_ / "C"; }
  // Drive C:'s history removed: the next run makes the journal directory
  // anew, so that every case of a table makes the same calls.
  void ForgetHistory() const;
  // The directory to rename, named name, made fresh under the test's root.
  std::string WorkDir(const std::string& name);
  std::string Staging(const std::string& dir) const {
    return dir + "/" + kStaging;
  }

  RunResult Velmor(const std::string& cwd,
                   std::vector<std::string> arguments = {},
                   const std::string& input = "");

  // velmor /q in dir, counted in the test's figures; drive_c, when given,
  // instead of the test's drive C:.
  RunResult Quiet(const std::string& dir, const std::string& drive_c = "");

  // Runs velmor on a terminal of the given width; returns all it sent.
  // A wrapper (such as strace and its options) runs velmor when given.
  RunResult OnTerminal(const std::string& cwd,
                       std::vector<std::string> arguments, int width,
                       const std::string& input = "",
                       std::vector<std::string> wrapper = {});

  // Both --undo --dry-run and --undo in dir say exactly line and end with
  // status 1, and neither changes anything below dir nor makes the staging
  // directory: a refused journal is refused before the first move.
  void ExpectUndoRefused(const std::string& dir, const std::string& line);

  Snapshot Snap() const { return TakeSnapshot(root_.path()); }
  Promise PromiseFor(std::vector<std::string> dirs) const;

  TempDir root_;
};

#endif  // VELMOR_TESTS_SUPPORT_FIXTURE_H_
