// What the end-to-end tests share: a drive C: and a work directory of their
// own, and the screens a run is expected to show.
#ifndef VELMOR_TESTS_E2E_E2E_H_
#define VELMOR_TESTS_E2E_E2E_H_

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/test_dir.h"

class EndToEnd : public testing::Test {
 protected:
  // The directory to rename, named name, made fresh under the test's root.
  std::string WorkDir(const std::string& name);

  RunResult Velmor(const std::string& cwd,
                   std::vector<std::string> arguments = {},
                   const std::string& input = "");

  std::string DriveC() const { return root_ / "C"; }

  // Runs velmor on a terminal of the given width; returns all it sent.
  // A wrapper (such as strace and its options) runs velmor when given.
  RunResult OnTerminal(const std::string& cwd,
                       std::vector<std::string> arguments, int width,
                       const std::string& input = "",
                       std::vector<std::string> wrapper = {});

  void SetUp() override { MakeDir(DriveC()); }

  TempDir root_;
};

// Joined with CR LF after every line.
std::string Screen(const std::vector<std::string>& lines);

// The banner block of a normal run, up to the empty line before the scan.
std::vector<std::string> BannerLines();

// The screen a terminal shows after bytes: printable characters, CR, LF,
// and the sequences the console sends (clear screen, cursor to a column).
std::vector<std::string> RenderScreen(const std::string& bytes, int width);

// A text padded with blanks to end in column - 1, so that what follows
// stands at column.
std::string UpTo(std::string text, std::size_t column);

#endif  // VELMOR_TESTS_E2E_E2E_H_
