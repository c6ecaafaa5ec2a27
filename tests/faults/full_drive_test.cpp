// Full drives: a drive C: with no room for the list, or no inode left for
// the work files, a directory whose drive has no inode for the staging
// directory; and, on any host, the same failures injected into the calls
// that make, write and close the work files, and a file-size limit. A run
// stops with its message before any move, and every file keeps its old
// name and its attributes. Where the drive fills up only between the
// passes, files may stay staged, but none is lost. The previews foresee
// what a full drive, or a read-only one, does to the run and the undo.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/faults/faults.h"
#include "tests/support/preview_check.h"

namespace {

constexpr int kManyFiles = 600;  // a list of more than one 32,760-byte buffer

// Writes files of one page each until the drive is full; returns how many.
int FillBlocks(const std::string& dir) {
  const std::string page(4096, 'f');
  for (int i = 1;; ++i) {
    const std::string path = dir + "/filler-" + std::to_string(i);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return i - 1;
    const ssize_t written = write(fd, page.data(), page.size());
    close(fd);
    if (written != static_cast<ssize_t>(page.size())) return i;
  }
}

// Makes empty files until no inode is left; returns how many.
int FillInodes(const std::string& dir) {
  for (int i = 1;; ++i) {
    const std::string path = dir + "/inode-" + std::to_string(i);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0644);
    if (fd < 0) return i - 1;
    close(fd);
  }
}

}  // namespace

class FullDrive : public Faults {
 protected:
  // A directory of many files with long names, two of them read-only.
  std::string Prepare(int files = kManyFiles) {
    const std::string dir = CaseDir("ARCHIVE");
    FillFiles(dir, files,
              "a-rather-long-file-name-that-makes-the-list-long-number-",
              ".txt");
    chmod((dir +
           "/a-rather-long-file-name-that-makes-the-list-long-number-002.txt")
              .c_str(),
          0444);
    chmod((dir +
           "/a-rather-long-file-name-that-makes-the-list-long-number-009.txt")
              .c_str(),
          0400);
    return dir;
  }

  void Done(const std::string& dir) {
    std::filesystem::remove_all(dir.substr(0, dir.rfind('/')));
  }

  // The run stopped with message; nothing moved, no attribute changed, the
  // work files and the staging directory it made are gone.
  void ExpectStoppedUntouched(const std::string& dir, const Snapshot& before,
                              const ModelOutcome& untouched,
                              const RunResult& result,
                              const std::string& message) {
    ExpectStopped(result, message);
    CheckPromise(before, Snap(), PromiseFor({dir}));
    ExpectOutcome(dir, untouched);
    EXPECT_EQ(
        ModeOf(
            dir +
            "/a-rather-long-file-name-that-makes-the-list-long-number-002.txt"),
        0444u);
    EXPECT_EQ(
        ModeOf(
            dir +
            "/a-rather-long-file-name-that-makes-the-list-long-number-009.txt"),
        0400u);
  }
};

TEST_F(FullDrive, NoRoomForTheListOnATmpfs) {
  std::string why;
  const std::string dir = Prepare();
  if (!MountTmpfs(DriveC(), "size=64k", why)) GTEST_SKIP() << why;
  const int fillers = FillBlocks(DriveC());
  ASSERT_GT(fillers, 2);
  for (const bool part : {false, true}) {
    SCOPED_TRACE(part ? "room for part of the list" : "no room at all");
    CountCase();
    if (part) {
      std::filesystem::remove(DriveC() + "/filler-1");
      std::filesystem::remove(DriveC() + "/filler-2");
    }
    const Snapshot before = Snap();
    const ModelOutcome untouched = Observe(dir);
    ExpectStoppedUntouched(dir, before, untouched, Quiet(dir), kNotWrittenLine);
  }
}

TEST_F(FullDrive, NoInodeForTheWorkFilesOnATmpfs) {
  std::string why;
  const std::string dir = Prepare();
  if (!MountTmpfs(DriveC(), "nr_inodes=32", why)) GTEST_SKIP() << why;
  ASSERT_GT(FillInodes(DriveC()), 2);
  for (const bool one_free : {false, true}) {
    SCOPED_TRACE(one_free ? "an inode for the list, none for the read-only list"
                          : "no inode at all");
    CountCase();
    if (one_free) std::filesystem::remove(DriveC() + "/inode-1");
    const Snapshot before = Snap();
    const ModelOutcome untouched = Observe(dir);
    ExpectStoppedUntouched(dir, before, untouched, Quiet(dir), kNotCreatedLine);
  }
}

TEST_F(FullDrive, NoInodeForTheStagingDirectoryOnATmpfs) {
  std::string why;
  const std::string parent = WorkDir("case-staging");
  const std::string dir = parent + "/ARCHIVE";
  if (!MountTmpfs(dir, "nr_inodes=24", why)) GTEST_SKIP() << why;
  CountCase();
  const int files = FillInodes(dir);
  ASSERT_GT(files, 2);
  for (int i = 1; i <= files; ++i) {
    WriteFile(dir + "/inode-" + std::to_string(i),
              "content " + std::to_string(i));
  }
  const Snapshot before = Snap();
  const ModelOutcome untouched = Observe(dir);
  const RunResult result = Quiet(dir);
  ExpectStopped(result, kStagingUnusableLine);
  CheckPromise(before, Snap(), PromiseFor({dir}));
  ExpectOutcome(dir, untouched);
}

TEST_F(FullDrive, ADirectoryOnAFullTmpfsIsStillRenamed) {
  // Moves need no room.
  std::string why;
  const std::string parent = WorkDir("case-full");
  const std::string dir = parent + "/ARCHIVE";
  if (!MountTmpfs(dir, "size=64k", why)) GTEST_SKIP() << why;
  CountCase();
  FillFiles(dir, 9, "page", ".dat");
  FillBlocks(dir);
  RunAndCheck(dir);
}

// The preview tells from the drive's free counts whether the staging
// directory can be made: not without a free inode; on a tmpfs without a
// free block it can, as the run shows, for a directory takes none there.
TEST_F(FullDrive, ThePreviewForeseesWhetherTheStagingDirectoryFits) {
  const struct {
    const char* what;
    const char* options;
    bool no_inode;  // else no block free
  } cases[] = {
      {"no inode free", "nr_inodes=24", true},
      {"no block free", "size=64k", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CountCase();
    const std::string dir = CaseDir("ARCHIVE");
    const std::string parent = dir.substr(0, dir.rfind('/'));
    std::string why;
    if (!MountTmpfs(dir, c.options, why)) GTEST_SKIP() << why;
    if (c.no_inode) {
      const int files = FillInodes(dir);
      ASSERT_GT(files, 2);
      for (int i = 1; i <= files; ++i) {
        WriteFile(dir + "/inode-" + std::to_string(i),
                  "content " + std::to_string(i));
      }
    } else {
      FillFiles(dir, 9, "page", ".dat");
      FillBlocks(dir);
    }
    const std::vector<std::string> preview =
        PlainLines(Velmor(dir, {"--dry-run"}).Output);
    ASSERT_FALSE(preview.empty());
    EXPECT_EQ(preview.back() == kStagingUnusableLine, c.no_inode)
        << preview.back();
    ExpectPreviewHolds(dir, DriveC(), parent);
  }
}

// An empty staging directory left on a drive mounted read-only since:
// nothing in it to speak of, and nothing to undo; the run and its preview
// stop alike, for it cannot take the files.
TEST_F(FullDrive, AnEmptyStagingDirectoryOnAReadOnlyDrive) {
  const std::string dir = CaseDir("DOCS");
  std::string why;
  if (!MountTmpfs(dir, "mode=0755", why)) GTEST_SKIP() << why;
  WriteFile(dir + "/a.txt", "a");
  WriteFile(dir + "/b.txt", "b");
  MakeDir(Staging(dir));
  if (mount("tmpfs", dir.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) !=
      0) {
    GTEST_SKIP() << "the tmpfs cannot be remounted read-only: "
                 << std::strerror(errno);
  }
  const Snapshot before = Snap();
  for (const std::vector<std::string>& undo :
       std::vector<std::vector<std::string>>{{"--undo", "--dry-run"},
                                             {"--undo"}}) {
    const RunResult result = Velmor(dir, undo);
    EXPECT_EQ(result.Output, PlainText({kNothingToUndoLine})) << undo.size();
    EXPECT_EQ(result.ExitCode, 0);
  }
  EXPECT_EQ(Velmor(dir, {"--dry-run"}).Output,
            PlainText({kStagingUnusableLine}));
  ExpectStopped(Quiet(dir), kStagingUnusableLine);
  CheckPromise(before, Snap(), PromiseFor({dir}));
  EXPECT_EQ(ListNames(dir),
            (std::vector<std::string>{"$&$QX$&$", "a.txt", "b.txt"}));
}

TEST_F(FullDrive, FailingListWritesStopBeforeAnyMove) {
  if (!StraceRuns()) GTEST_SKIP() << kNoStrace;
  struct Case {
    const char* What;
    const char* File;
    Injection Fault;
  } const cases[] = {
      {"ENOSPC at the first buffer of the list",
       kListName,
       {"write", "error=ENOSPC", "1"}},
      {"ENOSPC at the list's last write, at its close",
       kListName,
       {"write", "error=ENOSPC", "2"}},
      {"EDQUOT at the first buffer", kListName, {"write", "error=EDQUOT", "1"}},
      {"EFBIG at the first buffer", kListName, {"write", "error=EFBIG", "1"}},
      {"EIO at the last write", kListName, {"write", "error=EIO", "2"}},
      {"a write that writes nothing", kListName, {"write", "retval=0", "1"}},
      {"ENOSPC on the read-only list",
       kReadOnlyListName,
       {"write", "error=ENOSPC", "1"}},
      {"EIO at the list's close", kListName, {"close", "error=EIO", "1"}},
      {"EIO at the read-only list's close",
       kReadOnlyListName,
       {"close", "error=EIO", "1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    CountCase();
    const std::string dir = Prepare();
    const Snapshot before = Snap();
    const ModelOutcome untouched = Observe(dir);
    const TracedRun run = Traced(dir, {{c.Fault}, OnDriveC(c.File)});
    EXPECT_EQ(run.Injected, 1);
    ExpectStoppedUntouched(dir, before, untouched, run.Result, kNotWrittenLine);
    Done(dir);
  }
}

TEST_F(FullDrive, WorkFilesThatCannotBeMadeStopBeforeAnyMove) {
  if (!StraceRuns()) GTEST_SKIP() << kNoStrace;
  struct Case {
    const char* File;
    const char* Error;
  } const cases[] = {
      {kListName, "ENOSPC"},         {kListName, "EDQUOT"},
      {kListName, "EROFS"},          {kListName, "EACCES"},
      {kListName, "EMFILE"},         {kListName, "EIO"},
      {kReadOnlyListName, "ENOSPC"}, {kReadOnlyListName, "EROFS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Error) + " making " + c.File);
    CountCase();
    const std::string dir = Prepare(30);
    const Snapshot before = Snap();
    const ModelOutcome untouched = Observe(dir);
    const TracedRun run =
        Traced(dir, {{{kOpenCalls, std::string("error=") + c.Error, "1"}},
                     OnDriveC(c.File)});
    EXPECT_EQ(run.Injected, 1);
    ExpectStoppedUntouched(dir, before, untouched, run.Result, kNotCreatedLine);
    Done(dir);
  }
}

TEST_F(FullDrive, AFileSizeLimitStopsBeforeAnyMove) {
  for (const char* limit : {"0", "1", "40"}) {
    SCOPED_TRACE(std::string("ulimit -f ") + limit);
    CountCase();
    const std::string dir = Prepare();
    const Snapshot before = Snap();
    const ModelOutcome untouched = Observe(dir);
    ++TestFigures().Runs;
    const RunResult result = RunShell(
        dir, std::string("ulimit -f ") + limit + " && exec \"$VELMOR\" /q",
        DriveC());
    ExpectStoppedUntouched(dir, before, untouched, result, kNotWrittenLine);
    Done(dir);
  }
}

TEST_F(FullDrive, ADriveThatFailsBetweenThePassesLosesNothing) {
  if (!StraceRuns()) GTEST_SKIP() << kNoStrace;
  // The list of the staging directory is the second file opened on the
  // list's name and its third write, read back as the third. The journal
  // and pass 1 read no list: they take the scan's plan.
  // Every file waits in the staging directory afterwards.
  struct Case {
    const char* What;
    Injection Fault;
  } const cases[] = {
      {"the staging list cannot be made", {kOpenCalls, "error=ENOSPC", "2"}},
      {"the staging list cannot be written", {"write", "error=ENOSPC", "3"}},
      {"the staging list cannot be read for pass 2",
       {kOpenCalls, "error=EIO", "3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    CountCase();
    const std::string dir = Prepare();
    const Snapshot before = Snap();
    const TracedRun run = Traced(dir, {{c.Fault}, OnDriveC(kListName)});
    EXPECT_EQ(run.Injected, 1);
    CheckPromise(before, Snap(), PromiseFor({dir}));
    ExpectQuietRun(run.Result, true);
    EXPECT_EQ(ListNames(dir).size(), 1u);
    EXPECT_EQ(ListNames(Staging(dir)).size(),
              static_cast<std::size_t>(kManyFiles));
    // The next run brings them back.
    RunAndCheck(dir);
    EXPECT_FALSE(Exists(Staging(dir)));
    Done(dir);
  }
}
