// Runs at the same time: a dozen directories renamed at once with one drive
// C:, two runs started in one directory, runs on a drive C: that refuses
// flock, and runs whose output goes into a pipe that closes early. Every run
// finishes both passes; the locks keep them one at a time where they share
// work files, a history or a staging directory.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/faults/faults.h"

class Concurrent : public Faults {};

TEST_F(Concurrent, ADozenDirectoriesAtOnceWithOneDriveC) {
  std::vector<std::string> dirs;
  std::vector<ModelOutcome> predicted;
  for (int i = 1; i <= 12; ++i) {
    const std::string dir = WorkDir("ALBUM" + std::to_string(i));
    FillFiles(dir, 10 + 7 * i, "track", i % 2 == 0 ? ".ogg" : ".flac");
    dirs.push_back(dir);
    predicted.push_back(Predict(ReadModel(dir)));
  }
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    CountCase();
    const Snapshot before = Snap();
    std::vector<std::unique_ptr<Spawned>> runs;
    for (const std::string& dir : dirs) {
      RunOptions options;
      options.Cwd = dir;
      options.DriveC = DriveC();
      options.Arguments = {"/q"};
      runs.push_back(std::make_unique<Spawned>(options));
      ++TestFigures().Runs;
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
      ExpectQuietRun(runs[i]->Finish(), false);
    }
    CheckPromise(before, Snap(), PromiseFor(dirs));
    // Renamed once, the names stay what they are.
    for (std::size_t i = 0; i < dirs.size(); ++i)
      ExpectOutcome(dirs[i], predicted[i]);
  }
}

TEST_F(Concurrent, TwoRunsStartedInOneDirectory) {
  // With two drives C: they share no work files, but still the staging
  // directory.
  const std::string other_c = WorkDir("OTHER-C");
  for (const bool two_drives : {false, true}) {
    const std::string dir = WorkDir(two_drives ? "SHARED" : "REPORTS");
    FillFiles(dir, 40, "q", ".pdf");
    const ModelOutcome predicted = Predict(ReadModel(dir));
    for (int round = 1; round <= 5; ++round) {
      SCOPED_TRACE(std::string(two_drives ? "two drives C:" : "one drive C:") +
                   ", round " + std::to_string(round));
      CountCase();
      const Snapshot before = Snap();
      RunOptions options;
      options.Cwd = dir;
      options.DriveC = DriveC();
      options.Arguments = {"/q"};
      Spawned first(options);
      if (two_drives) options.DriveC = other_c;
      Spawned second(options);
      TestFigures().Runs += 2;
      ExpectQuietRun(first.Finish(), false);
      ExpectQuietRun(second.Finish(), false);
      Promise promise = PromiseFor({dir});
      promise.MoreDrivesC = {other_c};
      CheckPromise(before, Snap(), promise);
      EXPECT_TRUE(WorkFilesOn(other_c).empty())
          << "work files left on the other drive";
      ExpectOutcome(dir, predicted);
    }
  }
}

TEST_F(Concurrent, ARunInADirectoryAndOneInItsStagingDirectory) {
  // With two drives C:, nothing but the directory locks orders them; any
  // interleaving must lose nothing.
  const std::string dir = WorkDir("NESTED");
  const std::string other_c = WorkDir("OTHER-C");
  FillFiles(dir, 40, "n", ".txt");
  MakeDir(Staging(dir));
  FillFiles(Staging(dir), 5, "left", ".txt");
  for (int round = 1; round <= 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    CountCase();
    if (!Exists(Staging(dir))) MakeDir(Staging(dir));
    const Snapshot with_staging = Snap();
    RunOptions outer;
    outer.Cwd = dir;
    outer.DriveC = DriveC();
    outer.Arguments = {"/q"};
    RunOptions inner = outer;
    inner.Cwd = Staging(dir);
    inner.DriveC = other_c;
    Spawned first(outer);
    Spawned second(inner);
    TestFigures().Runs += 2;
    const RunResult outer_result = first.Finish();
    const RunResult inner_result = second.Finish();
    EXPECT_EQ(TranscriptLines(outer_result.Output).back(), kDoneLine);
    // The inner run may find its directory removed under it.
    EXPECT_EQ(inner_result.ExitCode, 0);
    Promise promise = PromiseFor({dir, Staging(dir)});
    promise.MoreDrivesC = {other_c};
    CheckPromise(with_staging, Snap(), promise);
  }
}

TEST_F(Concurrent, OutputIntoAPipeThatClosesEarly) {
  struct Case {
    const char* What;
    const char* Arguments;
    const char* Sink;
  } const cases[] = {
      {"quiet, into head -n 1", "/q", "| head -n 1"},
      {"full screen, into head -n 1", "", "| head -n 1"},
      {"full screen, into a reader that reads nothing", "", "| true"},
      {"standard output closed", "/q", ">&-"},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    CountCase();
    const std::string dir = WorkDir("PIPE" + std::to_string(++number));
    FillFiles(dir, 300, "scan", ".png");
    const ModelOutcome predicted = Predict(ReadModel(dir));
    const Snapshot before = Snap();
    const std::string rc_file = Scratch("rc-" + std::to_string(number));
    ++TestFigures().Runs;
    const RunResult result =
        RunShell(dir,
                 std::string("{ \"$VELMOR\" ") + c.Arguments + "; echo $? > " +
                     ShellQuote(rc_file) + "; } " + c.Sink,
                 DriveC());
    if (std::string(c.Sink) == "| head -n 1") {
      EXPECT_EQ(TranscriptLines(result.Output).size(), 1u);
    }
    CheckPromise(before, Snap(), PromiseFor({dir}));
    ExpectOutcome(dir, predicted);
    EXPECT_EQ(ReadFile(rc_file), "0\n") << "not ended by SIGPIPE";
  }
}

class LockRefused : public TracedFaults {
 protected:
  // velmor under strace with flock refused as NFS without a lock manager
  // refuses it, and more injections.
  static std::vector<std::string> WithoutFlock(
      const std::vector<std::string>& more = {}) {
    std::vector<std::string> wrapper = {"env",
                                        "ASAN_OPTIONS=detect_leaks=0",
                                        "/usr/bin/strace",
                                        "-f",
                                        "-qq",
                                        "-o",
                                        "/dev/null",
                                        "-e",
                                        "inject=flock:error=ENOLCK"};
    wrapper.insert(wrapper.end(), more.begin(), more.end());
    return wrapper;
  }
};

TEST_F(LockRefused, AnFcntlLockKeepsTwoRunsApart) {
  // The first run waits 3 s in the middle of writing its journal (at the
  // header it writes last); the second starts then, and without a lock
  // would cut the first one's record off as torn and write its own there.
  CountCase();
  const std::string earlier = CaseDir("EARLIER");
  const std::string first = CaseDir("FIRST");
  const std::string second = CaseDir("SECOND");
  for (const std::string& dir : {earlier, first, second}) {
    FillFiles(dir, 20, "p", ".jpg");
  }
  // A history there already: the first run's first pwrite is its header's.
  RunAndCheck(earlier);
  const Snapshot first_before = TreeBelow(first);
  const Snapshot second_before = TreeBelow(second);
  const auto history_size = std::filesystem::file_size(HistoryPath(DriveC()));
  RunOptions options;
  options.DriveC = DriveC();
  options.Arguments = {"/q"};
  options.Cwd = first;
  options.Wrapper =
      WithoutFlock({"-e", "inject=pwrite64:delay_enter=3000000:when=1"});
  Spawned one(options);
  for (int wait = 0; wait < 1000 && std::filesystem::file_size(
                                        HistoryPath(DriveC())) == history_size;
       ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_GT(std::filesystem::file_size(HistoryPath(DriveC())), history_size)
      << "the first run writes its journal";
  options.Cwd = second;
  options.Wrapper = WithoutFlock();
  Spawned two(options);
  TestFigures().Runs += 2;
  ExpectQuietRun(one.Finish(), false);
  const RunResult waited = two.Finish();
  ExpectQuietRun(waited, false);
  EXPECT_EQ(TranscriptLines(waited.Output),
            (std::vector<std::string>{kQuietLine, kWaitingLine, kDoneLine}))
      << "held apart by the lock";
  for (const auto& [dir, before] :
       {std::pair(first, first_before), std::pair(second, second_before)}) {
    SCOPED_TRACE(dir);
    EXPECT_TRUE(JournalKept(DriveC(), dir));
    const RunResult undo = Velmor(dir, {"--undo"});
    EXPECT_EQ(undo.ExitCode, 0) << undo.Output;
    EXPECT_EQ(TreeBelow(dir), before);
  }
}

TEST_F(LockRefused, NoLockAtAllStopsRunAndUndoBeforeAnythingMoves) {
  // flock refused, and then the fcntl lock on drive C:'s lock file too, or
  // a lock file there that could be another's.
  enum class LockFile { kNone, kLink, kWritableByOthers, kAnotherUsers };
  struct Case {
    const char* What;
    LockFile Plant;
  } const cases[] = {
      {"the fcntl lock refused", LockFile::kNone},
      {"a link as the lock file", LockFile::kLink},
      {"a lock file others may write to", LockFile::kWritableByOthers},
      {"a lock file of another user", LockFile::kAnotherUsers},
  };
  const std::string lock_file = DriveC() + "/$$lock$$";
  for (const Case& c : cases) {
    if (c.Plant == LockFile::kAnotherUsers && geteuid() != 0) continue;
    for (const bool undo : {false, true}) {
      SCOPED_TRACE(std::string(c.What) + (undo ? ", an undo" : ", a run"));
      CountCase();
      std::filesystem::remove(lock_file);
      const std::string dir = CaseDir("NOLOCK");
      FillFiles(dir, 10, "s", ".png");
      const Snapshot original = TreeBelow(dir);
      if (undo) RunAndCheck(dir);
      std::vector<Injection> injections = {{"flock", "error=ENOLCK", ""}};
      if (c.Plant == LockFile::kNone) {
        injections.push_back({"fcntl", "error=ENOLCK", ""});
      } else if (c.Plant == LockFile::kLink) {
        WriteFile(Scratch("elsewhere"), "");
        ASSERT_EQ(symlink(Scratch("elsewhere").c_str(), lock_file.c_str()), 0);
      } else {
        WriteFile(lock_file, "");
        ASSERT_EQ(chmod(lock_file.c_str(),
                        c.Plant == LockFile::kWritableByOthers ? 0666 : 0600),
                  0);
        if (c.Plant == LockFile::kAnotherUsers) {
          ASSERT_EQ(chown(lock_file.c_str(), 65534, 65534), 0);
        }
      }
      Snapshot before = Snap();
      if (c.Plant == LockFile::kNone) before.erase(lock_file);
      const TracedRun run =
          Traced(dir, TraceOptions(injections, {DriveC(), lock_file},
                                   undo ? "--undo" : "/q"));
      EXPECT_EQ(run.Result.Output,
                undo ? PlainText({kJournalNotWrittenLine, kDriveCNotLockedLine})
                     : Screen({kQuietLine, kJournalNotWrittenLine,
                               kDriveCNotLockedLine}));
      EXPECT_EQ(run.Result.ExitCode, undo ? 1 : 0);
      // A lock file made stays, empty; nothing else is made or moved.
      Snapshot after = Snap();
      if (c.Plant == LockFile::kNone) {
        EXPECT_EQ(ModeOf(lock_file), 0600u);
        EXPECT_EQ(ReadFile(lock_file), "");
        after.erase(lock_file);
      }
      EXPECT_EQ(after, before) << "nothing moved or made";
      if (undo) {
        EXPECT_EQ(Velmor(dir, {"--undo"}).ExitCode, 0);
        EXPECT_EQ(TreeBelow(dir), original);
      }
    }
  }
}
