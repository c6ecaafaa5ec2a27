// Runs at the same time: a dozen directories renamed at once with one drive
// C:, two runs started in one directory, and runs whose output goes into a
// pipe that closes early. Every run finishes both passes; the locks keep
// them one at a time where they share work files or a staging directory.
#include <memory>
#include <string>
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
