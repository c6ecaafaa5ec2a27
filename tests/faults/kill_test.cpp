// A run killed at every step: at each move of both passes, while the work
// files and the journal are made and written, between the steps of a run,
// and inside both fallback moves. After every kill nothing may be lost; a
// normal run in the same directory then ends the job, and nothing may be
// lost either; or --undo brings back the exact tree the run started from.
// An undo killed at every step is finished by the next.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/faults/faults.h"
#include "tests/support/preview_check.h"

namespace {

// Where a run is killed: at each call of Syscall (on Paths only, when
// given), in a run that has Faults injected as well.
struct KillPoint {
  std::string What;
  std::string Syscall;
  std::vector<std::string> Paths;
  std::vector<Injection> Faults;
  bool ExtraNames = false;  // a kill between link and unlink
};

// What follows a kill: another run, or an undo.
// After the kill: a run finishes the job; --undo goes back; or a run, then
// --undo as often as there are runs to take back.
enum class Recovery { kRun, kUndo, kRunThenUndo };

const Injection kNoRenameAt2{"renameat2", "error=EINVAL", ""};
const Injection kNoLink{"link,linkat", "error=EPERM", ""};

}  // namespace

class Kills : public TracedFaults {
 protected:
  // A directory of 20 files (two read-only) beside entries that never move:
  // a subdirectory with a file, a link, an empty file and a hidden file.
  std::string Prepare() {
    const std::string dir = CaseDir("DOCS");
    // Every case makes the journal directory anew, so each makes the same
    // calls.
    ForgetHistory();
    const char* extensions[] = {".txt", ".jpg", ""};
    for (int i = 1; i <= 20; ++i) {
      const std::string name =
          "file" + std::to_string(100 + i) + extensions[i % 3];
      WriteFile(
          dir + "/" + name,
          "content of " + name + std::string(static_cast<std::size_t>(i), '*'));
    }
    // Named as the run names file103.txt: its undo goes through the
    // staging directory, the others' straight back.
    WriteFile(dir + "/DOCS_04.txt", "named as the run names another");
    chmod((dir + "/file105").c_str(), 0444);
    chmod((dir + "/file111").c_str(), 0400);
    MakeDir(dir + "/sub");
    WriteFile(dir + "/sub/inner.txt", "inner");
    MakeSymlink("file101.jpg", dir + "/link");
    WriteFile(dir + "/empty", "");
    WriteFile(dir + "/.hidden", "hidden");
    return dir;
  }

  std::vector<std::string> PathsIn(const std::string& dir,
                                   const KillPoint& point) {
    std::vector<std::string> paths;
    for (const std::string& path : point.Paths) {
      if (path == "C:list") {
        for (const std::string& traced : OnDriveC(kListName))
          paths.push_back(traced);
      } else if (path == "C:read") {
        for (const std::string& traced : OnDriveC(kReadOnlyListName))
          paths.push_back(traced);
      } else if (path == "dir") {
        paths.push_back(dir);
      } else if (path == "staging") {
        paths.push_back(Staging(dir));
      } else if (path == "journal") {
        for (const std::string& traced : OnDriveC(kJournalDir))
          paths.push_back(traced);
        paths.push_back(HistoryPath(DriveC()));
      }
    }
    return paths;
  }

  // How often a whole run makes the call (one name) the point kills at.
  int CallsOf(const KillPoint& point, const std::string& call) {
    const std::string dir = Prepare();
    TraceOptions options{point.Faults, PathsIn(dir, point)};
    options.Injections.push_back(
        {call, "retval=0", "65535"});  // traces it, changes nothing
    const TracedRun run = Traced(dir, options);
    ExpectQuietRun(run.Result, false);
    std::filesystem::remove_all(ParentOfDir(dir));
    return CallsTo(run, call);
  }

  // Strace counts each call by its own name, so each name of the point's
  // calls is killed at in turn.
  void KillAtEveryCall(const KillPoint& point, int at_least,
                       Recovery recovery = Recovery::kRun) {
    int total = 0;
    std::istringstream names(point.Syscall);
    for (std::string call; std::getline(names, call, ',');) {
      const int calls = CallsOf(point, call);
      total += calls;
      if (calls > 0) {
        std::cout << "[ kills    ] " << point.What << ": " << calls
                  << " calls of " << call << std::endl;
      }
      KillPoint one = point;
      one.Syscall = call;
      for (int k = 1; k <= calls; ++k) {
        SCOPED_TRACE(point.What + ", killed at " + call + " call " +
                     std::to_string(k) + " of " + std::to_string(calls));
        KillAndRecover(one, k, "SIGKILL", recovery);
      }
    }
    EXPECT_GE(total, at_least)
        << point.What << ": fewer calls than the run must make";
  }

  // signal other than SIGKILL: the run may catch it, ignore it, or end.
  void KillAndRecover(const KillPoint& point, int k,
                      const std::string& signal = "SIGKILL",
                      Recovery recovery = Recovery::kRun) {
    CountCase();
    const std::string dir = Prepare();
    const Snapshot original = Snap();
    const Snapshot original_tree = TreeBelow(dir);
    // What the killed run journals, which the next run finishes.
    const std::vector<ModelRename> journaled = Predict(ReadModel(dir)).Renames;
    TraceOptions options{point.Faults, PathsIn(dir, point)};
    options.Injections.push_back(
        {point.Syscall, "signal=" + signal, std::to_string(k)});
    const TracedRun killed = Traced(dir, options);
    if (signal == "SIGKILL") {
      EXPECT_TRUE(killed.Killed) << "the kill did not happen";
      EXPECT_EQ(killed.Result.ExitCode, 128 + SIGKILL);
      EXPECT_EQ(killed.Result.Output.find(kDoneLine), std::string::npos);
    } else {
      EXPECT_EQ(killed.Signalled, 1) << "the signal was not sent";
      ++TestFigures().Faults;
    }

    Promise after_kill = PromiseFor({dir});
    after_kill.WorkFilesMayRemain = true;
    after_kill.ScratchMayRemain = true;
    after_kill.ExtraNamesAllowed = point.ExtraNames;
    const Snapshot killed_state = Snap();
    CheckPromise(original, killed_state, after_kill);
    if (recovery == Recovery::kUndo) {
      ExpectUndoneExactly(dir, original_tree);
      std::filesystem::remove_all(ParentOfDir(dir));
      return;
    }
    if (recovery == Recovery::kRunThenUndo) {
      ExpectQuietRun(Quiet(dir),
                     Predict(Interrupted(dir, journaled)).StagingLeft);
      // The killed run's journal stays beneath the run's: two undos at
      // most (one where the kill came before the journal was whole) bring
      // back the very start.
      int undos = 0;
      while (undos < 3 &&
             Velmor(dir, {"--undo"}).Output.find(kNothingToUndoLine) ==
                 std::string::npos) {
        ++undos;
      }
      EXPECT_LE(undos, 2);
      EXPECT_EQ(TreeBelow(dir), original_tree);
      EXPECT_FALSE(JournalKept(DriveC(), dir));
      std::filesystem::remove_all(ParentOfDir(dir));
      return;
    }

    // A normal run finishes the job, from whatever state the kill left.
    const ModelOutcome predicted = Predict(Interrupted(dir, journaled));
    const RunResult again = Quiet(dir);
    Promise after_rerun = PromiseFor({dir});
    after_rerun.ExtraNamesAllowed = point.ExtraNames;
    const Snapshot final_state = Snap();
    CheckPromise(killed_state, final_state, after_rerun);
    CheckPromise(original, final_state, after_rerun);
    ExpectOutcome(dir, predicted);
    ExpectQuietRun(again, predicted.StagingLeft);
    std::filesystem::remove_all(ParentOfDir(dir));
  }

  // --undo brings back every name, inode, content and mode, and leaves no
  // staging directory, no work file and no journal.
  void ExpectUndoneExactly(const std::string& dir, const Snapshot& original) {
    const RunResult undo = Velmor(dir, {"--undo"});
    ++TestFigures().Runs;
    EXPECT_EQ(undo.ExitCode, 0) << undo.Output;
    const Snapshot now = TreeBelow(dir);
    EXPECT_EQ(now, original) << undo.Output;
    TestFigures().FilesChecked += static_cast<long>(now.size());
    if (now != original) ++TestFigures().Broken;
    EXPECT_FALSE(Exists(Staging(dir)));
    EXPECT_TRUE(WorkFilesOn(DriveC()).empty());
    EXPECT_FALSE(JournalKept(DriveC(), dir));
  }

  // A run renames Prepare's directory; an undo of it is then killed at
  // call k of call (in a run with faults), and a second undo must finish.
  void KillUndoAndUndoAgain(const KillPoint& point, int k) {
    CountCase();
    const std::string dir = Prepare();
    const Snapshot original_tree = TreeBelow(dir);
    ExpectQuietRun(Quiet(dir), false);
    const Snapshot renamed = Snap();
    TraceOptions options{point.Faults, PathsIn(dir, point), "--undo"};
    options.Injections.push_back(
        {point.Syscall, "signal=SIGKILL", std::to_string(k)});
    const TracedRun killed = Traced(dir, options);
    EXPECT_TRUE(killed.Killed) << "the kill did not happen";
    Promise after_kill = PromiseFor({dir});
    after_kill.ScratchMayRemain = true;
    after_kill.ExtraNamesAllowed = point.ExtraNames;
    CheckPromise(renamed, Snap(), after_kill);
    ExpectUndoneExactly(dir, original_tree);
    std::filesystem::remove_all(ParentOfDir(dir));
  }

  // How often a whole undo of a renamed directory makes the call.
  int UndoCallsOf(const KillPoint& point, const std::string& call) {
    const std::string dir = Prepare();
    ExpectQuietRun(Quiet(dir), false);
    TraceOptions options{point.Faults, PathsIn(dir, point), "--undo"};
    options.Injections.push_back({call, "retval=0", "65535"});
    const TracedRun run = Traced(dir, options);
    EXPECT_EQ(run.Result.ExitCode, 0);
    std::filesystem::remove_all(ParentOfDir(dir));
    return CallsTo(run, call);
  }

  void KillUndoAtEveryCall(const KillPoint& point, int at_least) {
    int total = 0;
    std::istringstream names(point.Syscall);
    for (std::string call; std::getline(names, call, ',');) {
      const int calls = UndoCallsOf(point, call);
      total += calls;
      if (calls > 0) {
        std::cout << "[ kills    ] undo, " << point.What << ": " << calls
                  << " calls of " << call << std::endl;
      }
      KillPoint one = point;
      one.Syscall = call;
      for (int k = 1; k <= calls; ++k) {
        SCOPED_TRACE("undo, " + point.What + ", killed at " + call + " call " +
                     std::to_string(k) + " of " + std::to_string(calls));
        KillUndoAndUndoAgain(one, k);
      }
    }
    EXPECT_GE(total, at_least)
        << point.What << ": fewer calls than the undo must make";
  }

 private:
  // The directory as it stands after a killed run that journaled files.
  static ModelRun Interrupted(const std::string& dir,
                              const std::vector<ModelRename>& journaled) {
    ModelRun model = ReadModel(dir);
    model.Interrupted = journaled;
    return model;
  }

  static std::string ParentOfDir(const std::string& dir) {
    return dir.substr(0, dir.rfind('/'));
  }
};

TEST_F(Kills, AtEveryRenameOfBothPasses) {
  KillAtEveryCall({"rename", "renameat2", {}, {}, false}, 40);
}

TEST_F(Kills, WhileTheWorkFilesAreMadeWrittenAndRead) {
  for (const char* file : {"C:list", "C:read"}) {
    for (const char* call : {kOpenCalls, "write", "close"}) {
      KillAtEveryCall(
          {std::string(call) + " on " + file, call, {file}, {}, false}, 1);
    }
  }
}

namespace {

// The steps between the moves, each killed at every one of its calls; after
// each, another run or an undo is to finish the job.
std::vector<KillPoint> StepsOfARun() {
  return {
      {"making the staging directory", "mkdir,mkdirat", {}, {}, false},
      {"releasing read-only files", kModeCalls, {}, {}, false},
      {"the listing of the staging directory between the passes",
       "getdents64",
       {"staging"},
       {},
       false},
      {"deleting the work files and removing the staging directory",
       "unlink,unlinkat,rmdir",
       {},
       {},
       false},
  };
}

}  // namespace

TEST_F(Kills, BetweenTheStepsOfARun) {
  KillAtEveryCall({"the scan, right after the staging directory is made",
                   "getdents64",
                   {"dir"},
                   {},
                   false},
                  1);
  for (const KillPoint& point : StepsOfARun()) KillAtEveryCall(point, 1);
}

TEST_F(Kills, OtherSignalsAtAMoveOfEachPass) {
  // Ctrl-C, a hang-up, a terminate, a broken pipe, and the signals of a
  // processor exception, which the run reports before it ends.
  for (const char* signal :
       {"SIGINT", "SIGTERM", "SIGHUP", "SIGPIPE", "SIGSEGV", "SIGBUS", "SIGFPE",
        "SIGILL", "SIGABRT", "SIGUSR1", "SIGALRM"}) {
    for (const int k : {7, 27}) {
      SCOPED_TRACE(std::string(signal) + " at rename " + std::to_string(k));
      KillAndRecover({"rename", "renameat2", {}, {}, false}, k, signal);
    }
  }
}

TEST_F(Kills, AtEveryStepOfTheLinkFallback) {
  KillAtEveryCall(
      {"link of the fallback move", "link,linkat", {}, {kNoRenameAt2}, true},
      40);
  KillAtEveryCall({"the fallback move's old name taken aside",
                   "rename,renameat",
                   {},
                   {kNoRenameAt2},
                   true},
                  40);
  KillAtEveryCall({"unlink of the fallback move",
                   "unlink,unlinkat",
                   {},
                   {kNoRenameAt2},
                   true},
                  43);
}

TEST_F(Kills, AtEveryRenameAfterTheCheck) {
  KillAtEveryCall({"rename after the check",
                   "rename,renameat",
                   {},
                   {kNoRenameAt2, kNoLink},
                   false},
                  40);
}

// The same kills, each followed by --undo instead of a run.
TEST_F(Kills, UndoAfterAKillAtEveryRenameOfBothPasses) {
  KillAtEveryCall({"rename", "renameat2", {}, {}, false}, 40, Recovery::kUndo);
}

TEST_F(Kills, TwoUndosAfterAKillAndARunAtEveryRenameOfBothPasses) {
  KillAtEveryCall({"rename", "renameat2", {}, {}, false}, 40,
                  Recovery::kRunThenUndo);
}

TEST_F(Kills, UndoAfterAKillWhileTheWorkFilesAndTheJournalAreWritten) {
  for (const char* file : {"C:list", "C:read", "journal"}) {
    for (const char* call : {kOpenCalls, "write", "close"}) {
      KillAtEveryCall(
          {std::string(call) + " on " + file, call, {file}, {}, false}, 1,
          Recovery::kUndo);
    }
  }
  KillAtEveryCall({"the journal made durable and put in place",
                   "fdatasync,fsync,rename,renameat",
                   {},
                   {},
                   false},
                  3, Recovery::kUndo);
}

TEST_F(Kills, UndoAfterAKillBetweenTheStepsOfARun) {
  for (const KillPoint& point : StepsOfARun()) {
    KillAtEveryCall(point, 1, Recovery::kUndo);
  }
}

TEST_F(Kills, UndoAfterAKillAtEveryStepOfBothFallbacks) {
  // A kill between link and unlink leaves a file two names; the undo keeps
  // the one it is to have and removes the other.
  KillAtEveryCall(
      {"link of the fallback move", "link,linkat", {}, {kNoRenameAt2}, true},
      40, Recovery::kUndo);
  KillAtEveryCall({"the fallback move's old name taken aside",
                   "rename,renameat",
                   {},
                   {kNoRenameAt2},
                   true},
                  40, Recovery::kUndo);
  KillAtEveryCall({"unlink of the fallback move",
                   "unlink,unlinkat",
                   {},
                   {kNoRenameAt2},
                   true},
                  43, Recovery::kUndo);
  KillAtEveryCall({"rename after the check",
                   "rename,renameat",
                   {},
                   {kNoRenameAt2, kNoLink},
                   false},
                  40, Recovery::kUndo);
}

TEST_F(Kills, AnUndoKilledAtEveryStepIsFinishedByTheNext) {
  // 20 files go straight back, one move each; one through the staging
  // directory, two.
  KillUndoAtEveryCall({"a move", "renameat2", {}, {}, false}, 22);
  KillUndoAtEveryCall({"a mode given back", kModeCalls, {}, {}, false}, 2);
  KillUndoAtEveryCall({"the journal, work files and staging directory removed",
                       "unlink,unlinkat,rmdir",
                       {},
                       {},
                       false},
                      3);
  KillUndoAtEveryCall(
      {"link of the fallback move", "link,linkat", {}, {kNoRenameAt2}, true},
      22);
  KillUndoAtEveryCall({"the fallback move's old name taken aside",
                       "rename,renameat",
                       {},
                       {kNoRenameAt2},
                       true},
                      22);
  KillUndoAtEveryCall({"unlink of the fallback move",
                       "unlink,unlinkat",
                       {},
                       {kNoRenameAt2},
                       true},
                      22);
}

// The case and its neighbours: 40 files, the run killed at a move
// of pass 1 or of pass 2, then a plain run. The preview before it says that
// the interrupted run is finished first, the run says it finished it,
// every file ends under the name the killed run gave it, and --undo goes
// back to the very start in one step.
TEST_F(Kills, APlainRunFinishesTheKilledRunFirst) {
  constexpr int kFiles = 40;
  for (const int move : {2, 15, 40, 41, 60, 80}) {
    SCOPED_TRACE("killed at move " + std::to_string(move) + " of " +
                 std::to_string(2 * kFiles));
    CountCase();
    const std::string dir = CaseDir("DOCS");
    FillFiles(dir, kFiles, "IMG_", ".jpg");
    const std::string root = dir.substr(0, dir.rfind('/'));
    const Snapshot original_tree = TreeBelow(dir);
    const std::map<std::string, std::string> contents = RegularFiles(dir);
    std::map<std::string, std::string> renamed;
    for (const ModelRename& file : Predict(ReadModel(dir)).Renames) {
      renamed[file.NewName] = contents.at(file.OldName);
    }
    const TracedRun killed =
        Traced(dir, {{{"renameat2", "signal=SIGKILL", std::to_string(move)}}});
    ASSERT_TRUE(killed.Killed);
    ASSERT_TRUE(Exists(Staging(dir)));

    const std::string preview = Velmor(dir, {"--dry-run"}).Output;
    EXPECT_THAT(preview,
                testing::StartsWith("Interrupted run to finish first: 40 "
                                    "files get the names it gave them.\n"));
    const RunResult run = ExpectPreviewHolds(dir, DriveC(), root);
    EXPECT_EQ(run.Output,
              Screen({kQuietLine,
                      "Interrupted run finished: 40 files have the names it "
                      "gave them.",
                      kDoneLine}));
    EXPECT_EQ(RegularFiles(dir), renamed);
    EXPECT_FALSE(Exists(Staging(dir)));

    const RunResult undo = Velmor(dir, {"--undo"});
    EXPECT_THAT(undo.Output,
                testing::HasSubstr("Files restored: 40, files left: 0."));
    EXPECT_EQ(TreeBelow(dir), original_tree);
    EXPECT_THAT(Velmor(dir, {"--undo"}).Output,
                testing::HasSubstr(kNothingToUndoLine));
  }
}

// A run killed under --group with either order is finished by the next
// one with the names the killed run journaled, pairs under one number in
// the order of their numbers (or of their times, which follow them), and
// one --undo goes back to the very start. The preview orders the files the
// finishing brings back by their own times.
TEST_F(Kills, ARunOfModifiersKilledIsFinishedWithTheNamesItGave) {
  const std::vector<std::vector<std::string>> combinations = {
      {"--order=natural", "--group"}, {"--group", "--order=mtime"}};
  for (const std::vector<std::string>& modifiers : combinations) {
    for (const int move : {7, 30}) {
      SCOPED_TRACE(modifiers.back() + " killed at move " +
                   std::to_string(move) + " of 40");
      CountCase();
      const std::string dir = CaseDir("HOLIDAY");
      std::map<std::string, std::string> renamed;
      for (int n = 1; n <= 10; ++n) {
        const std::string number = (n < 10 ? "0" : "") + std::to_string(n);
        for (const char* extension : {".CR2", ".JPG"}) {
          const std::string name = "IMG_" + std::to_string(n) + extension;
          const std::string path = dir + "/" + name;
          WriteFile(path, "photo " + name);
          const timespec times[2] = {{1600000000 + 10 * n, 0},
                                     {1600000000 + 10 * n, 0}};
          ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
          renamed["HOLID_" + number + extension] = "photo " + name;
        }
      }
      const std::string root = dir.substr(0, dir.rfind('/'));
      const Snapshot original_tree = TreeBelow(dir);
      const TracedRun killed =
          Traced(dir, {{{"renameat2", "signal=SIGKILL", std::to_string(move)}},
                       {},
                       modifiers[0] + " " + modifiers[1] + " --quiet"});
      ASSERT_TRUE(killed.Killed);
      ASSERT_TRUE(Exists(Staging(dir)));

      const RunResult run =
          ExpectPreviewHolds(dir, DriveC(), root, {}, modifiers);
      EXPECT_THAT(run.Output,
                  testing::HasSubstr("Interrupted run finished: 20 files "
                                     "have the names it gave them."));
      EXPECT_EQ(RegularFiles(dir), renamed);
      EXPECT_FALSE(Exists(Staging(dir)));

      const RunResult undo = Velmor(dir, {"--undo"});
      EXPECT_THAT(undo.Output,
                  testing::HasSubstr("Files restored: 20, files left: 0."));
      EXPECT_EQ(TreeBelow(dir), original_tree);
    }
  }
}

// What the finishing cannot do is said, by the preview and the run alike:
// a staged file whose new name a directory took here stays staged.
TEST_F(Kills, WhatTheFinishingCannotDoIsSaid) {
  CountCase();
  const std::string dir = CaseDir("DOCS");
  FillFiles(dir, 40, "IMG_", ".jpg");
  const std::string root = dir.substr(0, dir.rfind('/'));
  const std::map<std::string, std::string> contents = RegularFiles(dir);
  const TracedRun killed =
      Traced(dir, {{{"renameat2", "signal=SIGKILL", "15"}}});
  ASSERT_TRUE(killed.Killed);
  MakeDir(dir + "/DOCS_03.jpg");
  const std::string stays =
      "Interrupted run: DOCS_03.jpg stays in $&$QX$&$: a directory has that "
      "name here.";
  const std::string preview = Velmor(dir, {"--dry-run"}).Output;
  EXPECT_THAT(preview, testing::StartsWith("Interrupted run to finish first: "
                                           "39 files get the names it gave "
                                           "them.\n"));
  EXPECT_THAT(preview, testing::HasSubstr(stays + "\n"));
  const RunResult run = ExpectPreviewHolds(dir, DriveC(), root);
  EXPECT_THAT(run.Output, testing::HasSubstr(stays + "\r\nInterrupted run "
                                                     "finished: 39 files have "
                                                     "the names it gave "
                                                     "them.\r\n"));
  // Two undos: the run's own renames, then the interrupted run's.
  Velmor(dir, {"--undo"});
  Velmor(dir, {"--undo"});
  EXPECT_EQ(RegularFiles(dir), contents);
}
