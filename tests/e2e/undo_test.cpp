// velmor --undo after a completed run: what comes back, what is left and
// why, and journals that are damaged or planted.
#include <gmock/gmock.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/e2e.h"
#include "tests/support/undo_cases.h"

namespace {

// One row of kFiles. Mode is the mode before the run, which the undo has to give back even where
// the run added owner write permission.
struct Original {
  const char* Name;
  const char* Content;
  mode_t Mode;
};

// Sorted, with new names DOCS_1.txt to DOCS_6.: one of them already
// carries another's new name, three are read-only, one has a blank, one a
// tab and a byte that is not UTF-8.
const Original kFiles[] = {
    {"DOCS_2.txt", "was two", 0644}, {"a.txt", "alpha", 0644},
    {"b.txt", "bravo", 0444},        {"c.jpg", "charlie", 0400},
    {"d e", "delta echo", 0555},     {"\xff\tf", "foxtrot", 0640},
};

// The keys are paths relative to dir, so snapshots of a directory taken before and after it is
// renamed or moved can be compared directly.
Snapshot Tree(const std::string& dir) { return TreeBelow(dir); }

// The LF lines of a text: an undo's transcript, a journal.
std::vector<std::string> Lines(const std::string& text) {
  // A last line without its LF still counts as a line, and an LF at the very end adds no empty
  // one, so back() is the last line with text in a normal transcript.
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The reverse of Lines for a text that ends in LF. An empty list gives an empty text, which is how
// the empty journal is made.
std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The lines of an undo's transcript that name files left behind.
std::vector<std::string> LeftLines(const std::string& output) {
  std::vector<std::string> left;
  for (const std::string& line : Lines(output)) {
    // The preview writes "would not be restored: ", which does not contain this text, so only the
    // lines of a real undo are collected.
    if (line.find(" not restored: ") != std::string::npos) left.push_back(line);
  }
  return left;
}

}  // namespace

class Undo : public EndToEnd {
 protected:
  // DOCS with kFiles and entries no run touches, renamed by a run.
  std::string RenamedDocs(const std::string& parent = "") {
    // The last part of the path is DOCS in either case, because the run builds the new names from
    // it and the tests expect DOCS_1.txt to DOCS_6. by name.
    const std::string dir = (parent.empty() ? Fresh("case") : parent) + "/DOCS";
    MakeDir(dir);
    for (const Original& file : kFiles) {
      WriteFile(dir + "/" + file.Name, file.Content);
      chmod((dir + "/" + file.Name).c_str(), file.Mode);
    }
    WriteFile(dir + "/.hidden", "hidden");
    WriteFile(dir + "/empty", "");
    MakeDir(dir + "/sub");
    WriteFile(dir + "/sub/inner.txt", "inner");
    MakeSymlink("a.txt", dir + "/link");
    // Taken after the last entry is made and before the run. Each further call overwrites it, so a
    // test with several directories can compare only the one made last.
    original_ = Tree(dir);
    const RunResult run = Velmor(dir, {"/q"});
    // Three files lack owner write permission: b.txt (0444), c.jpg (0400) and "d e" (0555).
    EXPECT_EQ(run.Output,
              Screen({kQuietLine, QuietReadOnlyLine(3), kDoneLine}));
    EXPECT_TRUE(Exists(dir + "/DOCS_6.")) << "the run renamed the files";
    // b.txt had 0444; the run added owner write permission, and 0444 | 0200 is 0644. Without this
    // check a mode that never changed would look like one that came back.
    EXPECT_EQ(ModeOf(dir + "/DOCS_3.txt"), 0644u);
    return dir;
  }

  // Every entry of the original tree but those of the names in affected
  // is back exactly: same inode, content, mode.
  void ExpectBack(const std::string& dir,
                  const std::set<std::string>& affected) {
    // Only the entries of original_ are looked up, so an extra entry in the directory goes
    // unnoticed here. Tests that must exclude extras compare the whole Tree with original_.
    const Snapshot now = Tree(dir);
    for (const auto& [path, node] : original_) {
      // The keys start with a slash and the names in affected do not. An empty key has no slash to
      // cut, and substr(1) on it would throw.
      if (affected.count(path.substr(path.empty() ? 0 : 1)) > 0) continue;
      const auto it = now.find(path);
      if (it == now.end()) {
        ADD_FAILURE() << "not back: " << Printable(path);
      } else {
        EXPECT_EQ(it->second, node) << Printable(path);
      }
    }
  }

  // A directory of its own for each case of a table.
  std::string Fresh(const std::string& name) {
    // The counter runs on across different names, giving for instance case-1, elsewhere-2, case-3,
    // so no two calls in a test share a directory.
    return WorkDir(name + "-" + std::to_string(++cases_));
  }

  // What the directory held before its run, set by RenamedDocs or by the test itself and read by
  // ExpectBack.
  Snapshot original_;
  // The number of directories Fresh has handed out. It starts at 0 for each test, as each test
  // gets a fixture object of its own.
  int cases_ = 0;
};

TEST_F(Undo, ACompletedRunComesBackExactly) {
  const std::string dir = RenamedDocs();
  ASSERT_TRUE(JournalKept(DriveC(), dir));
  EXPECT_EQ(ModeOf(HistoryPath(DriveC())), 0600u);
  EXPECT_EQ(ModeOf(DriveC() + "/" + kJournalDir), 0700u);

  // DOCS_2.txt's old name is a.txt's new name: it alone goes through the
  // staging directory and comes back in loop 2.
  const RunResult undo = Velmor(dir, {"--undo"});
  EXPECT_EQ(undo.ExitCode, 0);
  // Loop 1 counts all six files, the one that goes into the staging directory included; loop 2
  // counts just that one coming out again.
  EXPECT_EQ(undo.Output,
            PlainText({UpTo(kUndoFoundLabel, 40) + "6",
                       UpTo(UpTo(kUndoLoop1Label, 40) + "6", 60) + "Done",
                       UpTo(UpTo(kUndoLoop2Label, 40) + "1", 60) + "Done", "",
                       "Files restored: 6, files left: 0."}));
  // The comparison is of whole trees, so a staging directory left behind would fail it as well as
  // a missing file.
  EXPECT_EQ(Tree(dir), original_) << "names, inodes, contents and modes";
  EXPECT_FALSE(JournalKept(DriveC(), dir))
      << "the journal goes once every file is back";
  EXPECT_TRUE(WorkFilesOn(DriveC()).empty());

  const RunResult again = Velmor(dir, {"--undo"});
  EXPECT_EQ(again.Output, PlainText({kNothingToUndoLine}));
  EXPECT_EQ(again.ExitCode, 0);
  EXPECT_EQ(Tree(dir), original_);
}

TEST_F(Undo, AFileItsOwnerMayNotReadGetsItsModeBack) {
  // The run gives each of these files owner write permission, and none of
  // them owner read permission: the undo must give the mode back all the
  // same. Root may read any file, so as root the runs are made by nobody.
  const bool as_root = geteuid() == 0;
  // Only root needs setpriv, to step down to another user. An ordinary user runs the binary
  // directly, so a missing setpriv skips nothing there.
  if (as_root && std::system("command -v setpriv >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "setpriv missing (util-linux)";
  }
  const uid_t nobody = 65534;
  // A directory apart from root_, opened to 0755 so that nobody can search it and reach the
  // program, the drive and the files below.
  TempDir shared;
  ASSERT_EQ(chmod(shared.path().c_str(), 0755), 0);
  std::string velmor = "\"$VELMOR\"";
  if (as_root) {
    // As root the variable is first the plain path that copy_file needs and only then the shell
    // command. The copy is there because nobody may be unable to reach the directory the binary
    // was built in.
    velmor = shared / "velmor";
    std::filesystem::copy_file(VelmorBinary(), velmor);
    velmor = "setpriv --reuid=65534 --regid=65534 --clear-groups " +
             ShellQuote(velmor);
  }
  const std::string drive_c = shared / "C";
  MakeDir(drive_c);
  const mode_t modes[] = {0000, 0044, 0100, 0500};
  for (const mode_t mode : modes) {
    // Writes the mode as octal digits: 0100 is 64, whose three groups of bits are 1, 0 and 0, so
    // the trace says "mode 0100". The directory below takes the decimal number, case-64.
    SCOPED_TRACE("mode 0" + std::to_string(mode >> 6) +
                 std::to_string((mode >> 3) & 7) + std::to_string(mode & 7));
    const std::string dir = shared / ("case-" + std::to_string(mode)) + "/DOCS";
    std::filesystem::create_directories(dir);
    WriteFile(dir + "/a.txt", "alpha");
    WriteFile(dir + "/b.txt", "bravo");
    ASSERT_EQ(chmod((dir + "/a.txt").c_str(), mode), 0);
    if (as_root) {
      // Changing a file's mode takes its owner, and renaming takes write permission in the
      // directory, so the drive, the directory and both files all go to nobody before the run.
      for (const std::string& path :
           {drive_c, dir, dir + "/a.txt", dir + "/b.txt"}) {
        ASSERT_EQ(chown(path.c_str(), nobody, nobody), 0);
      }
    }
    const RunResult run = RunShell(dir, velmor + " /q", drive_c);
    EXPECT_EQ(run.Output,
              Screen({kQuietLine, QuietReadOnlyLine(1), kDoneLine}));
    // Owner write permission is added and no other bit changes: 0044 becomes 0244, 0500 becomes
    // 0700. The undo has to take that one bit away again.
    EXPECT_EQ(ModeOf(dir + "/DOCS_1.txt"), mode | 0200);
    const RunResult undo = RunShell(dir, velmor + " --undo", drive_c);
    EXPECT_EQ(undo.ExitCode, 0) << undo.Output;
    EXPECT_EQ(PlainLines(undo.Output).back(),
              "Files restored: 2, files left: 0.");
    EXPECT_EQ(ReadFile(dir + "/a.txt"), "alpha");
    EXPECT_EQ(ModeOf(dir + "/a.txt"), mode);
    EXPECT_EQ(ModeOf(dir + "/b.txt"), 0644u);
  }
}

TEST_F(Undo, EveryNameComesBackAsThePreviewSays) {
  for (const UndoCase& undo_case : UndoCases()) {
    SCOPED_TRACE(undo_case.What);
    std::string why;
    // The helper reports a mismatch through its result and why, so one bad row is recorded under
    // its own trace and the rest of the table still runs.
    if (!ExpectUndoCase(undo_case, Fresh("table") + "/DOCS", {DriveC()}, why)) {
      ADD_FAILURE() << why;
    }
  }
}

TEST_F(Undo, NamesThatFillTheirMemoryExactlyComeBack) {
  // 20 bytes of old name and 12 of new a file: the undo keeps names in
  // blocks of 64 KiB, which 2,048 of them fill to the byte.
  const std::string dir = Fresh("exact") + "/DOC";
  // The directory is DOC and not DOCS so that a new name such as DOC_0001.txt has 12 bytes. With
  // the 20 of the old name that makes 32, and 32 * 2,048 is 65,536.
  MakeDir(dir);
  std::set<std::string> names;
  // 52 files more than fill the first block, so names are also stored after the point where it is
  // exactly full. More than 999 files also give the new names their four digits.
  for (int i = 0; i < 2100; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "file_%011d.txt", i);
    WriteFile(dir + "/" + name, name);
    names.insert(name);
  }
  // All names have the same width, "file_" plus 11 digits plus ".txt", so checking the first is
  // enough.
  ASSERT_EQ(names.begin()->size(), 20u);
  original_ = Tree(dir);
  EXPECT_EQ(Velmor(dir, {"/q"}).ExitCode, 0);
  ASSERT_TRUE(Exists(dir + "/DOC_0001.txt"));
  const RunResult undo = Velmor(dir, {"--undo"});
  EXPECT_EQ(undo.ExitCode, 0) << Lines(undo.Output).back();
  EXPECT_EQ(Tree(dir), original_);
}

TEST_F(Undo, SituationsAfterACompletedRun) {
  struct Situation {
    // One change made between run and undo, with all that is expected afterwards. Change runs
    // first, then the undo in the directory it returns, then the common checks, then Check for
    // what is special to the row.
    const char* What;
    // Changes the renamed directory; returns the directory to undo in.
    std::function<std::string(const std::string& dir)> Change;
    // These names are skipped by ExpectBack; what became of them is left to Check.
    std::set<std::string> Affected;  // old names not expected back
    std::vector<std::string> Left;
    bool Kept;  // a file left may yet come back: the journal stays
    std::function<void(const std::string& dir)> Check;
  };
  const Situation situations[] = {
      {"a file deleted",
       [](const std::string& dir) {
         // With the file gone no later undo can bring it back, so the journal is let go and Kept
         // is false.
         unlink((dir + "/DOCS_4.jpg").c_str());
         return dir;
       },
       {"c.jpg"},
       {"c.jpg not restored: no file here or in $&$QX$&$ is the one the run "
        "named DOCS_4.jpg."},
       false,
       [](const std::string& dir) { EXPECT_FALSE(Exists(dir + "/c.jpg")); }},
      {"a new file under an old name",
       [](const std::string& dir) {
         // The renamed file is still there and only its old name is occupied. Removing the new
         // file would let another undo succeed, so the journal is kept.
         WriteFile(dir + "/c.jpg", "a new c");
         return dir;
       },
       {"c.jpg"},
       {"c.jpg not restored: the name is taken; the file stays as "
        "DOCS_4.jpg."},
       true,
       [](const std::string& dir) {
         EXPECT_EQ(ReadFile(dir + "/c.jpg"), "a new c");
         EXPECT_EQ(ReadFile(dir + "/DOCS_4.jpg"), "charlie");
       }},
      {"a new file under an old name, the new name ending in a period",
       [](const std::string& dir) {
         // The new name DOCS_5. ends in a period itself, and the message then shows one period,
         // not two.
         WriteFile(dir + "/d e", "a new d e");
         return dir;
       },
       {"d e"},
       {"d e not restored: the name is taken; the file stays as DOCS_5."},
       true,
       [](const std::string& dir) {
         EXPECT_EQ(ReadFile(dir + "/d e"), "a new d e");
         EXPECT_EQ(ReadFile(dir + "/DOCS_5."), "delta echo");
       }},
      {"a new file under an old name that a file left behind holds in turn",
       [](const std::string& dir) {
         // One taken name blocks two files. The old a.txt cannot go back and stays as DOCS_2.txt,
         // which is the old name of the file now called DOCS_1.txt, so that one has to stay as
         // well.
         WriteFile(dir + "/a.txt", "a new a");
         return dir;
       },
       {"a.txt", "DOCS_2.txt"},
       {"DOCS_2.txt not restored: the name is taken; the file stays as "
        "DOCS_1.txt.",
        "a.txt not restored: the name is taken; the file stays as "
        "DOCS_2.txt."},
       true,
       [](const std::string& dir) {
         EXPECT_EQ(ReadFile(dir + "/a.txt"), "a new a");
         EXPECT_EQ(ReadFile(dir + "/DOCS_2.txt"), "alpha");
         EXPECT_EQ(ReadFile(dir + "/DOCS_1.txt"), "was two");
       }},
      {"a file replaced: a new file under its new name",
       [](const std::string& dir) {
         // Made before the old one goes, so it cannot reuse its inode.
         WriteFile(dir + "/new", "impostor");
         // The name DOCS_4.jpg exists again but belongs to another file. The undo must not take
         // the impostor for c.jpg just because the name fits.
         std::filesystem::rename(dir + "/new", dir + "/DOCS_4.jpg");
         return dir;
       },
       {"c.jpg"},
       {"c.jpg not restored: no file here or in $&$QX$&$ is the one the run "
        "named DOCS_4.jpg."},
       false,
       [](const std::string& dir) {
         EXPECT_EQ(ReadFile(dir + "/DOCS_4.jpg"), "impostor");
         EXPECT_FALSE(Exists(dir + "/c.jpg"));
       }},
      {"the directory renamed",
       [](const std::string& dir) {
         // The journal has to be found although the path it was written under no longer exists.
         // The rename leaves the directory's own inode as it was.
         std::filesystem::rename(dir, dir + "-renamed");
         return dir + "-renamed";
       },
       {},
       {},
       false,
       [](const std::string&) {}},
      {"the directory moved elsewhere",
       [this](const std::string& dir) {
         const std::string to = Fresh("elsewhere") + "/PHOTOS";
         std::filesystem::rename(dir, to);
         return to;
       },
       {},
       {},
       false,
       [](const std::string&) {}},
  };
  for (const Situation& situation : situations) {
    SCOPED_TRACE(situation.What);
    // Each row gets a directory of its own, but all share one drive, so the journals kept by
    // earlier rows are still there when later rows are undone.
    const std::string renamed = RenamedDocs();
    const std::string dir = situation.Change(renamed);
    const RunResult undo = Velmor(dir, {"--undo"});
    // Each file left has exactly one line, so this number also gives the summary and the exit
    // code: two lines mean 4 restored, 2 left and exit code 1.
    const int left = static_cast<int>(situation.Left.size());
    EXPECT_EQ(LeftLines(undo.Output), situation.Left);
    EXPECT_EQ(Lines(undo.Output).back(),
              "Files restored: " + std::to_string(6 - left) +
                  ", files left: " + std::to_string(left) + ".");
    EXPECT_EQ(undo.ExitCode, left == 0 ? 0 : 1);
    ExpectBack(dir, situation.Affected);
    situation.Check(dir);
    EXPECT_FALSE(Exists(dir + "/" + kStaging));
    EXPECT_EQ(JournalKept(DriveC(), dir), situation.Kept)
        << "kept while a file left may yet come back";
    if (left == 0) continue;
    const std::vector<std::string> lines = Lines(undo.Output);
    // The line before the summary tells whether the journal was kept. It is checked only when
    // files were left.
    EXPECT_EQ(lines[lines.size() - 2],
              situation.Kept ? kUndoKeptLine : kUndoLetGoLine);
    // The same again: nothing more moves; the same files are left, or the
    // way goes on past them to the run before (here none).
    const Snapshot before = Tree(dir);
    const RunResult again = Velmor(dir, {"--undo"});
    if (situation.Kept) {
      EXPECT_EQ(LeftLines(again.Output), situation.Left);
      EXPECT_EQ(again.ExitCode, 1);
    } else {
      EXPECT_EQ(again.Output, PlainText({kNothingToUndoLine}));
      EXPECT_EQ(again.ExitCode, 0);
    }
    EXPECT_EQ(Tree(dir), before);
  }
}

// A photo edited in place keeps its device, inode and birth. Where the
// birth is known it is the run's file whatever its size, and comes back;
// without one a new file could have the inode, and it is left, named as it
// is now, and let go.
TEST_F(Undo, AFileEditedInPlaceComesBackWhereItsBirthTellsItIsTheSame) {
  const std::string dir = RenamedDocs();
  bool births = false;
  // Asks the journal itself whether the file system gave a birth time: the fifth field of the
  // file's line is "0" where none is known. The blank after c.jpg keeps longer names from
  // matching.
  for (const std::string& line : Lines(JournalText(DriveC(), dir))) {
    if (line.starts_with("c.jpg ")) births = Fields(line).at(4) != "0";
  }
  {
    // The block closes the stream, so the new text is in the file before the undo looks at it.
    // Appending keeps the inode; writing a new file and renaming it over the old one would not.
    std::ofstream edit(dir + "/DOCS_4.jpg", std::ios::app);
    edit << ", edited";
  }
  const RunResult undo = Velmor(dir, {"--undo"});
  EXPECT_FALSE(JournalKept(DriveC(), dir));
  ExpectBack(dir, {"c.jpg"});
  // Which half of the test runs depends on the file system under the test directory. Both outcomes
  // let the journal go, which is why that is checked before the branch.
  if (births) {
    EXPECT_EQ(undo.ExitCode, 0) << undo.Output;
    EXPECT_EQ(Lines(undo.Output).back(), "Files restored: 6, files left: 0.");
    EXPECT_EQ(ReadFile(dir + "/c.jpg"), "charlie, edited");
    // The edit does not cost the file its old mode: it comes back as 0400, without the write
    // permission the run had added.
    EXPECT_EQ(ModeOf(dir + "/c.jpg"), 0400u);
    return;
  }
  EXPECT_EQ(undo.ExitCode, 1);
  const std::vector<std::string> lines = Lines(undo.Output);
  EXPECT_EQ(LeftLines(undo.Output),
            std::vector<std::string>{
                "c.jpg not restored: its file has changed since the run; the "
                "file stays as DOCS_4.jpg."});
  EXPECT_EQ(lines[lines.size() - 2], kUndoLetGoLine);
  EXPECT_EQ(ReadFile(dir + "/DOCS_4.jpg"), "charlie, edited");
  EXPECT_EQ(Velmor(dir, {"--undo"}).Output, PlainText({kNothingToUndoLine}));
}

// A file replaced since the run (another file under its new name) is
// named as the run named it, and left; each undo goes on to the run before
// all the same.
TEST_F(Undo, AFileReplacedSinceTheRunNeverBlocksTheWayBack) {
  const std::string docs = RenamedDocs();
  const std::string dir =
      std::filesystem::path(docs).parent_path().string() + "/TRIP";
  // Renaming the directory between the runs gives the second run different new names, so the same
  // files now have two journals: first name to DOCS_n, then DOCS_n to TRIP_n.
  std::filesystem::rename(docs, dir);
  ASSERT_EQ(Velmor(dir, {"/q"}).ExitCode, 0);
  // Makes sure the second run gave the file the same number, since the expected lines below name
  // TRIP_4.jpg and DOCS_4.jpg as the same photo.
  ASSERT_EQ(ReadFile(dir + "/TRIP_4.jpg"), "charlie");
  WriteFile(dir + "/new", "a new photo");
  std::filesystem::rename(dir + "/new", dir + "/TRIP_4.jpg");
  struct Step {
    std::string Left;
    std::string Summary;
  };
  // The undos go backwards, so the first step undoes TRIP and the second DOCS. The replaced photo
  // is missing in both, and each step names it by the names of its own run.
  const Step steps[] = {
      {"DOCS_4.jpg not restored: no file here or in $&$QX$&$ is the one the "
       "run named TRIP_4.jpg.",
       "Files restored: 5, files left: 1."},
      {"c.jpg not restored: no file here or in $&$QX$&$ is the one the run "
       "named DOCS_4.jpg.",
       "Files restored: 5, files left: 1."},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.Left);
    // The preview comes before the undo of the same step, as it must describe the journal that
    // this undo is about to use up.
    const RunResult preview = Velmor(dir, {"--undo", "--dry-run"});
    EXPECT_NE(preview.Output.find(kUndoWouldLetGoLine), std::string::npos)
        << preview.Output;
    const RunResult undo = Velmor(dir, {"--undo"});
    const std::vector<std::string> lines = Lines(undo.Output);
    EXPECT_EQ(LeftLines(undo.Output), std::vector<std::string>{step.Left});
    EXPECT_EQ(lines[lines.size() - 2], kUndoLetGoLine);
    EXPECT_EQ(lines.back(), step.Summary);
    EXPECT_EQ(undo.ExitCode, 1);
  }
  // The new photo is not part of original_, so ExpectBack says nothing about it and the next line
  // checks that it is still there.
  ExpectBack(dir, {"c.jpg"});
  EXPECT_EQ(ReadFile(dir + "/TRIP_4.jpg"), "a new photo");
  EXPECT_EQ(Velmor(dir, {"--undo"}).Output, PlainText({kNothingToUndoLine}));
}

// A file left under a taken name keeps the journal for another undo; moved
// away, it is let go, and the undo after takes back the run before.
TEST_F(Undo, AFileLeftUnderATakenNameIsPassedOnceMovedAway) {
  const std::string dir = RenamedDocs();
  WriteFile(dir + "/c.jpg", "a new c");
  const RunResult undo = Velmor(dir, {"--undo"});
  std::vector<std::string> lines = Lines(undo.Output);
  EXPECT_EQ(lines[lines.size() - 2], kUndoKeptLine);
  EXPECT_TRUE(JournalKept(DriveC(), dir));
  // The file is still in the directory, but under a name no run gave it. The undo does not follow
  // it there: what it tried to put back last time is now missing, and the journal goes.
  std::filesystem::rename(dir + "/DOCS_4.jpg", dir + "/charlie.jpg");
  const RunResult again = Velmor(dir, {"--undo"});
  lines = Lines(again.Output);
  EXPECT_EQ(LeftLines(again.Output),
            std::vector<std::string>{
                "c.jpg not restored: no file here or in $&$QX$&$ is the one "
                "the run named DOCS_4.jpg."});
  EXPECT_EQ(lines[lines.size() - 2], kUndoLetGoLine);
  EXPECT_FALSE(JournalKept(DriveC(), dir));
  EXPECT_EQ(Velmor(dir, {"--undo"}).Output, PlainText({kNothingToUndoLine}));
  ExpectBack(dir, {"c.jpg"});
  EXPECT_EQ(ReadFile(dir + "/charlie.jpg"), "charlie");
}

TEST_F(Undo, TheDryRunTellsWhatWouldComeBackAndChangesNothing) {
  const std::string dir = RenamedDocs();
  WriteFile(dir + "/c.jpg", "a new c");
  // Journal and tree are both kept for comparison, as a preview that changed either would alter
  // what the real undo does next.
  const std::string journal_text = JournalText(DriveC(), dir);
  const Snapshot before = Tree(dir);
  const RunResult preview = Velmor(dir, {"--undo", "--dry-run"});
  // The preview returns 0 although one file would be left; the real undo returns 1 in the same
  // situation.
  EXPECT_EQ(preview.ExitCode, 0);
  // The arrows follow the longest name shown, DOCS_1.txt with ten columns, so DOCS_5. gets three
  // more blanks. The tab in the last old name is expected as the four characters \x09, while the
  // byte 0xff stays as it is.
  EXPECT_EQ(
      preview.Output,
      PlainText({UpTo(kUndoFoundLabel, 40) + "6", "DOCS_1.txt -> DOCS_2.txt",
                 "DOCS_2.txt -> a.txt", "DOCS_3.txt -> b.txt",
                 "DOCS_5.    -> d e", "DOCS_6.    -> \xff\\x09f",
                 "c.jpg would not be restored: the name is taken; the "
                 "file stays as DOCS_4.jpg.",
                 kUndoWouldKeepLine, "Files to restore: 5, files to leave: 1.",
                 UndoableRunsLine(1)}));
  EXPECT_EQ(Tree(dir), before);
  EXPECT_EQ(JournalText(DriveC(), dir), journal_text);

  const std::vector<std::string> run_preview =
      Lines(Velmor(dir, {"--dry-run"}).Output);
  EXPECT_EQ(run_preview.back(), UndoableRunsLine(1));
  // Removing the history shows that the count in the last line comes from it: without it neither
  // preview finds a run to take back.
  unlink(HistoryPath(DriveC()).c_str());
  EXPECT_NE(Lines(Velmor(dir, {"--dry-run"}).Output).back(),
            UndoableRunsLine(1));
  EXPECT_EQ(Velmor(dir, {"--undo", "--dry-run"}).Output,
            PlainText({kNothingToUndoLine}));
}

// The arrows line up by display width: "DOCS_2.\xc3\xa9" is nine bytes
// wide in bytes and eight on the screen; a name in the staging directory
// counts with its "$&$QX$&$/".
TEST_F(Undo, TheDryRunLinesUpByDisplayWidth) {
  const std::string dir = Fresh("width") + "/DOCS";
  MakeDir(dir);
  WriteFile(dir + "/a.txt", "alpha");
  WriteFile(dir + "/b.\xc3\xa9", "bravo");
  WriteFile(dir + "/c.jpg", "charlie");
  ASSERT_EQ(Velmor(dir, {"/q"}).ExitCode, 0);
  // The longest name has ten columns. DOCS_2.\xc3\xa9 has eight, so two blanks fill it up and a
  // third stands before the arrow; counting bytes would give one too few.
  EXPECT_EQ(Velmor(dir, {"--undo", "--dry-run"}).Output,
            PlainText({UpTo(kUndoFoundLabel, 40) + "3", "DOCS_1.txt -> a.txt",
                       "DOCS_2.\xc3\xa9   -> b.\xc3\xa9", "DOCS_3.jpg -> c.jpg",
                       "Files to restore: 3, files to leave: 0.",
                       UndoableRunsLine(1)}));
  // Puts one file where an interrupted run would leave it. Its shown name is now 9 + 10 = 19
  // columns wide, so the other lines move right by nine.
  MakeDir(dir + "/" + kStaging);
  std::filesystem::rename(dir + "/DOCS_3.jpg",
                          dir + "/" + kStaging + "/DOCS_3.jpg");
  EXPECT_EQ(
      Velmor(dir, {"--undo", "--dry-run"}).Output,
      PlainText(
          {UpTo(kUndoFoundLabel, 40) + "3", "DOCS_1.txt          -> a.txt",
           "DOCS_2.\xc3\xa9            -> b.\xc3\xa9",
           "$&$QX$&$/DOCS_3.jpg -> c.jpg",
           "Files to restore: 3, files to leave: 0.", UndoableRunsLine(1)}));
}

// Files put back by hand: both loops move nothing and say so with 0.
TEST_F(Undo, NothingToMoveShowsCountsOfZero) {
  const std::string dir = Fresh("by-hand") + "/DOCS";
  MakeDir(dir);
  WriteFile(dir + "/a.txt", "alpha");
  WriteFile(dir + "/b.txt", "bravo");
  ASSERT_EQ(Velmor(dir, {"/q"}).ExitCode, 0);
  // The renames keep the inodes, so the undo can recognise both files under their old names and
  // count them as restored without moving them.
  std::filesystem::rename(dir + "/DOCS_1.txt", dir + "/a.txt");
  std::filesystem::rename(dir + "/DOCS_2.txt", dir + "/b.txt");
  const RunResult undo = Velmor(dir, {"--undo"});
  EXPECT_EQ(undo.ExitCode, 0);
  // The loops count moves and the summary counts files at their old names, which is why 0 and 0
  // stand above "Files restored: 2".
  EXPECT_EQ(undo.Output,
            PlainText({UpTo(kUndoFoundLabel, 40) + "2",
                       UpTo(UpTo(kUndoLoop1Label, 40) + "0", 60) + "Done",
                       UpTo(UpTo(kUndoLoop2Label, 40) + "0", 60) + "Done", "",
                       "Files restored: 2, files left: 0."}));
  EXPECT_EQ(ReadFile(dir + "/a.txt"), "alpha");
  EXPECT_EQ(ReadFile(dir + "/b.txt"), "bravo");
}

TEST_F(Undo, ADamagedJournalIsRefusedWhole) {
  using Edit = std::function<void(std::vector<std::string> & lines)>;
  // One way to spoil a sound journal. The lines edited are the version in l[0], the identity of
  // the directory in l[2], the files from l[3] on and the closing "end" with their number in
  // l.back().
  struct Damage {
    const char* What;
    Edit EditLines;  // lines[3] is the first file's, lines[4] the second's
  };
  // Splits at single blanks, so two blanks in a row give an empty field. An empty field at the
  // very end is lost, which does not matter for sound lines.
  const auto split = [](const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string f; std::getline(in, f, ' ');) fields.push_back(f);
    return fields;
  };
  // Replaces one field and joins the line again with single blanks. The index is not checked, so
  // the line must have that field; the edits here use 0 to 6. An empty value in field 0 leaves a
  // line that begins with a blank.
  const auto field = [&](std::string& line, int index, const std::string& to) {
    std::vector<std::string> fields = split(line);
    fields[static_cast<std::size_t>(index)] = to;
    line.clear();
    for (std::size_t i = 0; i < fields.size(); ++i)
      line += (i > 0 ? " " : "") + fields[i];
  };
  const Damage damages[] = {
      {"an old name with a slash",
       [&](auto& l) { field(l[3], 0, "../DOCS_2.txt"); }},
      {"a new name with a slash", [&](auto& l) { field(l[3], 1, "sub/x"); }},
      {"a slash written escaped", [&](auto& l) { field(l[3], 0, "a%2Fb"); }},
      {"an old name \".\"", [&](auto& l) { field(l[3], 0, "."); }},
      {"a new name \"..\"", [&](auto& l) { field(l[3], 1, ".."); }},
      {"an empty name", [&](auto& l) { field(l[3], 0, ""); }},
      {"a name with a backslash",
       [&](auto& l) { field(l[3], 0, "..\\DOCS_2.txt"); }},
      {"a name with CR", [&](auto& l) { field(l[3], 0, "a%0Db"); }},
      {"a name with LF", [&](auto& l) { field(l[3], 1, "a%0Ab"); }},
      {"the staging directory's name",
       [&](auto& l) { field(l[3], 1, "$&$QX$&$"); }},
      {"a duplicate old name", [&](auto& l) { field(l[4], 0, "DOCS_2.txt"); }},
      {"a duplicate new name", [&](auto& l) { field(l[4], 1, "DOCS_1.txt"); }},
      {"an absurd count", [](auto& l) { l.back() = "end 100000"; }},
      {"a count too big to read",
       [](auto& l) { l.back() = "end 99999999999999999999999"; }},
      {"a count that does not match", [](auto& l) { l.back() = "end 5"; }},
      {"no end line", [](auto& l) { l.pop_back(); }},
      {"cut inside a line",
       [](auto& l) {
         // Keeps three head lines, the first file and half of the second, as a write that broke
         // off would leave them.
         l.resize(5);
         l[4].resize(l[4].size() / 2);
       }},
      {"another directory's journal", [](auto& l) { l[2] = "identity 1 2"; }},
      {"an unknown version", [](auto& l) { l[0] = "velmor undo journal 3"; }},
      {"the version before", [](auto& l) { l[0] = "velmor undo journal 1"; }},
      {"a number with a leading zero",
       [&](auto& l) { field(l[3], 5, "0" + split(l[3])[5]); }},
      {"a lower-case digit", [&](auto& l) { field(l[3], 2, "fe00"); }},
      {"an identity without its birth",
       [](auto& l) { l[2].resize(l[2].rfind(' ')); }},
      {"a field too many", [](auto& l) { l[3] += " 7"; }},
      {"a field too few", [&](auto& l) { l[3].resize(l[3].rfind(' ')); }},
      {"a number that is none", [&](auto& l) { field(l[3], 2, "XYZ"); }},
      {"a mode beyond the permission bits",
       [&](auto& l) { field(l[3], 6, "17777"); }},
      {"a line after the end", [](auto& l) { l.push_back("junk"); }},
      {"an empty file", [](auto& l) { l.clear(); }},
      {"bytes of no journal",
       [](auto& l) {
         // A fixed seed gives the same bytes in every run, so a failure can be repeated.
         std::mt19937 random(12);
         std::string junk(4096, '\0');
         for (char& c : junk) c = static_cast<char>(random());
         l = {junk};
       }},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.What);
    // A new run for every row: each edit starts from a sound journal, and the journals refused
    // before belong to other directories.
    const std::string dir = RenamedDocs();
    std::vector<std::string> lines = Lines(JournalText(DriveC(), dir));
    // Three head lines, two files and the end line are the least the edits need, as they index up
    // to l[4] without looking.
    ASSERT_GE(lines.size(), 6u);
    damage.EditLines(lines);
    ReplaceJournal(DriveC(), dir, JoinLines(lines));
    ExpectUndoRefused(dir, kJournalDamagedLine);
  }
}

TEST_F(Undo, AJournalThatIsNoRegularFileIsRefused) {
  const std::function<void(const std::string& journal)> plants[] = {
      [](const std::string& journal) {
        // A link to a whole, sound journal.
        std::filesystem::rename(journal, journal + ".elsewhere");
        // The target is sound, so the refusal can only come from the link itself.
        MakeSymlink(journal + ".elsewhere", journal);
      },
      [](const std::string& journal) {
        unlink(journal.c_str());
        // An ordinary open of a FIFO for reading waits for a writer. There is none here, so an
        // undo that opened it that way would hang.
        MakeFifo(journal);
      },
      [](const std::string& journal) {
        unlink(journal.c_str());
        MakeDir(journal);
      },
  };
  for (const auto& plant : plants) {
    const std::string dir = RenamedDocs();
    plant(HistoryPath(DriveC()));
    const Snapshot before = Tree(dir);
    const RunResult undo = Velmor(dir, {"--undo"});
    EXPECT_EQ(undo.Output, PlainText({kJournalDamagedLine}));
    EXPECT_EQ(undo.ExitCode, 1);
    EXPECT_EQ(Tree(dir), before);
    // All directories share the one history path, so what was planted there has to go before the
    // next RenamedDocs can run.
    ForgetHistory();
  }
}

TEST_F(Undo, FilesThatPassTwoLeftStagedComeBack) {
  const std::string parent = WorkDir("staged");
  const std::string dir = parent + "/DOCS";
  MakeDir(dir);
  WriteFile(dir + "/a.txt", "alpha");
  WriteFile(dir + "/b.txt", "bravo");
  chmod((dir + "/b.txt").c_str(), 0444);
  // A directory cannot be replaced by a file, so b.txt gets as far as the staging directory and
  // stays there, while a.txt reaches its new name.
  MakeDir(dir + "/DOCS_2.txt");  // takes b.txt's new name here
  original_ = Tree(dir);
  EXPECT_EQ(
      Velmor(dir, {"/q"}).Output,
      Screen({kQuietLine, QuietReadOnlyLine(1), kFilesRemainLine, kDoneLine}));
  // Without this check the undo could pass simply because nothing had been left staged.
  ASSERT_TRUE(Exists(Staging(dir) + "/DOCS_2.txt"));
  const RunResult undo = Velmor(dir, {"--undo"});
  EXPECT_EQ(undo.ExitCode, 0);
  EXPECT_EQ(Lines(undo.Output).back(), "Files restored: 2, files left: 0.");
  // The equal trees also show that the staging directory is gone and that the directory DOCS_2.txt
  // was left alone.
  EXPECT_EQ(Tree(dir), original_);
  EXPECT_EQ(ModeOf(dir + "/b.txt"), 0444u);
}

TEST_F(Undo, EveryNameTheRunGaveBackComesBackWhateverItsStagingPath) {
  // The run moves a file whose path fits; its staging path, nine bytes
  // longer, may not, and the undo still names it.
  struct Case {
    // One directory and name length for which the file's own path fits in 255 characters and its
    // staging path does not.
    const char* What;
    std::string Dir;
    std::size_t NameLength;  // 0: as long as the run can carry
  };
  std::string deep = WorkDir("deep");
  while (deep.size() < 190) deep += "/level-of-a-long-path";
  // For the first two rows the sums are 4 + 1 + 250 and 27 + 1 + 227, both exactly 255. The third
  // row works out its length from the directory, whose path differs from machine to machine.
  const Case cases[] = {
      {"a 250-byte name in C:\\D", DriveC() + "/D", 250},
      {"a 227-byte name in a directory of 27 bytes",
       DriveC() + "/twenty-four-bytes-deeper", 227},
      {"a name as long as fits, in a long directory path", deep, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    std::filesystem::create_directories(c.Dir);
    // "Z:" or "C:" and the path below the drive, a backslash, the name.
    const std::size_t dir_length = c.Dir.rfind(DriveC(), 0) == 0
                                       ? 2 + c.Dir.size() - DriveC().size()
                                       : 2 + c.Dir.size();
    const std::size_t length =
        c.NameLength > 0 ? c.NameLength : 255 - dir_length - 1;
    ASSERT_LE(dir_length + 1 + length, 255u);
    // The 8 and the 1 are the staging directory's name and its backslash: 255 + 9 is 264, too
    // long. The two asserts together pin each row to the gap between the two limits.
    ASSERT_GT(dir_length + 1 + 8 + 1 + length, 255u);
    const std::string name = std::string(length - 4, 'n') + ".txt";
    WriteFile(c.Dir + "/" + name, "long");
    WriteFile(c.Dir + "/short.txt", "short");
    original_ = Tree(c.Dir);
    EXPECT_EQ(Velmor(c.Dir, {"/q"}).ExitCode, 0);
    // Proves that the long name really was moved. Had the run skipped it as too long, the undo
    // would have nothing to show for it.
    EXPECT_FALSE(Exists(c.Dir + "/" + name)) << "the run renamed it";
    const RunResult preview = Velmor(c.Dir, {"--undo", "--dry-run"});
    EXPECT_THAT(
        preview.Output,
        testing::HasSubstr("Files to restore: 2, files to leave: 0.\n"));
    const RunResult undo = Velmor(c.Dir, {"--undo"});
    EXPECT_EQ(undo.ExitCode, 0) << undo.Output;
    EXPECT_EQ(Lines(undo.Output).back(), "Files restored: 2, files left: 0.");
    EXPECT_EQ(Tree(c.Dir), original_);
    std::filesystem::remove_all(c.Dir);
  }
}

TEST_F(Undo, ADirectoryMovedDeeperAfterItsRunIsUndoneAllTheSame) {
  // At the run, the staging paths fit; moved deeper, only the directory's
  // own path does, and the undo builds no staging path.
  const std::string root = WorkDir("moved");
  // Leaves at least 32 characters for the part made of p below. A root longer than 231 would make
  // the unsigned subtraction wrap round to a huge length.
  ASSERT_LT(root.size(), 200u);
  // "Z:" + parent + "/x" is 236 characters: "...\$&$QX$&$\x_1.txt" fits.
  const std::string parent = root + "/" + std::string(231 - root.size(), 'p');
  const std::string before = parent + "/x";
  // The parent has 232 characters, "/x" adds two and "Z:" two more. With "\$&$QX$&$\x_1.txt", 17
  // characters, the staging path comes to 253.
  ASSERT_EQ(2 + before.size(), 236u);
  MakeDir(parent);
  MakeDir(before);
  WriteFile(before + "/a.txt", "alpha");
  const Snapshot original = Tree(before);
  EXPECT_EQ(Velmor(before, {"/q"}).Output, Screen({kQuietLine, kDoneLine}));
  ASSERT_TRUE(Exists(before + "/x_1.txt"));
  // Sixteen more characters bring the directory to 252, which still fits in 255. The staging
  // directory's path would need 261.
  const std::string after = parent + "/x" + std::string(16, 'x');
  ASSERT_EQ(std::rename(before.c_str(), after.c_str()), 0);
  ASSERT_GT(2 + after.size() + 9, 255u);
  const RunResult undo = Velmor(after, {"--undo"});
  EXPECT_EQ(undo.ExitCode, 0) << undo.Output;
  // The snapshot was taken under the old path and compares equal under the new one, as its keys do
  // not contain the directory.
  EXPECT_EQ(Tree(after), original);
}

TEST_F(Undo, ARunThatRenamesNothingKeepsTheLastJournal) {
  const std::string dir = RenamedDocs();
  const std::vector<std::string> texts = JournalTexts(DriveC(), dir);
  // The files go elsewhere; an empty file is no file to rename.
  const std::string away = WorkDir("away");
  for (const std::string& name : ListNames(dir)) {
    // The files are renamed and not copied, because a copy would have a new inode and the undo
    // would no longer know it as the run's file.
    std::filesystem::rename(dir + "/" + name, away + "/" + name);
  }
  WriteFile(dir + "/empty", "");
  EXPECT_EQ(Velmor(dir, {"/q"}).Output, Screen({kQuietLine, kDoneLine}));
  // A run with nothing to rename must not put an empty journal in front of the last one, or the
  // next undo would take back nothing.
  EXPECT_EQ(JournalTexts(DriveC(), dir), texts);
  // Back again, they are undone from the journal of their run.
  unlink((dir + "/empty").c_str());
  for (const std::string& name : ListNames(away)) {
    std::filesystem::rename(away + "/" + name, dir + "/" + name);
  }
  EXPECT_EQ(Velmor(dir, {"--undo"}).ExitCode, 0);
  EXPECT_EQ(Tree(dir), original_);
}

TEST_F(Undo, ARunInTheJournalDirectoryRenamesNoJournal) {
  const std::string dir = RenamedDocs();
  const std::string journals = DriveC() + "/" + kJournalDir;
  const std::vector<std::string> names = ListNames(journals);
  // The preview comes first and the real run second, so the preview is checked while the directory
  // is certainly unchanged.
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"--dry-run"}, {"/q"}}) {
    const RunResult run = Velmor(journals, arguments);
    // The preview writes an arrow for each file it would rename, so no arrow means that the
    // journal was not even considered.
    EXPECT_THAT(run.Output, testing::Not(testing::HasSubstr("->")))
        << arguments[0];
    EXPECT_EQ(ListNames(journals), names) << arguments[0];
  }
  // The names alone do not prove that the content survived; an undo that works from it does.
  EXPECT_EQ(Velmor(dir, {"--undo"}).ExitCode, 0);
  EXPECT_EQ(Tree(dir), original_);
}

TEST_F(Undo, AJournalThatCannotBeWrittenStopsTheRunBeforeAnythingMoves) {
  const std::function<void(const std::string& c)> blocks[] = {
      [](const std::string& c) { WriteFile(c + "/" + kJournalDir, "a file"); },
      [this](const std::string& c) {
        // The link leads to a real, empty directory, so writing through it would work. The run has
        // to stop because it is a link.
        MakeSymlink(Fresh("elsewhere"), c + "/" + kJournalDir);
      },
      [](const std::string& c) { MakeFifo(c + "/" + kJournalDir); },
      [](const std::string& c) {
        MakeDir(c + "/" + kJournalDir);
        // Here the journal directory itself is in order and the obstacle is one level down, at the
        // history's own name.
        MakeDir(HistoryPath(c));
      },
      [](const std::string& c) {
        MakeDir(c + "/" + kJournalDir);
        WriteFile(HistoryPath(c), "no history of velmor's, 16 bytes or more");
      },
  };
  for (const auto& block : blocks) {
    const std::string dir = Fresh("blocked");
    WriteFile(dir + "/a.txt", "alpha");
    WriteFile(dir + "/b.txt", "bravo");
    // A read-only file shows whether the run changes modes before it has its journal: the trees
    // compared below would then differ in this mode.
    chmod((dir + "/b.txt").c_str(), 0444);
    // Empties the drive completely, since the obstacle of the round before would otherwise still
    // be in place. remove_all deletes a link itself and not what it points to.
    std::filesystem::remove_all(DriveC());
    MakeDir(DriveC());
    block(DriveC());
    const Snapshot before = Tree(dir);
    EXPECT_EQ(Velmor(dir, {"--dry-run"}).Output,
              PlainText({kJournalNotWrittenLine}))
        << "the preview foresees the stop";
    const RunResult run = Velmor(dir, {"/q"});
    EXPECT_EQ(run.Output, Screen({kQuietLine, kJournalNotWrittenLine}));
    EXPECT_EQ(Tree(dir), before) << "nothing moved, no mode changed";
    EXPECT_EQ(WorkFilesOn(DriveC()), std::vector<std::string>{})
        << "work files removed";
  }
}

TEST_F(Undo, AJournalIsNeverWrittenThroughAPlantedName) {
  // Under the history's name: a link to a user's file, or a second link of
  // one (not a history: never written over). The preview foresees the stop.
  const std::string victim = root_ / "victim";
  const std::string victim_text(100, 'v');
  const std::function<void(const std::string& history)> plants[] = {
      [&](const std::string& history) { MakeSymlink(victim, history); },
      [&](const std::string& history) {
        // A second link is an ordinary file to every check of the type, unlike the symbolic link
        // above, so it takes more than the file type to tell it from a history.
        ASSERT_EQ(link(victim.c_str(), history.c_str()), 0);
      },
  };
  for (const auto& plant : plants) {
    WriteFile(victim, victim_text);
    // 0600 here and 0700 for the directory below are the modes a run gives its own history and
    // journal directory, so the modes cannot be what causes the stop.
    chmod(victim.c_str(), 0600);
    ForgetHistory();
    MakeDir(DriveC() + "/" + kJournalDir);
    chmod((DriveC() + "/" + kJournalDir).c_str(), 0700);
    plant(HistoryPath(DriveC()));
    const std::string dir = Fresh("planted");
    WriteFile(dir + "/a.txt", "alpha");
    EXPECT_EQ(Velmor(dir, {"--dry-run"}).Output,
              PlainText({kJournalNotWrittenLine}));
    EXPECT_EQ(Velmor(dir, {"/q"}).Output,
              Screen({kQuietLine, kJournalNotWrittenLine}));
    // The text is compared after both the preview and the run, so a write through the planted name
    // by either of them shows up here.
    EXPECT_EQ(ReadFile(victim), victim_text);
    EXPECT_EQ(ListNames(dir), std::vector<std::string>{"a.txt"});
  }
  ForgetHistory();
}

TEST_F(Undo, OnATerminalItEndsWithTheScreenOfTheTranscript) {
  const std::string on_pipe = RenamedDocs(WorkDir("pipe"));
  const RunResult piped = Velmor(on_pipe, {"--undo"});
  // Made only after the undo on the pipe is done. This call overwrites original_, so the tree
  // compared at the end is that of the terminal's directory.
  const std::string on_terminal = RenamedDocs(WorkDir("terminal"));
  const RunResult shown = OnTerminal(on_terminal, {"--undo"}, 80);
  EXPECT_EQ(shown.ExitCode, 0);
  const std::vector<std::string> expected = Lines(piped.Output);
  // Empty lines at the end of the screen are dropped before the comparison. The undo's transcript
  // ends with its summary, so expected has none there to lose.
  std::vector<std::string> screen = RenderScreen(shown.Output, 80);
  while (!screen.empty() && screen.back().empty()) screen.pop_back();
  EXPECT_EQ(screen, expected);
  EXPECT_EQ(Tree(on_terminal), original_);
}

TEST_F(Undo, OnlyDryRunMayFollowUndo) {
  const std::string dir = RenamedDocs();
  const Snapshot before = Tree(dir);
  // /q is a valid option on its own and "--dry" is the beginning of one that is allowed here.
  // Neither is accepted after --undo, so options are not combined or completed.
  for (const char* second : {"-q", "/q", "--dry", "x"}) {
    const RunResult result = Velmor(dir, {"--undo", second});
    EXPECT_EQ(result.Errors, UnknownOptionText(second));
    // 2 stands for a wrong command line, apart from the 1 of an undo that left files or refused
    // its journal.
    EXPECT_EQ(result.ExitCode, 2);
    EXPECT_EQ(Tree(dir), before);
  }
}
