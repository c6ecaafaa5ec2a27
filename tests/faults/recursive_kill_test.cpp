// A --recursive run killed at moves in several directories, at the
// journals made durable and between the directories: --undo --recursive
// then brings back the exact tree the run started from.
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/faults/faults.h"

#ifdef VELMOR_HAVE_NLOHMANN_JSON
#include <nlohmann/json.hpp>
#endif

namespace {

struct KillPoint {
  std::string Syscall;
  std::string When;  // the call that is killed
};

}  // namespace

// A walk killed at the call of point.
class WalkKills : public TracedFaults {
 protected:
  TracedRun KilledAt(const std::string& top, const KillPoint& point,
                     const std::string& arguments = "--recursive /q") {
    return Traced(
        top, TraceOptions({{point.Syscall, "signal=SIGKILL", point.When}}, {},
                          arguments));
  }
};

class RecursiveKills : public WalkKills {
 protected:
  // Four directories of five files each (one read-only), two levels deep,
  // beside a hidden directory the walk never enters.
  std::string Prepare() {
    const std::string top = CaseDir("TOP");
    ForgetHistory();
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
    const TracedRun killed = KilledAt(top, point);
    ASSERT_TRUE(killed.Killed) << killed.Result.Output;
    const RunResult undo = Velmor(top, {"--recursive", "--undo"});
    EXPECT_EQ(undo.ExitCode, 0) << undo.Output;
    EXPECT_EQ(TreeBelow(top), before) << undo.Output;
    EXPECT_TRUE(WorkFilesOn(DriveC()).empty());
  }
}

namespace {

// The directories of a tree of 70, more than one batch of the journals
// made durable together, in walk order.
std::vector<std::string> SeventyDirs() { return NestedDirs(70); }

// A tree as TreeBelow gives it without the devices and inodes: what a run
// elsewhere gives too.
std::map<std::string, Node> Placed(Snapshot tree) {
  std::map<std::string, Node> placed;
  for (auto& [path, node] : tree) {
    node.Device = 0;
    node.Inode = 0;
    placed[path] = node;
  }
  return placed;
}

}  // namespace

class RecursiveBatchKills : public WalkKills {
 protected:
  // The 70 directories of three files each (one read-only in every
  // seventh), each file's content its own, the names after stem.
  std::string PrepareSeventy(const std::string& stem = "") {
    const std::string top = CaseDir("TOP");
    ForgetHistory();
    const std::vector<std::string> dirs = SeventyDirs();
    for (std::size_t i = 0; i < dirs.size(); ++i) {
      if (i > 0) MakeDir(top + dirs[i]);
      for (const char* name : {"a.txt", "b.jpg", "c.txt"}) {
        WriteFile(top + dirs[i] + "/" + stem + name, dirs[i] + "/" + name);
      }
      if (i % 7 == 3)
        chmod((top + dirs[i] + "/" + stem + "b.jpg").c_str(), 0444);
    }
    return top;
  }
};

TEST_F(RecursiveBatchKills, ATreeOfTwoBatchesKilledAnywhereIsUndoneOrFinished) {
  // What one run that is not killed makes of the tree.
  CountCase();
  const std::string model = PrepareSeventy();
  ASSERT_EQ(Velmor(model, {"--recursive", "/q"}).ExitCode, 0);
  const std::map<std::string, Node> renamed = Placed(TreeBelow(model));
  ASSERT_EQ(RegularFiles(model).count("TOP_2.jpg"), 1u);

  // 420 moves, two of each file: the kills at renames fall early, in the
  // middle and near the end of the walk; at the first durable journal and
  // the next (the second batch's, or the second directory's); at a step
  // of the walk in its first half.
  const std::vector<KillPoint> points = {
      {"renameat2", "1"},   {"renameat2", "100"}, {"renameat2", "250"},
      {"renameat2", "400"}, {"fdatasync", "1"},   {"fdatasync", "2"},
      {"fchdir", "40"},
  };
  for (const KillPoint& point : points) {
    for (const bool run_again : {false, true}) {
      SCOPED_TRACE(point.Syscall + " " + point.When +
                   (run_again ? ", run again" : ", undone"));
      CountCase();
      const std::string top = PrepareSeventy();
      const Snapshot before = TreeBelow(top);
      const TracedRun killed = KilledAt(top, point);
      ASSERT_TRUE(killed.Killed) << killed.Result.Output;
      if (run_again) {
        const RunResult again = Velmor(top, {"--recursive", "/q"});
        EXPECT_EQ(again.ExitCode, 0) << again.Output;
        EXPECT_EQ(Placed(TreeBelow(top)), renamed) << again.Output;
        EXPECT_TRUE(WorkFilesOn(DriveC()).empty());
      }
      const RunResult undo = Velmor(top, {"--recursive", "--undo"});
      EXPECT_EQ(undo.ExitCode, 0) << undo.Output;
      EXPECT_EQ(TreeBelow(top), before) << undo.Output;
      EXPECT_TRUE(WorkFilesOn(DriveC()).empty());
    }
  }
}

#ifdef VELMOR_HAVE_NLOHMANN_JSON
// Killed in the middle of the walk, --json has written whole records only
// (but for a torn last line), and each file it reported is where its record
// says; --json --undo --recursive then brings back the exact tree.
TEST_F(RecursiveBatchKills, JsonKilledMidWalkWritesWholeRecordsAndIsUndone) {
  // Long names make the records of the first half of the walk more than
  // the output's buffer holds: the kill finds some written, the last
  // perhaps torn.
  CountCase();
  const std::string top = PrepareSeventy(std::string(150, 'n'));
  const Snapshot before = TreeBelow(top);
  const TracedRun killed =
      KilledAt(top, {"renameat2", "210"}, "--json --recursive");
  ASSERT_TRUE(killed.Killed) << killed.Result.Output;
  const std::string& output = killed.Result.Output;
  std::vector<nlohmann::json> records;
  for (std::size_t at = 0; at < output.size();) {
    const std::size_t end = output.find('\n', at);
    if (end == std::string::npos) break;  // the torn last line
    const std::string line = output.substr(at, end - at);
    at = end + 1;
    ASSERT_TRUE(nlohmann::json::accept(line)) << line;
    records.push_back(nlohmann::json::parse(line));
  }
  ASSERT_FALSE(records.empty()) << "the records of the directories done";
  EXPECT_EQ(records[0]["type"], "velmor");
  EXPECT_EQ(records[0]["command"], "run");
  for (const nlohmann::json& record : records) {
    if (record["type"] != "file" || record["place"] != "here") continue;
    EXPECT_EQ(RegularFiles(record["dir"].get<std::string>())
                  .count(record["now"].get<std::string>()),
              1u)
        << record.dump();
  }

  const RunResult undo = Velmor(top, {"--json", "--recursive", "--undo"});
  EXPECT_EQ(undo.ExitCode, 0) << undo.Output;
  EXPECT_EQ(TreeBelow(top), before) << undo.Output;
  EXPECT_TRUE(WorkFilesOn(DriveC()).empty());
}
#endif  // VELMOR_HAVE_NLOHMANN_JSON
