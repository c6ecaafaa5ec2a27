// --json under faults: where drive C: cannot be locked, the run and the
// undo stop before anything moves and the summary carries the stop with its
// reason line; where a move fails, the record of its file says where the
// file is.
#include <string>
#include <vector>

#include "tests/faults/faults.h"

namespace {

class JsonFaults : public TracedFaults {
 protected:
  // The record of the file numbered number in output.
  static std::string RecordOf(const std::string& output, int number) {
    const std::string key = "\"number\":" + std::to_string(number) + ",";
    const std::size_t at = output.find(key);
    if (at == std::string::npos) return "";
    const std::size_t start = output.rfind('\n', at) + 1;
    return output.substr(start, output.find('\n', at) - start);
  }
};

TEST_F(JsonFaults, AFailedMoveLeavesItsFileWhereItsRecordSays) {
  // The renameat2 calls are the moves: pass 1's 6, then pass 2's.
  const struct {
    const char* When;
    int Number;
    std::string Ends;
    std::string Where;  // the file's path below the directory
  } cases[] = {
      {"2", 2,
       R"("outcome":"kept","reason":"move_failed","place":"here",)"
       R"("now":"holiday-002.jpg")",
       "holiday-002.jpg"},
      {"11", 5,
       R"("outcome":"staged","reason":"move_failed","place":"staging",)"
       R"("now":"PICS_5.jpg")",
       std::string(kStaging) + "/PICS_5.jpg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.When);
    CountCase();
    const std::string dir = CaseDir("PICS");
    FillFiles(dir, 6, "holiday-", ".jpg");
    const TracedRun run = Traced(
        dir, TraceOptions({{"renameat2", "error=EIO", c.When}}, {}, "--json"));
    EXPECT_GE(run.Injected, 1);
    EXPECT_NE(RecordOf(run.Result.Output, c.Number).find(c.Ends),
              std::string::npos)
        << run.Result.Output;
    EXPECT_NE(RecordOf(run.Result.Output, 1).find(R"("outcome":"renamed")"),
              std::string::npos);
    EXPECT_TRUE(Exists(dir + "/" + c.Where));
    EXPECT_EQ(run.Result.ExitCode, 1);
  }
}

TEST_F(JsonFaults, TheStopAndItsReasonReachTheSummary) {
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
