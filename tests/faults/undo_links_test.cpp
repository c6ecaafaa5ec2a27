// Two names of one file, one's old name the other's new name, through a run
// killed at every move: the undo puts back every name and removes none.
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/faults/faults.h"
#include "tests/support/journal.h"

class UndoLinks : public TracedFaults {
 protected:
  // DOCS_2.txt and a.txt are one file; their new names are DOCS_1.txt and
  // DOCS_2.txt.
  std::string Prepare(int k) {
    const std::string dir = WorkDir("case-" + std::to_string(k)) + "/DOCS";
    MakeDir(dir);
    WriteFile(dir + "/DOCS_2.txt", "two names");
    EXPECT_EQ(link((dir + "/DOCS_2.txt").c_str(), (dir + "/a.txt").c_str()), 0);
    WriteFile(dir + "/b.txt", "bravo");
    WriteFile(dir + "/c.jpg", "charlie");
    return dir;
  }
};

TEST_F(UndoLinks, ARunKilledAtEveryMoveIsUndoneToEveryName) {
  constexpr int kMoves = 8;  // four entries, two passes
  for (int k = 1; k <= kMoves; ++k) {
    SCOPED_TRACE("killed at rename " + std::to_string(k));
    CountCase();
    const std::string dir = Prepare(k);
    const Snapshot original = TreeBelow(dir);
    const TracedRun killed =
        Traced(dir, {{{"renameat2", "signal=SIGKILL", std::to_string(k)}}});
    EXPECT_TRUE(killed.Killed);
    const RunResult undo = Velmor(dir, {"--undo"});
    EXPECT_EQ(undo.ExitCode, 0) << undo.Output;
    EXPECT_EQ(TreeBelow(dir), original) << undo.Output;
    EXPECT_FALSE(JournalKept(DriveC(), dir));
    EXPECT_TRUE(WorkFilesOn(DriveC()).empty());
  }
}
