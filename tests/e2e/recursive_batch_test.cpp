// --recursive over trees of more directories than one batch of journals
// made durable together: what it prints is what each directory's own run
// prints, a lock held by another process makes the walk wait without a
// deadlock, and runs that rename nothing leave the first run to undo.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/e2e.h"

namespace {

using Files = std::map<std::string, std::string>;

// The dirs of a tree of 70 (the top and 69 below it), parents first,
// children in byte order, as the walk goes: every fifth a child of the one
// before, and the one after every tenth a grandchild.
std::vector<std::string> SeventyDirs() {
  std::vector<std::string> dirs = {""};
  for (int i = 1; i < 70; ++i) {
    const std::string name = "/d" + std::to_string(10 + i);
    const bool nested = i % 5 == 0 || (i % 10 == 1 && i > 1);
    dirs.push_back((nested ? dirs.back() : "") + name);
  }
  return dirs;
}

// The last part of a dir of the tree ("TOP" for the top).
std::string NameOf(const std::string& dir) {
  return dir.empty() ? "TOP" : dir.substr(dir.rfind('/') + 1);
}

// How often text stands in output.
int Occurrences(const std::string& output, const std::string& text) {
  int count = 0;
  for (std::size_t at = output.find(text); at != std::string::npos;
       at = output.find(text, at + text.size())) {
    ++count;
  }
  return count;
}

}  // namespace

class RecursiveBatch : public EndToEnd {
 protected:
  // The tree of SeventyDirs at a fresh TOP, three files in each.
  std::string Seventy(const std::string& where) {
    const std::string top = WorkDir(where) + "/TOP";
    for (const std::string& dir : SeventyDirs()) {
      MakeDir(top + dir);
      for (const char* name : {"a.txt", "b.jpg", "c.txt"}) {
        WriteFile(top + dir + "/" + name, dir + "/" + name);
      }
    }
    return top;
  }

  // Every directory of the Seventy tree at top renamed after its own name.
  void ExpectSeventyRenamed(const std::string& top) {
    for (const std::string& dir : SeventyDirs()) {
      const std::string name = NameOf(dir);
      ASSERT_EQ(RegularFiles(top + dir),
                (Files{{name + "_1.txt", dir + "/a.txt"},
                       {name + "_2.jpg", dir + "/b.jpg"},
                       {name + "_3.txt", dir + "/c.txt"}}))
          << dir;
    }
  }
};

// Another process holds the lock of one directory in the middle of the
// walk, or of drive C:: the walk says it waits, once, moves nothing in what
// is held meanwhile, and once the lock is let go renames every directory;
// a deadlock would meet the timeout.
TEST_F(RecursiveBatch, WaitsForALockHeldElsewhereAndRenamesEveryDirectory) {
  // The 31st directory, the one after a nested one, or drive C:.
  for (const bool drive_c : {false, true}) {
    SCOPED_TRACE(drive_c ? "drive C:" : "a directory");
    const std::string top = Seventy(drive_c ? "LOCKC" : "LOCKDIR");
    const std::string held = top + SeventyDirs()[30];
    const std::string locked = drive_c ? DriveC() : held;
    // Nothing of the tree may move while drive C: is held (no journal can be
    // written); nothing of the held directory while it is.
    const std::string watched = drive_c ? top : held;
    const Snapshot before = TreeBelow(watched);
    const int fd = open(locked.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    RunOptions options;
    options.Cwd = top;
    options.DriveC = DriveC();
    options.Arguments = {"--recursive", "/q"};
    options.Wrapper = {"timeout", "30"};
    Spawned velmor(options);
    const bool waits = velmor.WaitForOutput(std::string(kWaitingLine) + "\r\n");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(TreeBelow(watched), before) << "moved while the lock was held";
    close(fd);
    const RunResult run = velmor.Finish();
    EXPECT_TRUE(waits) << run.Output;
    EXPECT_EQ(run.ExitCode, 0) << run.Output;
    EXPECT_EQ(Occurrences(run.Output, kWaitingLine), 1) << run.Output;
    EXPECT_EQ(Occurrences(run.Output, kDoneLine), 70) << run.Output;
    ExpectSeventyRenamed(top);
  }
}

// A second run over the renamed tree renames nothing; the undo then takes
// back the first run, and so it does after nine runs that rename nothing:
// they use up none of the runs the history keeps.
TEST_F(RecursiveBatch, RunsThatRenameNothingLeaveTheFirstRunToUndo) {
  for (const int again : {1, 9}) {
    SCOPED_TRACE(again);
    const std::string top = Seventy("AGAIN" + std::to_string(again));
    const Snapshot before = TreeBelow(top);
    ASSERT_EQ(Velmor(top, {"--recursive", "/q"}).ExitCode, 0);
    ExpectSeventyRenamed(top);
    const Snapshot renamed = TreeBelow(top);
    for (int i = 0; i < again; ++i) {
      const RunResult run = Velmor(top, {"--recursive", "/q"});
      EXPECT_EQ(run.ExitCode, 0) << run.Output;
      ASSERT_EQ(TreeBelow(top), renamed) << "run " << i + 2 << " renamed";
    }
    const RunResult undo = Velmor(top, {"--recursive", "--undo"});
    EXPECT_EQ(undo.ExitCode, 0) << undo.Output;
    EXPECT_EQ(TreeBelow(top), before) << undo.Output;
    EXPECT_EQ(Occurrences(Velmor(top, {"--recursive", "--undo"}).Output,
                          kNothingToUndoLine),
              70)
        << "the first run was the only one";
    EXPECT_EQ(TreeBelow(top), before);
  }
}
