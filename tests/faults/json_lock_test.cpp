// --json where drive C: cannot be locked: the run and the undo stop before
// anything moves, and the summary carries the stop with its reason line.
#include <string>

#include "tests/faults/faults.h"

namespace {

class JsonLock : public TracedFaults {};

TEST_F(JsonLock, TheStopAndItsReasonReachTheSummary) {
  // JSON escapes the line feed between the stop's two lines.
  const std::string stop = std::string(R"("stop":"journal_not_written",)") +
                           R"("stop_reason":"drive_c_not_locked",)" +
                           R"("stop_text":")" + kJournalNotWrittenLine +
                           R"(\u000A)" + kDriveCNotLockedLine + R"(",)";
  for (const bool undo : {false, true}) {
    SCOPED_TRACE(undo ? "an undo" : "a run");
    CountCase();
    const std::string dir = CaseDir(undo ? "UNDONE" : "RUN");
    FillFiles(dir, 3, "s", ".png");
    if (undo) RunAndCheck(dir);
    const Snapshot before = TreeBelow(dir);
    const TracedRun run = Traced(
        dir, TraceOptions(
                 {{"flock", "error=ENOLCK", ""}, {"fcntl", "error=ENOLCK", ""}},
                 {DriveC(), DriveC() + "/$$lock$$"},
                 undo ? "--json --undo" : "--json /q"));
    const std::string& output = run.Result.Output;
    ASSERT_FALSE(output.empty());
    const std::string summary =
        output.substr(output.rfind('\n', output.size() - 2) + 1);
    EXPECT_NE(summary.find(stop), std::string::npos) << output;
    EXPECT_EQ(run.Result.ExitCode, 1);
    EXPECT_EQ(TreeBelow(dir), before);
  }
}

}  // namespace
