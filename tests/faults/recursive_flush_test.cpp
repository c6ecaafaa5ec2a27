// The journals of a --recursive run, made durable together: a flush that
// fails stops every directory it was to cover before any of them moves a
// file, and a record that cannot be written stops its own directory alone.
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/faults/faults.h"

namespace {

const char* const kDirs[] = {"a", "b", "c"};

}  // namespace

class RecursiveFlush : public TracedFaults {
 protected:
  // Three directories of three files each below an empty top.
  std::string Prepare() {
    const std::string top = CaseDir("TOP");
    ForgetHistory();
    for (const char* dir : kDirs) {
      MakeDir(top + "/" + dir);
      FillFiles(top + "/" + dir, 3);
    }
    return top;
  }
};

TEST_F(RecursiveFlush, AFailedRecordStopsOnlyTheDirectoriesItWasToCover) {
  struct Case {
    const char* What;
    Injection Fault;
    std::vector<bool> Renamed;  // by kDirs
  } const cases[] = {
      // One flush covers every directory's record: none may move.
      {"the one flush fails",
       {"fdatasync", "error=EIO", "1"},
       {false, false, false}},
      // Each record's length goes into its header last (the first such
      // write is the new history's own header, the second a's): b's
      // record alone is lost, and c's is written where b's was.
      {"b's record cannot be ended",
       {"pwrite64", "error=EIO", "3"},
       {true, false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    CountCase();
    const std::string top = Prepare();
    const Snapshot before = TreeBelow(top);
    const TracedRun run = Traced(
        top,
        TraceOptions({c.Fault}, OnDriveC(std::string(kJournalDir) + "/history"),
                     "--recursive /q"));
    ASSERT_EQ(run.Injected, 1) << run.Result.Output;
    int stopped = 0;
    for (std::size_t i = 0; i < c.Renamed.size(); ++i) {
      const std::string dir = top + "/" + kDirs[i];
      SCOPED_TRACE(dir);
      EXPECT_FALSE(std::filesystem::exists(Staging(dir)));
      const auto files = RegularFiles(dir);
      ASSERT_EQ(files.size(), 3u);
      const std::string prefix = std::string(kDirs[i]) + "_";
      EXPECT_EQ(files.begin()->first.starts_with(prefix), c.Renamed[i])
          << run.Result.Output;
      if (!c.Renamed[i]) ++stopped;
    }
    EXPECT_EQ(Occurrences(run.Result.Output, kJournalNotWrittenLine), stopped)
        << run.Result.Output;
    EXPECT_TRUE(WorkFilesOn(DriveC()).empty());
    // What was renamed is undone from its record; what was not has none.
    const RunResult undo = Velmor(top, {"--recursive", "--undo"});
    EXPECT_EQ(undo.ExitCode, 0) << undo.Output;
    EXPECT_EQ(TreeBelow(top), before) << undo.Output;
  }
}
