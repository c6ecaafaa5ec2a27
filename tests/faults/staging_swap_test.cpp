// A staging directory swapped while a run or an undo moves files through
// it: the directory is renamed away and a link to a directory outside, or
// another directory, is put under its name, while one move is held back
// (strace delays it). The moves go on through the directory the run
// checked, never through what now has its name: nothing reaches the
// outside, every file is still in the directory, and the transcript says
// "Files remain" for the entry the run did not make.
#include <gmock/gmock.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/faults/faults.h"

namespace {

namespace fs = std::filesystem;

enum class Swap { kLink, kDirectory };

// The content of every file below dir, links not followed, by content.
std::multiset<std::string> ContentsBelow(const std::string& dir) {
  std::multiset<std::string> contents;
  for (const fs::directory_entry& entry :
       fs::recursive_directory_iterator(dir)) {
    if (entry.symlink_status().type() == fs::file_type::regular) {
      contents.insert(ReadFile(entry.path()));
    }
  }
  return contents;
}

int EntriesIn(const std::string& dir) {
  std::error_code error;
  int count = 0;
  for (fs::directory_iterator it(dir, error), end; !error && it != end;
       it.increment(error)) {
    ++count;
  }
  return count;
}

// Waits until the staging directory of dir holds entries entries, then
// renames it to "kept" and puts a link to outside or a new directory under
// its name. False when that never happened within 30 s.
bool SwapWhenStaged(const std::string& dir, int entries, Swap swap,
                    const std::string& outside) {
  const std::string staging = dir + "/" + kStaging;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (EntriesIn(staging) < entries) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  fs::rename(staging, dir + "/kept");
  if (swap == Swap::kLink) {
    MakeSymlink(outside, staging);
  } else {
    MakeDir(staging);
  }
  return true;
}

}  // namespace

class StagingSwap : public TracedFaults {
 protected:
  // Runs velmor with arguments in dir, its third move held back for a
  // second and a half, and swaps the staging directory once it holds
  // staged entries.
  RunResult RunSwapped(const std::string& dir,
                       const std::vector<std::string>& arguments, Swap swap,
                       int staged, const std::string& outside) {
    RunOptions options;
    options.Cwd = dir;
    options.DriveC = DriveC();
    options.Arguments = arguments;
    options.Wrapper = {"strace", "-f",
                       "-o",     "/dev/null",
                       "-e",     "trace=renameat2",
                       "-e",     "inject=renameat2:delay_enter=1500000:when=3"};
    Spawned run(options);
    ++TestFigures().Runs;
    EXPECT_TRUE(SwapWhenStaged(dir, staged, swap, outside))
        << "the staging directory never held " << staged << " entries";
    return run.Finish();
  }
};

TEST_F(StagingSwap, NothingLeavesTheDirectory) {
  struct Case {
    const char* What;
    bool Undo;
    Swap To;
  } const cases[] = {
      {"a run, swapped for a link", false, Swap::kLink},
      {"a run, swapped for another directory", false, Swap::kDirectory},
      {"an undo, swapped for a link", true, Swap::kLink},
      {"an undo, swapped for another directory", true, Swap::kDirectory},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    CountCase();
    const std::string root = WorkDir("case-" + std::to_string(++number));
    const std::string dir = root + "/PHOTOS";
    const std::string outside = root + "/outside";
    MakeDir(dir);
    MakeDir(outside);
    if (c.Undo) {
      // Each file's old name is the next one's new name: all but the last
      // go back through the staging directory, which the undo makes.
      for (int i = 2; i <= 7; ++i) {
        WriteFile(dir + "/PHOTOS_" + std::to_string(i) + ".jpg",
                  "photo " + std::to_string(i));
      }
    } else {
      FillFiles(dir, 6, "img", ".jpg");
    }
    const std::multiset<std::string> contents = ContentsBelow(dir);
    if (c.Undo) ExpectQuietRun(Quiet(dir), false);
    const RunResult result =
        RunSwapped(dir,
                   c.Undo ? std::vector<std::string>{"--undo"}
                          : std::vector<std::string>{"/q"},
                   c.To, 2, outside);
    EXPECT_TRUE(ContentsBelow(outside).empty()) << "a file reached the link";
    EXPECT_EQ(ContentsBelow(dir), contents) << "a file left the directory";
    EXPECT_THAT(result.Output, testing::HasSubstr(kFilesRemainLine));
    // What was put under the name is left as it was.
    const fs::file_status status = fs::symlink_status(Staging(dir));
    EXPECT_EQ(status.type(), c.To == Swap::kLink ? fs::file_type::symlink
                                                 : fs::file_type::directory);
    // The files passed through the directory the run checked, and came
    // back: none stays there.
    EXPECT_EQ(EntriesIn(dir + "/kept"), 0);
  }
}
