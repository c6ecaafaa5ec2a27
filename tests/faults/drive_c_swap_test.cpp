// Drive C: swapped once a run or an undo has checked it: the directory is
// renamed away in its parent, and a link to a directory of the user's
// elsewhere, or a directory open to all, or another user's, is put under
// its path, while the run holds drive C:'s lock (strace holds it back
// there). The run goes on in the directory it checked: its work files and
// journal are made, read and removed there, the undo reads and marks the
// journal there, and nothing now under drive C:'s path is read or changed.
#include <gmock/gmock.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/faults/faults.h"

namespace {

namespace fs = std::filesystem;

enum class Swap { kLink, kOpenDirectory, kAnotherUsers };

// Whether a process holds an flock on the directory at path: /proc/locks
// names it by device and inode.
bool Flocked(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return false;
  char id[64];
  std::snprintf(id, sizeof id, " %02x:%02x:%llu ", major(info.st_dev),
                minor(info.st_dev),
                static_cast<unsigned long long>(info.st_ino));
  std::istringstream locks(ReadFile("/proc/locks"));
  for (std::string line; std::getline(locks, line);) {
    if (line.find(" FLOCK ") != std::string::npos &&
        line.find(id) != std::string::npos) {
      return true;
    }
  }
  return false;
}

}  // namespace

class DriveCSwap : public TracedFaults {
 protected:
  // Runs velmor with arguments in dir on drive_c, held back for a second
  // and a half once it has locked drive C:, and meanwhile renames drive_c
  // to checked and puts the swap under its name (a link to elsewhere).
  RunResult RunSwapped(const std::string& dir, const std::string& drive_c,
                       const std::string& argument, Swap swap,
                       const std::string& checked,
                       const std::string& elsewhere) {
    RunOptions options;
    options.Cwd = dir;
    options.DriveC = drive_c;
    options.Arguments = {argument};
    options.Wrapper = {"strace", "-f",
                       "-o",     "/dev/null",
                       "-P",     drive_c,
                       "-e",     "trace=flock",
                       "-e",     "inject=flock:delay_exit=1500000:when=1"};
    Spawned run(options);
    ++TestFigures().Runs;
    EXPECT_TRUE(HoldsWithin30s([&] { return Flocked(drive_c); }))
        << "drive C: was never locked";
    fs::rename(drive_c, checked);
    if (swap == Swap::kLink) {
      MakeSymlink(elsewhere, drive_c);
    } else {
      MakeDir(drive_c);
      chmod(drive_c.c_str(), swap == Swap::kOpenDirectory ? 0777 : 0700);
      if (swap == Swap::kAnotherUsers) {
        EXPECT_EQ(chown(drive_c.c_str(), 65534, 65534), 0);
      }
    }
    return run.Finish();
  }
};

TEST_F(DriveCSwap, NothingIsWrittenOrReadOutsideTheCheckedDirectory) {
  struct Case {
    const char* What;
    bool Undo;
    Swap To;
  } const cases[] = {
      {"a run, swapped for a link to the user's directory", false, Swap::kLink},
      {"a run, swapped for a directory open to all", false,
       Swap::kOpenDirectory},
      {"a run, swapped for another user's directory", false,
       Swap::kAnotherUsers},
      {"an undo, swapped for a link to the user's directory", true,
       Swap::kLink},
      {"an undo, swapped for a directory open to all", true,
       Swap::kOpenDirectory},
      {"an undo, swapped for another user's directory", true,
       Swap::kAnotherUsers},
  };
  for (const Case& c : cases) {
    // Only root can give a directory to another user.
    if (c.To == Swap::kAnotherUsers && geteuid() != 0) continue;
    SCOPED_TRACE(c.What);
    CountCase();
    const std::string drive_c = CaseDir("C");
    ASSERT_EQ(chmod(drive_c.c_str(), 0700), 0);
    const std::string checked = drive_c + ".checked";
    // A directory a check would trust as drive C:, were it asked anew.
    const std::string elsewhere = fs::path(drive_c).parent_path() / "elsewhere";
    MakeDir(elsewhere);
    ASSERT_EQ(chmod(elsewhere.c_str(), 0700), 0);
    const std::string dir = CaseDir("DOCS");
    FillFiles(dir, 4, "f", ".txt");
    const Snapshot original = TreeBelow(dir);
    const ModelOutcome predicted = Predict(ReadModel(dir));
    if (c.Undo) ExpectQuietRun(Quiet(dir, drive_c), false);

    const RunResult result = RunSwapped(dir, drive_c, c.Undo ? "--undo" : "/q",
                                        c.To, checked, elsewhere);
    EXPECT_TRUE(ListNames(elsewhere).empty()) << "a file reached the link";
    if (c.To != Swap::kLink) {
      EXPECT_TRUE(ListNames(drive_c).empty())
          << "a file reached the directory put in drive C:'s place";
    }
    EXPECT_EQ(fs::symlink_status(drive_c).type(),
              c.To == Swap::kLink ? fs::file_type::symlink
                                  : fs::file_type::directory);
    EXPECT_TRUE(WorkFilesOn(checked).empty());
    if (c.Undo) {
      // The journal was read, and marked undone, where it was written.
      EXPECT_EQ(result.ExitCode, 0) << result.Output;
      EXPECT_EQ(TreeBelow(dir), original) << result.Output;
      EXPECT_FALSE(JournalKept(checked, dir));
    } else {
      ExpectQuietRun(result, false);
      ExpectOutcome(dir, predicted);
      EXPECT_TRUE(JournalKept(checked, dir));
    }
  }
}
