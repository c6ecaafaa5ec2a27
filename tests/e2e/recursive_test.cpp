// --recursive: every directory of a tree renamed after its own name, the
// directories it must never enter left as they are, the ones it cannot
// rename said and passed over, and --undo --recursive back to the exact
// tree.
#include <gmock/gmock.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/e2e/e2e.h"

namespace {

using Files = std::map<std::string, std::string>;

// The headings of a transcript or a preview: the lines that name a
// directory of the walk, in order, and each line that follows one.
struct Heading {
  std::string Dir;
  std::string Next;
  bool operator==(const Heading&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Heading& heading) {
  return out << heading.Dir << " / " << heading.Next;
}

std::vector<Heading> Headings(const std::vector<std::string>& lines) {
  std::vector<Heading> headings;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.starts_with("Z:\\") && line.ends_with(":")) {
      headings.push_back({line.substr(0, line.size() - 1),
                          i + 1 < lines.size() ? lines[i + 1] : ""});
    }
  }
  return headings;
}

// A mount made for one test, taken off again before the test's root is
// removed (a bind mount of the root inside itself would be walked into).
class Mounted {
 public:
  explicit Mounted(const std::string& command, const std::string& point)
      : point_(point), made_(system(command.c_str()) == 0) {}
  ~Mounted() {
    if (made_) system(("umount " + ShellQuote(point_)).c_str());
  }
  Mounted(const Mounted&) = delete;
  Mounted& operator=(const Mounted&) = delete;
  bool Made() const { return made_; }

 private:
  std::string point_;
  bool made_;
};

}  // namespace

class Recursive : public EndToEnd {
 protected:
  RunResult Walk(const std::string& dir, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "--recursive");
    return Velmor(dir, arguments);
  }
  static std::string Z(const std::string& host) { return ZPath(host); }
};

// The tree of a photo archive with every kind of directory the walk must
// pass: a leftover staging directory holding a directory, a hidden one,
// links back up the tree (a loop if followed), names the program cannot
// carry. The preview and the run go parents first, children in byte
// order, each directory after its own name; the undo brings back every
// name, content, mode and inode.
TEST_F(Recursive, RenamesEveryDirectoryAfterItsOwnNameAndUndoesTheTree) {
  const std::string album = WorkDir("ALBUM");
  WriteFile(album + "/b.jpg", "b");
  WriteFile(album + "/a.jpg", "a");
  chmod((album + "/b.jpg").c_str(), 0444);
  MakeDir(album + "/2019");
  WriteFile(album + "/2019/x.jpg", "x");
  WriteFile(album + "/2019/y.png", "y");
  chmod((album + "/2019/y.png").c_str(), 0600);
  MakeDir(album + "/2019/deep");
  WriteFile(album + "/2019/deep/z.txt", "z");
  MakeDir(album + "/" + kStaging);
  MakeDir(album + "/" + kStaging + "/inner");
  WriteFile(album + "/" + kStaging + "/inner/f.txt", "staged");
  MakeDir(album + "/.hidden");
  WriteFile(album + "/.hidden/h.jpg", "h");
  MakeSymlink("..", album + "/loop");
  MakeSymlink("../2019", album + "/2019/again");
  MakeDir(album + "/back\\slash");
  WriteFile(album + "/back\\slash/d.jpg", "d");
  MakeDir(album + "/cr\rdir");
  WriteFile(album + "/cr\rdir/c.jpg", "c");
  const Snapshot before = TreeBelow(album);

  const std::vector<Heading> walked = {
      {Z(album), "a.jpg -> ALBUM_1.jpg"},
      {Z(album) + "\\2019", "x.jpg -> 2019_1.jpg"},
      {Z(album) + "\\2019\\deep", "z.txt -> deep_1.txt"},
      {Z(album) + "\\back\\slash", kDirNameNotCarriedLine},
      {Z(album) + "\\cr\\x0Ddir", kDirNameNotCarriedLine}};
  const RunResult preview = Walk(album, {"--dry-run"});
  EXPECT_EQ(Headings(PlainLines(preview.Output)), walked) << preview.Output;
  EXPECT_EQ(preview.ExitCode, 0);
  EXPECT_EQ(TreeBelow(album), before) << "the preview changes nothing";

  const RunResult run = Walk(album, {"/q"});
  std::vector<Heading> quiet = walked;
  for (std::size_t i = 0; i < 3; ++i) quiet[i].Next = kQuietLine;
  EXPECT_EQ(Headings(TranscriptLines(run.Output)), quiet) << run.Output;
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(RegularFiles(album),
            (Files{{"ALBUM_1.jpg", "a"}, {"ALBUM_2.jpg", "b"}}));
  EXPECT_EQ(RegularFiles(album + "/2019"),
            (Files{{"2019_1.jpg", "x"}, {"2019_2.png", "y"}}));
  EXPECT_EQ(RegularFiles(album + "/2019/deep"), (Files{{"deep_1.txt", "z"}}));
  for (const std::string untouched :
       {kStaging, ".hidden", "back\\slash", "cr\rdir"}) {
    EXPECT_EQ(TreeBelow(album + "/" + untouched),
              SnapshotPart(before, untouched))
        << untouched << " never entered";
  }

  const RunResult undo_preview = Walk(album, {"--undo", "--dry-run"});
  EXPECT_EQ(Headings(PlainLines(undo_preview.Output)).size(), walked.size());
  EXPECT_THAT(undo_preview.Output, testing::HasSubstr("deep_1.txt -> z.txt\n"));
  const RunResult undo = Walk(album, {"--undo"});
  EXPECT_EQ(TreeBelow(album), before) << undo.Output;
  // The directories passed over might hold a run it could not take back.
  EXPECT_EQ(undo.ExitCode, 1);
}

// Without a directory passed over, the run and the undo end with 0; an
// undo that leaves a file in one directory goes on with the others, and
// ends with 1.
TEST_F(Recursive, TheUndoSaysWhetherEveryFileOfTheTreeIsBack) {
  const std::string top = WorkDir("TOP");
  for (const char* dir : {"", "/a", "/b", "/b/c"}) {
    if (*dir != '\0') MakeDir(top + dir);
    WriteFile(top + dir + "/one.txt", std::string("1") + dir);
    WriteFile(top + dir + "/two.txt", std::string("2") + dir);
  }
  const Snapshot before = TreeBelow(top);
  EXPECT_EQ(Walk(top, {"--quiet"}).ExitCode, 0);
  EXPECT_EQ(RegularFiles(top + "/b/c"),
            (Files{{"c_1.txt", "1/b/c"}, {"c_2.txt", "2/b/c"}}));
  EXPECT_EQ(Walk(top, {"--undo"}).ExitCode, 0);
  EXPECT_EQ(TreeBelow(top), before);
  EXPECT_EQ(Walk(top, {"--undo"}).ExitCode, 0) << "nothing to undo";

  EXPECT_EQ(Walk(top, {}).ExitCode, 0);
  WriteFile(top + "/a/one.txt", "in the way");
  const RunResult undo = Walk(top, {"--undo"});
  EXPECT_EQ(undo.ExitCode, 1);
  EXPECT_EQ(RegularFiles(top + "/b/c"),
            (Files{{"one.txt", "1/b/c"}, {"two.txt", "2/b/c"}}))
      << "the walk goes on past a directory whose undo leaves a file";
  EXPECT_EQ(RegularFiles(top), (Files{{"one.txt", "1"}, {"two.txt", "2"}}));
}

// Drive C: below the tree is never entered; the run of a directory that
// holds it stops as a plain run there does, and the walk goes on.
TEST_F(Recursive, NeverEntersDriveC) {
  const std::string top = WorkDir("TOP");
  WriteFile(top + "/top.txt", "t");
  MakeDir(top + "/a");
  WriteFile(top + "/a/a.txt", "a");
  const std::string drive_c = top + "/zC";
  MakeDir(drive_c);
  chmod(drive_c.c_str(), 0700);
  const RunResult run = RunOn(drive_c, top, {"--recursive", "/q"});
  EXPECT_EQ(Headings(TranscriptLines(run.Output)),
            (std::vector<Heading>{{Z(top), kQuietLine},
                                  {Z(top) + "\\a", kQuietLine}}))
      << run.Output;
  EXPECT_THAT(run.Output, testing::HasSubstr(kDriveCInsideDirLine));
  EXPECT_EQ(RegularFiles(top), (Files{{"top.txt", "t"}}));
  EXPECT_EQ(RegularFiles(top + "/a"), (Files{{"a_1.txt", "a"}}));
}

// A directory that holds drive C: is refused however far down drive C:
// lies, also when a run of the walk has held drive C: before it: one named
// there, and the default one that the start's run makes below a HOME in
// the tree. The walk goes on past each and enters neither drive C: nor
// the hidden directory that holds the default one.
TEST_F(Recursive, RefusesEveryDirectoryThatHoldsDriveCAfterHoldingIt) {
  struct Case {
    const char* what;
    bool named;  // at b/deep/zC; else the default one, with HOME at b
    std::vector<std::string> refused;  // below the start, which is too
  } cases[] = {
      {"named", true, {"\\b", "\\b\\deep"}},
      {"the default one", false, {"\\b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(root_ / "TOP");
    const std::string top = WorkDir("TOP");
    WriteFile(top + "/top.txt", "t");
    MakeDir(top + "/a");
    WriteFile(top + "/a/a.txt", "a");
    MakeDir(top + "/b");
    WriteFile(top + "/b/b.txt", "b");
    RunOptions options;
    options.Cwd = top;
    options.Arguments = {"--recursive", "/q"};
    if (c.named) {
      MakeDir(top + "/b/deep");
      options.DriveC = top + "/b/deep/zC";
      MakeDir(options.DriveC);
      chmod(options.DriveC.c_str(), 0700);
    } else {
      options.Home = top + "/b";
    }
    const RunResult run = RunVelmor(options);
    // Each refused directory's heading is followed by its stop lines.
    std::vector<Heading> expected = {{Z(top), kQuietLine},
                                     {Z(top) + "\\a", kQuietLine}};
    for (const std::string& dir : c.refused) {
      expected.push_back({Z(top) + dir, kQuietLine});
    }
    const std::vector<std::string> lines = TranscriptLines(run.Output);
    EXPECT_EQ(Headings(lines), expected) << run.Output;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), kDriveCInsideDirLine),
              static_cast<std::ptrdiff_t>(c.refused.size() + 1))
        << run.Output;
    EXPECT_EQ(RegularFiles(top), (Files{{"top.txt", "t"}}));
    EXPECT_EQ(RegularFiles(top + "/a"), (Files{{"a_1.txt", "a"}}));
    EXPECT_EQ(RegularFiles(top + "/b"), (Files{{"b.txt", "b"}}));
  }
  std::filesystem::remove_all(root_ / "TOP");
}

// A directory whose path, or its staging directory's, passes 255
// characters is said and passed over, with all below it; the directories
// above it are renamed.
TEST_F(Recursive, PassesOverADirectoryWhosePathIsTooLong) {
  const std::string top = WorkDir("TOP");
  const std::string first = top + "/" + std::string(120, 'f');
  const std::string second = first + "/" + std::string(130, 's');
  MakeDir(first);
  MakeDir(second);
  MakeDir(second + "/third");
  WriteFile(first + "/f.txt", "f");
  WriteFile(second + "/s.txt", "s");
  WriteFile(second + "/third/t.txt", "t");
  ASSERT_GT(Z(second).size() + 9, 255u);
  ASSERT_LT(Z(first).size() + 9, 255u);
  for (const char* command : {"--dry-run", "/q", "--undo"}) {
    SCOPED_TRACE(command);
    const RunResult run = Walk(top, {command});
    const std::vector<std::string> lines =
        *command == '/' ? TranscriptLines(run.Output) : PlainLines(run.Output);
    const std::vector<Heading> headings = Headings(lines);
    ASSERT_EQ(headings.size(), 3u) << run.Output;
    EXPECT_EQ(headings[2], (Heading{Z(second), kDirPathTooLongLine}));
  }
  EXPECT_EQ(RegularFiles(first), (Files{{"f.txt", "f"}})) << "undone";
  EXPECT_EQ(RegularFiles(second), (Files{{"s.txt", "s"}}));
  EXPECT_EQ(RegularFiles(second + "/third"), (Files{{"t.txt", "t"}}));
}

// One handle for each level walked, none kept for a directory left: a
// walk of more directories than the process may hold open.
TEST_F(Recursive, WalksMoreDirectoriesThanItMayHoldOpen) {
  const std::string top = WorkDir("TOP");
  for (int i = 0; i < 150; ++i) {
    const std::string dir = top + "/d" + std::to_string(1000 + i);
    MakeDir(dir);
    WriteFile(dir + "/file.txt", std::to_string(i));
  }
  const RunResult run =
      RunShell(top, "ulimit -n 40 && \"$VELMOR\" --recursive /q", DriveC());
  EXPECT_EQ(run.ExitCode, 0);
  for (int i = 0; i < 150; ++i) {
    const std::string name = "d" + std::to_string(1000 + i);
    ASSERT_EQ(RegularFiles(top + "/" + name),
              (Files{{name + "_1.txt", std::to_string(i)}}))
        << run.Output;
  }
}

// Another file system mounted in the tree, and a bind mount of the tree
// inside itself (the directory the walk started from, met again), are
// never entered.
TEST_F(Recursive, NeverEntersAnotherFileSystemOrTheTreeAgain) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount";
  const std::string top = WorkDir("TOP");
  WriteFile(top + "/top.txt", "t");
  MakeDir(top + "/mnt");
  MakeDir(top + "/self");
  const Mounted tmpfs(
      "mount -t tmpfs -o size=1m none " + ShellQuote(top + "/mnt"),
      top + "/mnt");
  if (!tmpfs.Made()) GTEST_SKIP() << "cannot mount a tmpfs here";
  WriteFile(top + "/mnt/m.txt", "m");
  const Mounted bind(
      "mount --bind " + ShellQuote(top) + " " + ShellQuote(top + "/self"),
      top + "/self");
  if (!bind.Made()) GTEST_SKIP() << "cannot bind mount here";
  const RunResult run = Walk(top, {"/q"});
  EXPECT_EQ(Headings(TranscriptLines(run.Output)),
            (std::vector<Heading>{{Z(top), kQuietLine}}))
      << run.Output;
  EXPECT_EQ(RegularFiles(top), (Files{{"TOP_1.txt", "t"}}));
  EXPECT_EQ(RegularFiles(top + "/mnt"), (Files{{"m.txt", "m"}}));
  EXPECT_EQ(Walk(top, {"--undo"}).ExitCode, 0);
  EXPECT_EQ(RegularFiles(top), (Files{{"top.txt", "t"}}));
}

// A directory its user may not read (mode 0311: entered, never listed) or
// enter (mode 0) is said and passed over; the walk goes on.
TEST_F(Recursive, PassesOverADirectoryItCannotRead) {
  if (const std::string why = WhyNotAsNobody(); !why.empty()) {
    GTEST_SKIP() << why;
  }
  const std::string drive_c = NobodyDriveC(root_.path());
  ASSERT_FALSE(drive_c.empty());
  const std::string top = WorkDir("TOP");
  for (const char* dir : {"", "/locked", "/open", "/unlisted"}) {
    if (*dir != '\0') MakeDir(top + dir);
    WriteFile(top + dir + "/f.txt", dir);
    ASSERT_EQ(chown((top + dir).c_str(), 65534, 65534), 0);
    ASSERT_EQ(chown((top + dir + "/f.txt").c_str(), 65534, 65534), 0);
  }
  chmod((top + "/locked").c_str(), 0);
  chmod((top + "/unlisted").c_str(), 0311);
  const std::string as_nobody = kAsNobody;
  const RunResult run = RunShell(top, as_nobody + "--recursive /q", drive_c);
  EXPECT_EQ(Headings(TranscriptLines(run.Output)),
            (std::vector<Heading>{{Z(top), kQuietLine},
                                  {Z(top) + "\\locked", kDirUnreadableLine},
                                  {Z(top) + "\\open", kQuietLine},
                                  {Z(top) + "\\unlisted", kDirUnreadableLine}}))
      << run.Output;
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(RegularFiles(top + "/open"), (Files{{"open_1.txt", "/open"}}));
  chmod((top + "/locked").c_str(), 0700);
  chmod((top + "/unlisted").c_str(), 0700);
  EXPECT_EQ(RegularFiles(top + "/locked"), (Files{{"f.txt", "/locked"}}));
  EXPECT_EQ(RegularFiles(top + "/unlisted"), (Files{{"f.txt", "/unlisted"}}));
}

// On a terminal the banner of each directory clears no screen: every
// heading stays above its directory's screen.
TEST_F(Recursive, OnATerminalEveryHeadingStaysOnTheScreen) {
  const std::string top = WorkDir("TOP");
  WriteFile(top + "/top.txt", "t");
  MakeDir(top + "/a");
  WriteFile(top + "/a/a.txt", "a");
  const RunResult run = OnTerminal(top, {"--recursive"}, 80);
  EXPECT_EQ(Headings(RenderScreen(run.Output, 80)),
            (std::vector<Heading>{{Z(top), std::string(79, '*')},
                                  {Z(top) + "\\a", std::string(79, '*')}}))
      << run.Output;
  EXPECT_EQ(RegularFiles(top + "/a"), (Files{{"a_1.txt", "a"}}));
}

// Started inside a staging directory or drive C:, the walk goes no
// deeper: the run there stops, as a plain run does, and what lies below
// (a run's leftovers, what else drive C: holds) is never renamed.
TEST_F(Recursive, StartedInsideAStagingDirectoryOrDriveCGoesNoDeeper) {
  const std::string staging = Staging(WorkDir("TOP"));
  MakeDir(staging);
  WriteFile(staging + "/staged.txt", "s");
  MakeDir(staging + "/inner");
  WriteFile(staging + "/inner/i.txt", "i");
  const RunResult run = Walk(staging, {"/q"});
  EXPECT_EQ(TranscriptLines(run.Output),
            (std::vector<std::string>{kQuietLine, kInsideStagingLine}));
  EXPECT_EQ(RegularFiles(staging + "/inner"), (Files{{"i.txt", "i"}}));

  const std::string dir = WorkDir("DOCS");
  WriteFile(dir + "/a.txt", "a");
  ASSERT_EQ(Quiet(dir).ExitCode, 0);
  MakeDir(DriveC() + "/notes");
  WriteFile(DriveC() + "/notes/n.txt", "n");
  const Snapshot drive_c = TreeBelow(DriveC());
  EXPECT_THAT(Walk(DriveC(), {"/q"}).Output,
              testing::HasSubstr(kDriveCInsideDirLine));
  EXPECT_EQ(TreeBelow(DriveC()), drive_c) << "nothing on drive C: renamed";
}
