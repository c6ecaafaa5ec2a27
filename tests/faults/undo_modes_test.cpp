// An undo's modes given back where the host makes it hard (a failing
// chmod, no /proc, a file that takes the name during the undo), and an
// undo preview that stops where the undo stops.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "tests/faults/faults.h"
#include "tests/support/journal.h"

class UndoModes : public TracedFaults {
 protected:
  // DOCS with a private file and an ordinary one, renamed by a run: the run
  // gives the read-only file write permission, the undo takes it back.
  std::string Renamed() {
    const std::string dir = CaseDir("DOCS");
    WriteFile(dir + "/a.txt", "alpha");
    WriteFile(dir + "/c.jpg", "charlie");
    chmod((dir + "/c.jpg").c_str(), 0400);
    ExpectQuietRun(Quiet(dir), false);
    EXPECT_NE(ModeOf(dir + "/DOCS_2.jpg"), 0400u);
    return dir;
  }
};

TEST_F(UndoModes, AModeThatCannotBeGivenBackLeavesTheFileAndTheJournal) {
  const std::string dir = Renamed();
  const TracedRun undo =
      Traced(dir, {{{kModeCalls, "error=EPERM", ""}}, {}, "--undo"});
  EXPECT_GT(undo.Injected, 0);
  EXPECT_EQ(undo.Result.ExitCode, 1);
  const std::vector<std::string> lines = PlainLines(undo.Result.Output);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[lines.size() - 3],
            "c.jpg not restored: its mode could not be given back.");
  EXPECT_EQ(lines[lines.size() - 2], kUndoKeptLine);
  EXPECT_EQ(lines.back(), "Files restored: 1, files left: 1.");
  EXPECT_EQ(ReadFile(dir + "/c.jpg"), "charlie");
  EXPECT_TRUE(JournalKept(DriveC(), dir)) << "kept for the mode";

  // Where the mode can be given, the next undo gives it.
  const RunResult again = Velmor(dir, {"--undo"});
  EXPECT_EQ(again.ExitCode, 0) << again.Output;
  EXPECT_EQ(ModeOf(dir + "/c.jpg"), 0400u);
  EXPECT_FALSE(JournalKept(DriveC(), dir));
}

TEST_F(UndoModes, AFileThatTakesTheNameDuringTheUndoKeepsItsMode) {
  const std::string dir = Renamed();
  const std::string impostor = dir + "/../impostor";
  WriteFile(impostor, "impostor");
  chmod(impostor.c_str(), 0644);
  // c.jpg goes straight back with the second rename, held by strace before
  // it returns; meanwhile another file is put under the name, before pass 2
  // gives the mode back.
  std::thread swap([&] {
    for (int i = 0; i < 3000 && !Exists(dir + "/c.jpg"); ++i) usleep(2000);
    std::filesystem::rename(impostor, dir + "/c.jpg");
  });
  const TracedRun undo =
      Traced(dir, {{{"renameat2", "delay_exit=3000000", "2"}}, {}, "--undo"});
  swap.join();
  EXPECT_EQ(ReadFile(dir + "/c.jpg"), "impostor");
  EXPECT_EQ(ModeOf(dir + "/c.jpg"), 0644u) << "the journal's mode went to it";
  EXPECT_EQ(undo.Result.ExitCode, 1) << undo.Result.Output;
  EXPECT_NE(undo.Result.Output.find(
                "c.jpg not restored: its mode could not be given back."),
            std::string::npos)
      << undo.Result.Output;
  EXPECT_TRUE(JournalKept(DriveC(), dir));
}

TEST_F(UndoModes, WithoutProcTheModesComeBack) {
  if (geteuid() != 0 || access("/usr/bin/unshare", X_OK) != 0) {
    GTEST_SKIP() << "hiding /proc needs root and unshare";
  }
  // unshare -m makes the mounts private first, which fails where / is no
  // mount point (a plain chroot): then /proc cannot be hidden here.
  const RunResult hidden = RunShell(
      root_.path(),
      "exec /usr/bin/unshare -m sh -c 'mount -t tmpfs none /proc' 2>&1", "");
  if (hidden.ExitCode != 0) {
    GTEST_SKIP() << "/proc cannot be hidden here: "
                 << hidden.Output.substr(0, hidden.Output.find('\n'));
  }
  const std::string dir = Renamed();
  const RunResult undo = RunShell(
      dir,
      "exec /usr/bin/unshare -m sh -c 'mount -t tmpfs none /proc && exec "
      "\"$VELMOR\" --undo'",
      DriveC());
  EXPECT_EQ(undo.ExitCode, 0) << undo.Output;
  EXPECT_EQ(ModeOf(dir + "/c.jpg"), 0400u);
  EXPECT_EQ(ModeOf(dir + "/a.txt"), 0644u);
  EXPECT_FALSE(JournalKept(DriveC(), dir));
}

TEST_F(UndoModes, ThePreviewStopsWhereTheUndoStops) {
  const std::string dir = Renamed();
  std::string why;
  if (!MountTmpfs(Staging(dir), "ro,mode=0700", why)) GTEST_SKIP() << why;
  const Snapshot before = TreeBelow(dir);
  const std::string expected =
      PlainText({UpTo(kUndoFoundLabel, 40) + "2", kStagingUnusableLine});
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"--undo", "--dry-run"},
                                             {"--undo"}}) {
    const RunResult undo = Velmor(dir, arguments);
    EXPECT_EQ(undo.Output, expected) << arguments.size();
    EXPECT_EQ(undo.ExitCode, 1);
    EXPECT_EQ(TreeBelow(dir), before);
  }
}
