// A --recursive run killed at moves in several directories, at the
// journals made durable and between the directories: --undo --recursive
// then brings back the exact tree the run started from.
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/faults/faults.h"

namespace {

struct KillPoint {
  std::string Syscall;
  std::string When;  // the call that is killed
};

}  // namespace

class RecursiveKills : public TracedFaults {
 protected:
  // Four directories of five files each (one read-only), two levels deep,
  // beside a hidden directory the walk never enters.
  std::string Prepare() {
    const std::string top = CaseDir("TOP");
    std::filesystem::remove_all(DriveC() + "/" + kJournalDir);
    for (const char* dir : {"", "/a", "/a/deep", "/b"}) {
      if (*dir != '\0') MakeDir(top + dir);
      FillFiles(top + dir, 5);
      chmod((top + dir + "/file2.txt").c_str(), 0444);
    }
    MakeDir(top + "/.hidden");
    WriteFile(top + "/.hidden/h.txt", "hidden");
    return top;
  }
};

TEST_F(RecursiveKills, UndoBringsBackTheTreeAfterAKillAnywhere) {
  // Each directory moves each of its files twice: the kills at renames
  // fall in the first, second and last directories' passes; at the one
  // flush of every directory's journal, before the first move; at the
  // walk's steps into the second and the last directory, and between the
  // directories' moves.
  const std::vector<KillPoint> points = {
      {"renameat2", "1"},  {"renameat2", "7"}, {"renameat2", "14"},
      {"renameat2", "33"}, {"fdatasync", "1"}, {"fchdir", "1"},
      {"fchdir", "3"},     {"fchdir", "5"},    {"fchdir", "7"},
  };
  for (const KillPoint& point : points) {
    SCOPED_TRACE(point.Syscall + " " + point.When);
    CountCase();
    const std::string top = Prepare();
    const Snapshot before = TreeBelow(top);
    const TracedRun killed = Traced(
        top, TraceOptions({{point.Syscall, "signal=SIGKILL", point.When}}, {},
                          "--recursive /q"));
    ASSERT_TRUE(killed.Killed) << killed.Result.Output;
    const RunResult undo = Velmor(top, {"--recursive", "--undo"});
    EXPECT_EQ(undo.ExitCode, 0) << undo.Output;
    EXPECT_EQ(TreeBelow(top), before) << undo.Output;
    EXPECT_TRUE(WorkFilesOn(DriveC()).empty());
  }
}
