// Drive C: holds the work files and the journals, so it must be a
// directory nobody else can change, and never among the files a run
// renames: one that is the directory itself or lies inside it, one named
// by a relative HOME, one of another owner or writable by others stops the
// run and its preview alike, with the line that says why, before anything
// is made or moved. A relative XDG_STATE_HOME is ignored.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "tests/e2e/e2e.h"

class DriveCChecks : public EndToEnd {
 protected:
  std::string FilledDir() {
    const std::string dir = WorkDir("DOCS");
    WriteFile(dir + "/a.txt", "alpha");
    WriteFile(dir + "/b.txt", "bravo");
    return dir;
  }

  // The run and its preview in dir, environment set as given before velmor
  // (sh words), both stopped with the work-file stop and reason, and
  // nothing below dir changed.
  void ExpectBothStop(const std::string& dir, const std::string& environment,
                      const std::string& reason) {
    const Snapshot before = TreeBelow(dir);
    const std::string velmor =
        "env -u XDG_STATE_HOME " + environment + " \"$VELMOR\" ";
    EXPECT_EQ(RunShell(dir, velmor + "--dry-run", "").Output,
              PlainText({kNotCreatedLine, reason}));
    ExpectStopped(RunShell(dir, velmor + "/q", ""), kNotCreatedLine, reason);
    EXPECT_EQ(RunShell(dir, velmor + "--undo", "").Output,
              PlainText({kNothingToUndoLine}))
        << "no journal is read there";
    EXPECT_EQ(TreeBelow(dir), before) << "nothing made, nothing renamed";
  }
};

TEST_F(DriveCChecks, InsideTheDirectoryOrNamedByARelativeHomeItStops) {
  struct Case {
    const char* What;
    std::function<std::string(const std::string& dir)> Environment;
    const char* Reason;
  } const cases[] = {
      {"VELMOR_DRIVE_C=.",
       [](const std::string&) { return "VELMOR_DRIVE_C=."; },
       kDriveCInsideDirLine},
      {"the directory's own path",
       [](const std::string& dir) { return "VELMOR_DRIVE_C=" + dir; },
       kDriveCInsideDirLine},
      {"a subdirectory of it, by its path",
       [](const std::string& dir) { return "VELMOR_DRIVE_C=" + dir + "/sub"; },
       kDriveCInsideDirLine},
      {"a subdirectory of it, relative",
       [](const std::string&) { return "VELMOR_DRIVE_C=sub"; },
       kDriveCInsideDirLine},
      {"a relative HOME",
       [](const std::string&) { return "-u VELMOR_DRIVE_C HOME=relhome"; },
       kDriveCMissingLine},
      {"a relative HOME and a relative XDG_STATE_HOME",
       [](const std::string&) {
         return "-u VELMOR_DRIVE_C HOME=relhome XDG_STATE_HOME=relstate";
       },
       kDriveCMissingLine},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const std::string dir = FilledDir();
    MakeDir(dir + "/sub");
    ExpectBothStop(dir, c.Environment(dir), c.Reason);
    std::filesystem::remove_all(dir);
  }
}

TEST_F(DriveCChecks, ARelativeStateHomeIsIgnored) {
  const std::string dir = FilledDir();
  const std::string home = root_ / "home";
  MakeDir(home);
  const RunResult result = RunShell(dir,
                                    "env -u VELMOR_DRIVE_C HOME=" + home +
                                        " XDG_STATE_HOME=state \"$VELMOR\" /q",
                                    "");
  ExpectQuietRun(result, false);
  EXPECT_EQ(ListNames(dir),
            (std::vector<std::string>{"DOCS_1.txt", "DOCS_2.txt"}));
  EXPECT_TRUE(Exists(HistoryPath(home + "/.local/state/velmor")))
      << "drive C: is the default below HOME";
}

TEST_F(DriveCChecks, OnlyADirectoryNobodyElseCanChangeIsUsed) {
  struct Case {
    const char* What;
    uid_t Owner;
    mode_t Mode;
    bool Used;
  } const cases[] = {
      {"the user's own, mode 0700", 0, 0700, true},
      {"the user's own, mode 0755", 0, 0755, true},
      {"writable by its group", 0, 0770, false},
      {"writable by others", 0, 0703, false},
      {"writable by everyone and sticky, as /tmp", 0, 01777, true},
      {"another user's, mode 0777", 65534, 0777, false},
      {"another user's, sticky", 65534, 01777, false},
  };
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give drive C: away";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const std::string dir = FilledDir();
    ASSERT_EQ(chown(DriveC().c_str(), c.Owner, c.Owner), 0);
    ASSERT_EQ(chmod(DriveC().c_str(), c.Mode), 0);
    if (c.Used) {
      EXPECT_EQ(Velmor(dir, {"--dry-run"}).Output.find(kNotCreatedLine),
                std::string::npos);
      ExpectQuietRun(Quiet(dir), false);
      EXPECT_EQ(ListNames(dir),
                (std::vector<std::string>{"DOCS_1.txt", "DOCS_2.txt"}));
    } else {
      const Snapshot before = TreeBelow(dir);
      EXPECT_EQ(Velmor(dir, {"--dry-run"}).Output,
                PlainText({kNotCreatedLine, kDriveCNotPrivateLine}));
      ExpectStopped(Quiet(dir), kNotCreatedLine, kDriveCNotPrivateLine);
      EXPECT_EQ(TreeBelow(dir), before);
      EXPECT_TRUE(ListNames(DriveC()).empty()) << "nothing made on drive C:";
    }
    std::filesystem::remove_all(dir);
    ForgetHistory();
  }
}
