// File systems without RENAME_NOREPLACE: every renameat2 is refused, so
// each move takes the link-and-unlink fallback, or, where links are refused
// too, the check before a plain rename. Either way the names are those of a
// normal run, and a name that is taken is never replaced: not in the staging
// directory (a leftover), not in the directory (a subdirectory, a link, an
// empty file, a fifo, or a listed file that already carries a new name).
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/faults/faults.h"

namespace {

struct Host {
  const char* What;
  std::vector<Injection> Refusals;
  const char* MoveCall;  // the calls that do the moves there
};

const Host kHosts[] = {
    {"renameat2 EINVAL", {{"renameat2", "error=EINVAL", ""}}, "link,linkat"},
    {"renameat2 ENOSYS", {{"renameat2", "error=ENOSYS", ""}}, "link,linkat"},
    {"renameat2 EOPNOTSUPP",
     {{"renameat2", "error=EOPNOTSUPP", ""}},
     "link,linkat"},
    {"renameat2 EINVAL, link EPERM",
     {{"renameat2", "error=EINVAL", ""}, {"link,linkat", "error=EPERM", ""}},
     "rename,renameat"},
    {"renameat2 EINVAL, link EOPNOTSUPP",
     {{"renameat2", "error=EINVAL", ""},
      {"link,linkat", "error=EOPNOTSUPP", ""}},
     "rename,renameat"},
    {"renameat2 ENOSYS, link EPERM",
     {{"renameat2", "error=ENOSYS", ""}, {"link,linkat", "error=EPERM", ""}},
     "rename,renameat"},
};

struct Layout {
  const char* What;
  std::function<void(const std::string& dir)> Plant;
};

}  // namespace

class Fallbacks : public TracedFaults {
 protected:
  // DOCS with twelve files (new names DOCS_01.txt to DOCS_12.txt) and
  // whatever the layout plants.
  std::string Prepare(const Layout& layout) {
    const std::string dir =
        WorkDir("case-" + std::to_string(++case_number_)) + "/DOCS";
    MakeDir(dir);
    FillFiles(dir, 12, "letter", ".txt");
    layout.Plant(dir);
    return dir;
  }

  void RunOn(const Host& host, const Layout& layout) {
    SCOPED_TRACE(std::string(host.What) + "; " + layout.What);
    CountCase();
    const std::string dir = Prepare(layout);
    const ModelOutcome predicted = Predict(ReadModel(dir));
    const Snapshot before = Snap();
    const TracedRun run = Traced(dir, {host.Refusals});
    CheckPromise(before, Snap(), PromiseFor({dir}));
    ExpectOutcome(dir, predicted);
    ExpectQuietRun(run.Result, predicted.StagingLeft);
    EXPECT_GT(CallsTo(run, host.MoveCall), 0) << "the fallback was not taken";
    std::filesystem::remove_all(dir.substr(0, dir.rfind('/')));
  }

  // Fails pass 1's move number move with the injections, on a directory
  // of nothing but the twelve files; checks the outcome is that of a run
  // whose move failed and returns the trace.
  TracedRun FailMoveOfPassOne(int move, std::vector<Injection> injections) {
    CountCase();
    const std::string dir = Prepare({"", [](const std::string&) {}});
    ModelRun model = ReadModel(dir);
    model.FailPass1 = {move};
    const ModelOutcome predicted = Predict(model);
    const Snapshot before = Snap();
    const TracedRun run = Traced(dir, {std::move(injections)});
    CheckPromise(before, Snap(), PromiseFor({dir}));
    ExpectOutcome(dir, predicted);
    ExpectQuietRun(run.Result, predicted.StagingLeft);
    std::filesystem::remove_all(dir.substr(0, dir.rfind('/')));
    return run;
  }

  int case_number_ = 0;
};

TEST_F(Fallbacks, NamesAsANormalRunAndNothingReplaced) {
  const Layout layouts[] = {
      {"nothing in the way", [](const std::string&) {}},
      {"leftovers in the staging directory carrying new names",
       [](const std::string& dir) {
         MakeDir(dir + "/" + kStaging);
         WriteFile(dir + "/" + kStaging + "/DOCS_01.txt", "leftover one");
         WriteFile(dir + "/" + kStaging + "/DOCS_07.txt", "leftover seven");
         MakeDir(dir + "/" + kStaging + "/DOCS_09.txt");
       }},
      {"new names taken in the directory",
       [](const std::string& dir) {
         MakeDir(dir + "/DOCS_02.txt");
         MakeSymlink("nowhere", dir + "/DOCS_03.txt");
         WriteFile(dir + "/DOCS_04.txt", "");
         MakeSymlink("letter001.txt", dir + "/DOCS_05.txt");
         MakeFifo(dir + "/DOCS_06.txt");
       }},
      {"listed files that already carry other files' new names",
       [](const std::string& dir) {
         // Sorted first, these become DOCS_01.txt and DOCS_02.txt, while
         // letter001.txt becomes DOCS_03.txt and letter012.txt DOCS_14.txt.
         WriteFile(dir + "/DOCS_03.txt", "was called three");
         WriteFile(dir + "/DOCS_14.txt", "was called fourteen");
       }},
  };
  for (const Host& host : kHosts) {
    for (const Layout& layout : layouts) RunOn(host, layout);
  }
}

TEST_F(Fallbacks, AnUnlinkThatFailsTakesTheNewNameBack) {
  // Where the old name cannot be unlinked, the new one goes again: the file
  // keeps its one old name and the run goes on.
  for (const int move : {1, 5, 12}) {
    SCOPED_TRACE("unlink of move " + std::to_string(move) + " fails");
    FailMoveOfPassOne(move,
                      {{"renameat2", "error=EINVAL", ""},
                       {"unlink,unlinkat", "error=EIO", std::to_string(move)}});
  }
}

TEST_F(Fallbacks, ARefusedFormIsNotTriedAgainOnThatFileSystem) {
  // Twelve files, two passes: 24 moves, all on one file system. After the
  // first refusal of a form, the run goes straight to the next form.
  constexpr int kMoves = 24;
  for (const Host& host : kHosts) {
    SCOPED_TRACE(host.What);
    CountCase();
    const std::string dir = Prepare({"", [](const std::string&) {}});
    const ModelOutcome predicted = Predict(ReadModel(dir));
    const Snapshot before = Snap();
    const TracedRun run = Traced(dir, {host.Refusals});
    CheckPromise(before, Snap(), PromiseFor({dir}));
    ExpectOutcome(dir, predicted);
    ExpectQuietRun(run.Result, false);
    EXPECT_EQ(CallsTo(run, "renameat2"), 1);
    const bool links_refused = host.Refusals.size() > 1;
    EXPECT_EQ(CallsTo(run, "link,linkat"), links_refused ? 1 : kMoves);
    // The journal is appended to its history: no rename of its own.
    EXPECT_EQ(CallsTo(run, "rename,renameat"), links_refused ? kMoves : 0);
    std::filesystem::remove_all(dir.substr(0, dir.rfind('/')));
  }
}

TEST_F(Fallbacks, ARememberedFormKeepsItsErrorRules) {
  // Once renameat2 is refused, moves start at link; a link that fails for
  // another reason fails its move, as it would have at the second form, and
  // never falls back to the check before a plain rename.
  for (const int move : {1, 7}) {
    SCOPED_TRACE("link of move " + std::to_string(move) + " fails with EIO");
    const TracedRun run = FailMoveOfPassOne(
        move, {{"renameat2", "error=EINVAL", ""},
               {"link,linkat", "error=EIO", std::to_string(move)}});
    EXPECT_EQ(CallsTo(run, "renameat2"), 1);
    EXPECT_EQ(CallsTo(run, "rename,renameat"), 0);
  }
}

TEST_F(Fallbacks, ALinkRefusedForTheFileIsNotTheFileSystems) {
  // The kernel's protected hard links refuse, with EPERM, a link to a file
  // of another owner that the caller may not write, on any file system. That
  // refusal is the file's: it moves by the check before a plain rename, and
  // the next file tries link again.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run velmor as nobody";
  if (ReadFile("/proc/sys/fs/protected_hardlinks") != "1\n") {
    GTEST_SKIP() << "fs.protected_hardlinks is off here";
  }
  CountCase();
  const uid_t nobody = 65534;
  const std::string dir = Prepare({"", [](const std::string&) {}});
  const std::string parent = dir.substr(0, dir.rfind('/'));
  // letter001.txt stays root's, mode 0644: nobody may move it (the
  // directory is theirs) but not link it.
  for (const std::string& path : {parent, root_.path()}) {
    ASSERT_EQ(chmod(path.c_str(), 0755), 0);
  }
  for (const std::string& name : ListNames(dir)) {
    if (name != "letter001.txt") {
      ASSERT_EQ(chown((dir + "/" + name).c_str(), nobody, nobody), 0);
    }
  }
  for (const std::string& path : {dir, DriveC()}) {
    ASSERT_EQ(chown(path.c_str(), nobody, nobody), 0);
  }
  const ModelOutcome predicted = Predict(ReadModel(dir));
  const Snapshot before = Snap();
  const TracedRun run = Traced(
      dir,
      TraceOptions({{"renameat2", "error=EINVAL", ""}}, {}, "/q", "nobody"));
  CheckPromise(before, Snap(), PromiseFor({dir}));
  ExpectOutcome(dir, predicted);
  ExpectQuietRun(run.Result, false);
  EXPECT_EQ(CallsTo(run, "renameat2"), 1);
  EXPECT_EQ(CallsTo(run, "link,linkat"), 24) << "every move tried link";
  EXPECT_EQ(CallsTo(run, "rename,renameat"), 2)
      << "root's file moved by rename, into the staging directory and back";
  std::filesystem::remove_all(parent);
}
