// File systems without RENAME_NOREPLACE: every renameat2 is refused, so
// each move takes the link-and-unlink fallback, or, where links are refused
// too, the check before a plain rename. Either way the names are those of a
// normal run, and a name that is taken is never replaced: not in the staging
// directory (a leftover), not in the directory (a subdirectory, a link, an
// empty file, a fifo, or a listed file that already carries a new name).
// A form is taken for refused only when velmor's own scratch file is
// refused it too: one file that refuses a link fails its own move, and the
// files after it are still moved the safe way.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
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
    const std::string dir = CaseDir("DOCS");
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

  // Fails pass 1's moves with the injections, on a directory of nothing but
  // the twelve files; checks the outcome is that of a run whose moves failed
  // and returns the trace.
  TracedRun FailMovesOfPassOne(std::set<int> moves,
                               std::vector<Injection> injections) {
    CountCase();
    const std::string dir = Prepare({"", [](const std::string&) {}});
    ModelRun model = ReadModel(dir);
    model.FailPass1 = std::move(moves);
    const ModelOutcome predicted = Predict(model);
    const Snapshot before = Snap();
    const TracedRun run = Traced(dir, {std::move(injections)});
    CheckPromise(before, Snap(), PromiseFor({dir}));
    ExpectOutcome(dir, predicted);
    ExpectQuietRun(run.Result, predicted.StagingLeft);
    std::filesystem::remove_all(dir.substr(0, dir.rfind('/')));
    return run;
  }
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

TEST_F(Fallbacks, AnOldNameThatCannotBeTakenAwayTakesTheNewNameBack) {
  // Where the old name cannot be taken out of the way (each move's is the
  // run's only plain rename), the new one goes again: the file keeps its one
  // old name and the run goes on.
  for (const int move : {1, 5, 12}) {
    SCOPED_TRACE("rename of move " + std::to_string(move) + " fails");
    FailMovesOfPassOne(
        {move}, {{"renameat2", "error=EINVAL", ""},
                 {"rename,renameat", "error=EIO", std::to_string(move)}});
  }
  // Taken aside, the old name is a second name of the moved file; where it
  // cannot be removed there, it goes with the staging directory. The run's
  // first unlink removes the scratch file that found renameat2 refused.
  for (const int move : {1, 5, 12}) {
    SCOPED_TRACE("unlink of move " + std::to_string(move) + " fails");
    FailMovesOfPassOne(
        {}, {{"renameat2", "error=EINVAL", ""},
             {"unlink,unlinkat", "error=EIO", std::to_string(move + 1)}});
  }
}

TEST_F(Fallbacks, ARefusedFormIsNotTriedAgainOnThatFileSystem) {
  // Twelve files, two passes: 24 moves, all on one file system. After the
  // first refusal of a form, which the scratch file meets too, the run goes
  // straight to the next form.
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
    EXPECT_EQ(CallsTo(run, "renameat2"), 1 + 1) << "a move's and the probe's";
    const bool links_refused = host.Refusals.size() > 1;
    EXPECT_EQ(CallsTo(run, "link,linkat"), links_refused ? 1 + 1 : kMoves);
    // One plain rename a move: the old name taken aside after its link, or
    // the rename after the check. The journal is appended to its history:
    // no rename of its own.
    EXPECT_EQ(CallsTo(run, "rename,renameat"), kMoves);
    std::filesystem::remove_all(dir.substr(0, dir.rfind('/')));
  }
}

TEST_F(Fallbacks, ARememberedFormKeepsItsErrorRules) {
  // Once renameat2 is refused, moves start at link; a link that fails for
  // another reason fails its move, as it would have at the second form, and
  // never falls back to the check before a plain rename.
  for (const int move : {1, 7}) {
    SCOPED_TRACE("link of move " + std::to_string(move) + " fails with EIO");
    const TracedRun run = FailMovesOfPassOne(
        {move}, {{"renameat2", "error=EINVAL", ""},
                 {"link,linkat", "error=EIO", std::to_string(move)}});
    EXPECT_EQ(CallsTo(run, "renameat2"), 1 + 1) << "a move's and the probe's";
    EXPECT_EQ(CallsTo(run, "rename,renameat"), 11 + 11)
        << "an old name taken aside for each move made, none by the check";
  }
}

TEST_F(Fallbacks, ALinkRefusedForTheFileIsNotTheFileSystems) {
  // The kernel's protected hard links refuse, with EPERM, a link to a file
  // of another owner that the caller may not write, on any file system. That
  // refusal is the file's: the scratch file is linked, so that file's move
  // fails and it keeps its name, and the next file tries link again.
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
  ModelRun model = ReadModel(dir);
  model.FailPass1 = {1};
  const ModelOutcome predicted = Predict(model);
  const Snapshot before = Snap();
  const TracedRun run = Traced(
      dir,
      TraceOptions({{"renameat2", "error=EINVAL", ""}}, {}, "/q", "nobody"));
  CheckPromise(before, Snap(), PromiseFor({dir}));
  ExpectOutcome(dir, predicted);
  ExpectQuietRun(run.Result, false);
  EXPECT_EQ(CallsTo(run, "renameat2"), 1 + 1) << "a move's and the probe's";
  EXPECT_EQ(CallsTo(run, "link,linkat"), 12 + 1 + 11)
      << "every move tried link, and the probe after root's file";
  EXPECT_EQ(CallsTo(run, "rename,renameat"), 11 + 11)
      << "an old name taken aside for each move made, none by the check, "
         "and the journal is appended";
  std::filesystem::remove_all(parent);
}

TEST_F(Fallbacks, OneRefusedMoveIsThatFilesAlone) {
  // One call refused with an answer a file system gives for a form it
  // cannot do; the scratch file then is not refused, so the refusal was the
  // file's, and the next file is moved by the same form again. A link
  // refused so fails that file's move, never to be made by a plain rename;
  // a refused flag sends that one move to link, which never replaces
  // either.
  struct OneRefusal {
    std::vector<Injection> Injections;
    int Move;             // the move of pass 1 refused
    bool Fails;           // that move fails
    int RenameNoReplace;  // renameat2 calls of the run
    int Links;            // link calls of the run
    int Renames;          // plain renames: old names taken aside
  };
  const auto link_refused = [](const char* error, int move) {
    return OneRefusal{{{"renameat2", "error=EINVAL", ""},
                       {"link,linkat", error, std::to_string(move)}},
                      move,
                      true,
                      1 + 1,
                      23 + 1,
                      22};
  };
  const auto flag_refused = [](const char* error, int move) {
    return OneRefusal{{{"renameat2", error, std::to_string(move)}},
                      move,
                      false,
                      24 + 1,
                      1,
                      1};
  };
  // Where links are refused too, a file that refuses the flag fails its
  // move: the check before a plain rename is for file systems that refuse
  // both forms.
  const auto flag_refused_no_links = [](int move) {
    return OneRefusal{{{"link,linkat", "error=EPERM", ""},
                       {"renameat2", "error=EINVAL", std::to_string(move)}},
                      move,
                      true,
                      23 + 1,
                      1 + 1,
                      0};
  };
  const OneRefusal cases[] = {
      flag_refused_no_links(1),        flag_refused_no_links(9),
      link_refused("error=EPERM", 1),  link_refused("error=EPERM", 6),
      link_refused("error=EPERM", 12), link_refused("error=EOPNOTSUPP", 6),
      flag_refused("error=EINVAL", 1), flag_refused("error=EINVAL", 7),
      flag_refused("error=ENOSYS", 7), flag_refused("error=EOPNOTSUPP", 12),
  };
  for (const OneRefusal& refusal : cases) {
    const Injection& refused = refusal.Injections.back();
    SCOPED_TRACE(refused.Syscall + " " + refused.Action + " at move " +
                 std::to_string(refusal.Move));
    std::set<int> fails;
    if (refusal.Fails) fails.insert(refusal.Move);
    const TracedRun run = FailMovesOfPassOne(fails, refusal.Injections);
    EXPECT_EQ(CallsTo(run, "renameat2"), refusal.RenameNoReplace);
    EXPECT_EQ(CallsTo(run, "link,linkat"), refusal.Links);
    EXPECT_EQ(CallsTo(run, "rename,renameat"), refusal.Renames)
        << "no move by a plain rename, and the journal is appended";
  }
}

TEST_F(Fallbacks, TheScratchFilesAnswerDecidesWhatTheFileSystemRefuses) {
  // letter005.txt is immutable, so its link is refused (EPERM) for itself;
  // the answer the scratch file gets after it is injected. Where the scratch
  // file is refused a link too, the file system refuses links: the run goes
  // on by the check before a plain rename (which the immutable file refuses
  // as well). Any other answer says nothing about the file system: only the
  // immutable file's move fails, and the next moves are made by link.
  struct ProbeAnswer {
    const char* Action;  // injected into the scratch file's link
    bool LinksRefused;
  };
  const ProbeAnswer answers[] = {
      {"", false},
      {"error=EPERM", true},
      {"error=EOPNOTSUPP", true},
      {"error=EINVAL", false},
      {"error=ENOSYS", false},
      {"error=EXDEV", false},
  };
  for (const ProbeAnswer& answer : answers) {
    SCOPED_TRACE(std::string("scratch file's link: ") +
                 (*answer.Action ? answer.Action : "made"));
    CountCase();
    const std::string dir = Prepare({"", [](const std::string&) {}});
    FileFlags flags;
    std::string why;
    if (!flags.Set(dir, "letter005.txt", 'i', why)) GTEST_SKIP() << why;
    ModelRun model = ReadModel(dir);
    model.FailPass1 = {5};
    const ModelOutcome predicted = Predict(model);
    // Every renameat2 refused, so moves go by link from the first on:
    // moves 1 to 4 are links 1 to 4, letter005.txt's is link 5, the scratch
    // file's link 6.
    std::vector<Injection> injections = {{"renameat2", "error=EINVAL", ""}};
    if (*answer.Action)
      injections.push_back({"link,linkat", answer.Action, "6"});
    const Snapshot before = Snap();
    const TracedRun run = Traced(dir, {injections});
    CheckPromise(before, Snap(), PromiseFor({dir}));
    ExpectOutcome(dir, predicted);
    ExpectQuietRun(run.Result, false);
    EXPECT_EQ(ReadFile(dir + "/letter005.txt"), "letter005.txt content #####");
    if (answer.LinksRefused) {
      EXPECT_EQ(CallsTo(run, "link,linkat"), 6);
      // The old names of the four moves by link taken aside, then the
      // immutable file's refused one, 7 more of pass 1 and 11 of pass 2
      // (the journal is appended, never renamed).
      EXPECT_EQ(CallsTo(run, "rename,renameat"), 4 + 1 + 7 + 11);
    } else {
      EXPECT_EQ(CallsTo(run, "link,linkat"), 12 + 1 + 11);
      EXPECT_EQ(CallsTo(run, "rename,renameat"), 11 + 11)
          << "an old name taken aside for each move made, none by the check, "
             "and the journal is appended";
    }
  }
}
