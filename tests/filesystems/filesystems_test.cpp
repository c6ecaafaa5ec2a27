// velmor on the disks users carry: each file system made small, mounted,
// and given a directory of every kind of entry; the run renames it keeping
// every file's content, the preview says what the run then does, a run
// killed in either pass loses nothing and is finished by the next, an
// undo brings back what the run renamed, and a journal is never taken for
// that of an entry made anew. Each case is made on the file systems where
// it applies, as the table of mounts.h says and the first case checks.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/queries.h"
#include "tests/filesystems/mounts.h"
#include "tests/support/files.h"
#include "tests/support/fixture.h"
#include "tests/support/journal.h"
#include "tests/support/model.h"
#include "tests/support/preview_check.h"
#include "tests/support/undo_cases.h"

namespace {

// The calls a move may be made of, in the order the fallbacks try them.
constexpr const char* kMoveCalls[] = {"renameat2", "linkat", "link", "renameat",
                                      "rename"};

struct Traced {
  RunResult Result;
  bool Killed = false;
  std::map<std::string, int> Calls;    // move calls by name
  std::map<std::string, int> Refused;  // of them, those that failed
  int OnScratchFiles = 0;              // calls that name a probe's file
};

// Reads an strace log: the move calls by name, the calls on a probe's
// scratch file whatever their names, and whether the run was killed.
void ReadTrace(const std::string& log, Traced& traced) {
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("+++ killed by SIGKILL") != std::string::npos)
      traced.Killed = true;
    if (line.find(kScratchPrefix) != std::string::npos) ++traced.OnScratchFiles;
    const std::size_t start = line.find_first_not_of("0123456789 ");
    if (start == std::string::npos) continue;
    for (const char* call : kMoveCalls) {
      if (line.compare(start, std::strlen(call) + 1, std::string(call) + "(") !=
          0) {
        continue;
      }
      ++traced.Calls[call];
      if (line.find(") = -1 ") != std::string::npos &&
          line.find("INJECTED") == std::string::npos) {
        ++traced.Refused[call];
      }
    }
  }
}

// The links a traced run made: after each one of a move, a plain rename
// takes the old name aside.
int LinksMade(const Traced& traced) {
  int made = 0;
  for (const char* call : {"linkat", "link"}) {
    const auto calls = traced.Calls.find(call);
    const auto refused = traced.Refused.find(call);
    made += (calls == traced.Calls.end() ? 0 : calls->second) -
            (refused == traced.Refused.end() ? 0 : refused->second);
  }
  return made;
}

// The contents of every regular file in a snapshot, whatever their names
// and inodes.
// Every regular file's content but the journals' on drive_c, which runs
// write.
std::multiset<std::uint64_t> Contents(const Snapshot& snapshot,
                                      const std::string& drive_c) {
  const std::string journals = drive_c + "/" + kJournalDir + "/";
  std::multiset<std::uint64_t> contents;
  for (const auto& [path, node] : snapshot) {
    if (node.Type == S_IFREG && !path.starts_with(journals)) {
      contents.insert(node.Digest);
    }
  }
  return contents;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

class OnFileSystem : public VelmorTest,
                     public testing::WithParamInterface<FileSystem> {
 protected:
  void SetUp() override {
    VelmorTest::SetUp();
    mount_ = std::make_unique<Mount>(GetParam());
    std::string why;
    if (!mount_->Make(why)) GTEST_SKIP() << GetParam().Name << ": " << why;
    fixed_dir_mode_ = FixedDirMode(mount_->Root());
    dropped_at_end_ = DroppedAtEnd(mount_->Root());
  }

  void TearDown() override {
    EXPECT_EQ(mount_->TakeDown(), "") << "something is left mounted";
  }

  const FileSystem& Kind() const { return GetParam(); }
  std::string OnMount(const std::string& name) const {
    return mount_->Root() + "/" + name;
  }

  // A directory on the mount where its entries show who they are: for a
  // share, on the server's side.
  std::string Seen(const std::string& dir) const {
    return mount_->Backing() + dir.substr(mount_->Root().size());
  }

  // How the mount moves a file of the test's own: whether it refuses the
  // no-replace rename, whether it makes hard links, and whether the file
  // keeps its inode number through the move velmor makes there (that
  // rename, else a link and an unlink, else a plain rename).
  struct Moves {
    bool RefusesNoReplace = false;
    bool MakesLinks = false;
    bool KeepsInode = false;
    bool KeepsBirth = false;  // statx gives the file's birth
  };
  Moves ProbeMoves() const {
    const std::string probe = OnMount("probe");
    const std::string moved = OnMount("probe-moved");
    WriteFile(probe, "probe");
    struct stat info;
    EXPECT_EQ(stat(probe.c_str(), &info), 0);
    const ino_t inode = info.st_ino;
    Moves moves;
    if (renameat2(AT_FDCWD, probe.c_str(), AT_FDCWD, moved.c_str(),
                  RENAME_NOREPLACE) == 0) {
      moves.MakesLinks = link(moved.c_str(), probe.c_str()) == 0;
    } else {
      moves.RefusesNoReplace = errno == EINVAL;
      moves.MakesLinks = link(probe.c_str(), moved.c_str()) == 0;
      EXPECT_EQ(moves.MakesLinks ? unlink(probe.c_str())
                                 : rename(probe.c_str(), moved.c_str()),
                0);
    }
    moves.KeepsInode = stat(moved.c_str(), &info) == 0 && info.st_ino == inode;
    struct statx birth;
    moves.KeepsBirth = statx(AT_FDCWD, moved.c_str(), AT_SYMLINK_NOFOLLOW,
                             STATX_BTIME, &birth) == 0 &&
                       (birth.stx_mask & STATX_BTIME) != 0;
    std::filesystem::remove(probe);
    std::filesystem::remove(moved);
    return moves;
  }

  // The mounted tree and drive C:, which stays on the test's local root.
  Snapshot SnapAll() const {
    Snapshot snapshot = TakeSnapshot(mount_->Backing());
    snapshot.merge(TakeSnapshot(DriveC()));
    return snapshot;
  }

  Promise PromiseOn(const std::vector<std::string>& dirs) const {
    std::vector<std::string> seen;
    for (const std::string& dir : dirs) seen.push_back(Seen(dir));
    Promise promise = PromiseFor(seen);
    promise.FixedDirMode = fixed_dir_mode_;
    return promise;
  }

  // interrupted: what a killed run in dir journaled (the Renames of its
  // prediction), which the run finishes first.
  ModelOutcome PredictRun(const std::string& dir,
                          std::vector<ModelRename> interrupted = {}) const {
    ModelRun run = ReadModel(Seen(dir));
    run.FoldsCase = Kind().FoldsCase;
    run.DroppedAtEnd = dropped_at_end_;
    run.Interrupted = std::move(interrupted);
    return Predict(run);
  }

  // Every kind of entry a user's folder holds, as far as the file system
  // takes it: ordinary files (without an extension, with a blank, ending in
  // a dot or a blank, which a disk may drop from the new name), an empty
  // one, a read-only one, a hidden one, a subdirectory with a file, UTF-8
  // names.
  std::string MakeMixed(const std::string& name) {
    const std::string dir = OnMount(name);
    MakeDir(dir);
    for (const char* file : {"a.jpg", "b.JPG", "c d.txt", "noext", "dot.",
                             "notes. ", "z.tar.gz", ".hidden"}) {
      WriteFile(dir + "/" + file, std::string("content of ") + file);
    }
    WriteFile(dir + "/empty.dat", "");
    MakeDir(dir + "/sub");
    WriteFile(dir + "/sub/inner.txt", "inner");
    if (Kind().KeepsModes) {
      WriteFile(dir + "/r.txt", "read-only");
      chmod((dir + "/r.txt").c_str(), 0444);
    }
    if (Kind().TakesUtf8Names) {
      WriteFile(dir + "/Zürich.png", "zurich");
      WriteFile(dir + "/日本語.txt", "nihongo");
    }
    Age(dir);
    return dir;
  }

  // A user's files were written long before the run: a file system that
  // gives a moved file a new time shows it then.
  static void Age(const std::string& dir) {
    const timespec times[2] = {{1577880000, 0}, {1577880000, 0}};  // 2020
    for (const std::string& name : ListNames(dir)) {
      utimensat(AT_FDCWD, (dir + "/" + name).c_str(), times,
                AT_SYMLINK_NOFOLLOW);
    }
  }

  // Old names that, up to letter case, are the new names the run gives:
  // on a file system that folds case they name the same entries. Where the
  // entry stays (a directory, an empty file, a hidden file), it holds the
  // new name there, and the file stays in the staging directory.
  std::vector<std::string> MakeFolding() {
    std::vector<std::string> dirs;
    const auto dir = [&](const std::string& name) {
      dirs.push_back(OnMount(name));
      MakeDir(dirs.back());
      return dirs.back() + "/";
    };
    const auto files = [](const std::string& in,
                          std::initializer_list<const char*> names) {
      for (const char* name : names) WriteFile(in + name, in + name);
    };
    files(dir("PHOTOS"),
          {"other.jpg", "photos_1.jpg", "photos_2.jpg", "photos_3.jpg"});
    const std::string blocked = dir("BLOCK");
    files(blocked, {"a.jpg", "b.jpg", "c.jpg"});
    MakeDir(blocked + "block_2.jpg");
    WriteFile(blocked + "Block_3.jpg", "");
    const std::string hidden = dir(".PICS");
    files(hidden, {"x.jpg", "y.jpg", ".pics_2.jpg"});
    if (Kind().TakesUtf8Names) {
      const std::string summer = dir("ÉTÉ");
      files(summer, {"autre.jpg", "été_1.jpg", "été_2.jpg"});
      MakeDir(summer + "été_3.jpg");
    }
    return dirs;
  }

  std::vector<std::string> MakeAll() {
    std::vector<std::string> dirs = MakeFolding();
    dirs.insert(dirs.begin(), MakeMixed("MIXED"));
    return dirs;
  }

  // velmor /q in dir under strace, killed at call `when` of call if given
  // (or given action there instead).
  Traced Trace(const std::string& dir, const std::string& call = "",
               int when = 0, const std::string& action = "signal=SIGKILL") {
    const std::string log = root_ / "trace";
    std::string set;
    for (const char* name : kMoveCalls)
      set += (set.empty() ? "" : ",") + std::string(name);
    // Every call that names a file, so that a probe's scratch file is seen
    // whatever call makes it, with names in full.
    std::string command =
        "ulimit -c 0; ASAN_OPTIONS=detect_leaks=0 exec strace -f -s 256 -o " +
        ShellQuote(log) + " -e trace=%file," + set;
    if (!call.empty()) {
      command +=
          " -e inject=" + call + ":" + action + ":when=" + std::to_string(when);
    }
    command += " \"$VELMOR\" /q";
    ++TestFigures().Runs;
    Traced traced;
    traced.Result = RunShell(dir, command, DriveC());
    ReadTrace(ReadFile(log), traced);
    return traced;
  }

  // Where a run of the mixed directory is killed: at the call a move here
  // ends in (the most frequent of a whole run's move calls), a quarter of
  // the way in (pass 1) and three quarters (pass 2).
  struct KillPoints {
    std::string Call;
    std::vector<int> When;
    bool ByLink = false;  // moves by link and unlink: a kill may leave both
  };

  KillPoints FindKillPoints() {
    const Traced whole = Trace(MakeMixed(kKilled));
    ExpectQuietRun(whole.Result, false);
    std::filesystem::remove_all(OnMount(kKilled));
    KillPoints points;
    int calls = 0;
    std::cout << "[ moves    ] " << Kind().Name << ":";
    for (const auto& [call, count] : whole.Calls) {
      if (count > calls) points.Call = call, calls = count;
      const auto refused = whole.Refused.find(call);
      std::cout << " " << call << " " << count << "x"
                << (refused == whole.Refused.end()
                        ? ""
                        : " (" + std::to_string(refused->second) + " refused)");
    }
    std::cout << std::endl;
    EXPECT_GT(calls, 4) << "too few moves to kill in both passes";
    points.When = {calls / 4, calls * 3 / 4};
    points.ByLink =
        whole.Calls.count("linkat") > 0 && whole.Refused.count("linkat") == 0;
    return points;
  }

  // Kills a run in dir at the point's call number when and checks that the
  // kill lost nothing; returns the state it left.
  Snapshot KillAt(const std::string& dir, const KillPoints& points, int when,
                  const Snapshot& original) {
    const Traced killed = Trace(dir, points.Call, when);
    EXPECT_TRUE(killed.Killed) << "the kill did not happen";
    EXPECT_EQ(killed.Result.Output.find(kDoneLine), std::string::npos);
    ++TestFigures().Kills;
    Promise after_kill = PromiseOn({dir});
    after_kill.WorkFilesMayRemain = true;
    after_kill.ScratchMayRemain = true;
    after_kill.ExtraNamesAllowed = points.ByLink;
    const Snapshot killed_state = SnapAll();
    CheckPromise(original, killed_state, after_kill);
    return killed_state;
  }

  static constexpr char kKilled[] = "KILLED";
  std::unique_ptr<Mount> mount_;
  int fixed_dir_mode_ = -1;
  std::string dropped_at_end_;
};

// The cases that rest on what a file system does are made only where it
// does it (the table says so, and the suite's first case holds the table to
// the mount):
// a moved file keeps its inode number, so an undo knows it;
class KeepingInodes : public OnFileSystem {};
// a share numbers a moved file anew, so an undo knows none of them;
class NumberingAnew : public OnFileSystem {};
// files can be made immutable or append-only.
class KeepingFileFlags : public OnFileSystem {};

class ShuttingDown : public OnFileSystem {};
// entries keep their births, which tell an entry made anew from the one
// it replaced;
class KeepingBirths : public OnFileSystem {};
// a removed entry's inode number is given to the next one made;
class HandingInodesOutAgain : public OnFileSystem {};
// every entry shows the mode the mount gives it, whatever mode it was made
// with (exFAT and NTFS through FUSE show 0777, fusefat 0700).
class ShowingFixedModes : public OnFileSystem {};

TEST_P(OnFileSystem, RenamesEveryKindOfEntryKeepingEveryContent) {
  // The suite's view of the file system, that the cases rest on.
  WriteFile(OnMount("probe.txt"), "probe");
  EXPECT_EQ(Exists(OnMount("PROBE.TXT")), Kind().FoldsCase) << "folds case";
  std::filesystem::remove(OnMount("probe.txt"));
  EXPECT_EQ(fixed_dir_mode_ < 0, Kind().KeepsModes) << "keeps modes";
  {
    const std::string flagged = OnMount("flagged");
    MakeDir(flagged);
    WriteFile(flagged + "/probe", "probe");
    FileFlags flags;
    std::string why;
    EXPECT_EQ(flags.Set(Seen(flagged), "probe", 'i', why),
              Kind().KeepsFileFlags)
        << "keeps chattr flags " << why;
  }
  std::filesystem::remove_all(OnMount("flagged"));
  const Moves moves = ProbeMoves();
  EXPECT_EQ(moves.KeepsInode, Kind().KeepsInodes) << "keeps inodes";
  EXPECT_EQ(moves.MakesLinks, Kind().MakesLinks) << "makes hard links";
  EXPECT_EQ(moves.KeepsBirth, Kind().KeepsBirths) << "keeps births";
  EXPECT_EQ(symlink("probe", OnMount("link").c_str()) == 0, Kind().MakesLinks)
      << "makes symbolic links";
  std::filesystem::remove(OnMount("link"));
  if (Kind().Rename == NoReplace::kMade) {
    EXPECT_FALSE(moves.RefusesNoReplace) << "makes the no-replace rename";
  }
  std::cout << "[ moves    ] " << Kind().Name << ": "
            << (moves.RefusesNoReplace ? "refuses" : "makes")
            << " the no-replace rename, "
            << (moves.MakesLinks ? "makes" : "refuses") << " links"
            << std::endl;
  std::cout << "[ disk     ] " << Kind().Name << ": drops \"" << dropped_at_end_
            << "\" from a name's end; directories show ";
  if (fixed_dir_mode_ < 0) {
    std::cout << "their own modes" << std::endl;
  } else {
    std::cout << "mode 0" << std::oct << fixed_dir_mode_ << std::dec
              << std::endl;
  }

  const std::vector<std::string> dirs = MakeAll();
  // velmor learns what the disk drops by looking alone, in a directory
  // with entries.
  TrailingDrop drop;
  ASSERT_EQ(DosQueryTrailingDrop(Z(dirs.front()), drop), 0u);
  EXPECT_EQ(drop.Dots, dropped_at_end_.find('.') != std::string::npos);
  EXPECT_EQ(drop.Blanks, dropped_at_end_.find(' ') != std::string::npos);
  const Snapshot before = SnapAll();
  for (const std::string& dir : dirs) {
    SCOPED_TRACE(dir);
    const ModelOutcome predicted = PredictRun(dir);
    ExpectQuietRun(Quiet(dir), predicted.StagingLeft);
    ExpectOutcome(Seen(dir), predicted);
  }
  const Snapshot after = SnapAll();
  CheckPromise(before, after, PromiseOn(dirs));
  EXPECT_EQ(Contents(after, DriveC()), Contents(before, DriveC()))
      << "a content was lost";
}

TEST_P(OnFileSystem, ThePreviewSaysWhatTheRunDoes) {
  for (const std::string& dir : MakeAll()) {
    SCOPED_TRACE(dir);
    ExpectPreviewHolds(dir, DriveC(), mount_->Root(),
                       {mount_->Backing(), fixed_dir_mode_});
  }
}

// --append recognises numbered names as the directory compares them (a
// folding one: in any case), the dotless form too, and one --undo takes
// the run back where files keep their inodes; the preview says what the
// run does.
TEST_P(OnFileSystem, AnAppendKeepsTheNumbersAsTheDirectoryComparesThem) {
  const std::string dir = OnMount("HOLIDAY");
  MakeDir(dir);
  for (const char* name :
       {"holida_1.jpg", "HOLIDA_2.jpg", "HOLIDA_3", "new.jpg"})
    WriteFile(dir + "/" + name, name);
  const Files before = RegularFiles(dir);
  ExpectPreviewHolds(dir, DriveC(), mount_->Root(),
                     {mount_->Backing(), fixed_dir_mode_}, {"--append"});
  Files expected = before;
  expected.erase("new.jpg");
  if (Kind().FoldsCase) {
    expected["HOLIDA_4.jpg"] = "new.jpg";
  } else {
    expected.erase("holida_1.jpg");
    expected["HOLIDA_4.jpg"] = "holida_1.jpg";
    expected["HOLIDA_5.jpg"] = "new.jpg";
  }
  EXPECT_EQ(RegularFiles(dir), expected);
  // A share numbers each moved file anew: an undo knows none of them.
  if (!Kind().KeepsInodes) return;
  EXPECT_EQ(Velmor(dir, {"--undo"}).ExitCode, 0);
  EXPECT_EQ(RegularFiles(dir), before);
}

// Companions, numbers of other lengths, a dotless name with its sidecar and
// a key in other letters, under --group with either order: previewed
// exactly, given the names the disk stores (without the dot a dotless
// name's new name ends in, where the disk drops it), and undone to the
// exact start where the disk keeps inodes. The times lie 10 s apart, more than
// any disk rounds them.
TEST_P(OnFileSystem, TheModifiersArePreviewedRunAndUndoneExactly) {
  struct ModifierCase {
    std::vector<std::string> modifiers;
    std::vector<std::string> renamed;
  };
  const ModifierCase cases[] = {
      {{"--order=natural", "--group"},
       {"GROUPS_1.CR2", "GROUPS_1.JPG", "GROUPS_1.JPG.xmp", "GROUPS_2.",
        "GROUPS_2.xmp", "GROUPS_3.CR2", "GROUPS_3.JPG", "GROUPS_4.xmp"}},
      {{"--group", "--order=mtime"},
       {"GROUPS_1.CR2", "GROUPS_1.JPG", "GROUPS_2.CR2", "GROUPS_2.JPG",
        "GROUPS_2.JPG.xmp", "GROUPS_3.", "GROUPS_3.xmp", "GROUPS_4.xmp"}},
  };
  // Each name, and its time in tens of seconds: the oldest is IMG_10.CR2.
  const std::pair<const char*, int> files[] = {
      {"IMG_10.CR2", 0}, {"IMG_10.JPG", 2},    {"IMG_2.CR2", 4},
      {"IMG_2.JPG", 1},  {"IMG_2.JPG.xmp", 5}, {"IMG_3", 3},
      {"IMG_3.xmp", 6},  {"img_2.xmp", 7}};
  for (const ModifierCase& c : cases) {
    SCOPED_TRACE(c.modifiers.back());
    ForgetHistory();
    const std::string dir = OnMount("GROUPS");
    MakeDir(dir);
    for (const auto& [name, tens] : files) {
      const std::string path = dir + "/" + name;
      WriteFile(path, name);
      const timespec times[2] = {{1577880000 + 10 * tens, 0},
                                 {1577880000 + 10 * tens, 0}};
      ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    const auto files_before = RegularFiles(dir);
    ExpectPreviewHolds(dir, DriveC(), mount_->Root(),
                       {mount_->Backing(), fixed_dir_mode_}, c.modifiers);
    std::set<std::string> stored;
    for (const std::string& name : c.renamed) {
      stored.insert(StoredName(name, dropped_at_end_));
    }
    std::set<std::string> names;
    for (const auto& [name, content] : RegularFiles(dir)) names.insert(name);
    EXPECT_EQ(names, stored);
    // A share that numbers a moved file anew shows no file as the one
    // journaled: what its undo does is the NumberingAnew suite's.
    if (Kind().KeepsInodes) {
      const RunResult undo = Velmor(dir, {"--undo"});
      EXPECT_EQ(undo.ExitCode, 0) << undo.Output;
      EXPECT_EQ(RegularFiles(dir), files_before);
      EXPECT_FALSE(Exists(dir + "/" + kStaging));
    }
    std::filesystem::remove_all(dir);
  }
}

TEST_P(OnFileSystem, ARunKilledInEitherPassIsFinishedByTheNext) {
  const KillPoints points = FindKillPoints();
  for (const int when : points.When) {
    SCOPED_TRACE("killed at " + points.Call + " call " + std::to_string(when));
    // As below: a directory made in the place of the last case's is known
    // by its inode alone where no birth time is kept, and the journal the
    // rerun finishes must be this case's.
    ForgetHistory();
    const std::string dir = MakeMixed(kKilled);
    const Snapshot original = SnapAll();
    const std::vector<ModelRename> journaled = PredictRun(dir).Renames;
    const Snapshot killed_state = KillAt(dir, points, when, original);

    // A share that numbers a file anew when a move links it (sshfs) shows
    // no staged file as the one journaled: nothing is finished there.
    const ModelOutcome predicted = PredictRun(
        dir, Kind().KeepsInodes ? journaled : std::vector<ModelRename>());
    const RunResult again = Quiet(dir);
    Promise after_rerun = PromiseOn({dir});
    after_rerun.ExtraNamesAllowed = points.ByLink;
    const Snapshot final_state = SnapAll();
    CheckPromise(original, final_state, after_rerun);
    ExpectOutcome(Seen(dir), predicted);
    ExpectQuietRun(again, predicted.StagingLeft);
    EXPECT_EQ(Contents(final_state, DriveC()), Contents(original, DriveC()));
    std::filesystem::remove_all(dir);
  }
}

TEST_P(OnFileSystem, ARunKilledInEitherPassIsUndoneToTheExactStart) {
  const KillPoints points = FindKillPoints();
  for (const int when : points.When) {
    SCOPED_TRACE("killed at " + points.Call + " call " + std::to_string(when));
    // Where a file system keeps no birth time, a directory made in the
    // place of a removed one (the one of the last case) is known by its
    // inode alone, and the removed one's journals would count as its own.
    ForgetHistory();
    const std::string dir = MakeMixed(kKilled);
    const Snapshot start = TreeBelow(Seen(dir));
    const Snapshot killed_state = KillAt(dir, points, when, SnapAll());

    const RunResult undo = Velmor(dir, {"--undo"});
    if (!Kind().KeepsInodes) {
      // A share numbers a file anew when a move links it to its new name:
      // the undo cannot know it for the file the run renamed, so it leaves
      // it, and loses and replaces nothing.
      Promise after_undo = PromiseOn({dir});
      after_undo.ExtraNamesAllowed = points.ByLink;
      CheckPromise(killed_state, SnapAll(), after_undo);
      std::filesystem::remove_all(dir);
      continue;
    }
    EXPECT_EQ(undo.ExitCode, 0) << Printable(undo.Output);
    EXPECT_EQ(TreeBelow(Seen(dir)), start)
        << "names, inodes, contents and modes as before the run\n"
        << Printable(undo.Output);
    EXPECT_FALSE(JournalKept(DriveC(), dir))
        << "the journal goes once every file is back";
    EXPECT_TRUE(WorkFilesOn(DriveC()).empty());
    std::filesystem::remove_all(dir);
  }
}

TEST_P(KeepingInodes, AnUndoBringsBackEveryNameContentAndMode) {
  // The journal stays on drive C:, off the mount; the files are found by
  // the identities the file system gives them.
  const std::string dir = MakeMixed("UNDONE");
  const auto modes = [&] {
    std::map<std::string, mode_t> by_name;
    for (const auto& [name, content] : RegularFiles(dir))
      by_name[name] = ModeOf(dir + "/" + name);
    return by_name;
  };
  const auto files_before = RegularFiles(dir);
  const auto modes_before = modes();
  ExpectQuietRun(Quiet(dir), false);
  const auto files_renamed = RegularFiles(dir);
  ASSERT_NE(files_renamed, files_before) << "the run renamed nothing";
  const RunResult undo = Velmor(dir, {"--undo"});
  EXPECT_EQ(undo.ExitCode, 0) << undo.Output;
  EXPECT_EQ(RegularFiles(dir), files_before);
  if (Kind().KeepsModes) {
    EXPECT_EQ(modes(), modes_before);
  }
  EXPECT_FALSE(Exists(dir + "/" + kStaging));
  EXPECT_EQ(Velmor(dir, {"--undo"}).Output, "Nothing to undo here.\n");
}

TEST_P(NumberingAnew, AnUndoTakesNoFileForAnotherAndLosesNothing) {
  // A share numbers a file anew when a move links it: no identity the
  // journal holds matches, so the undo moves nothing, loses nothing, and
  // lets go of a journal none of whose files can come back.
  const std::string dir = MakeMixed("UNDONE");
  const auto files_before = RegularFiles(dir);
  ExpectQuietRun(Quiet(dir), false);
  ASSERT_NE(RegularFiles(dir), files_before) << "the run renamed nothing";
  const Snapshot renamed_dir = TreeBelow(Seen(dir));
  const RunResult undo = Velmor(dir, {"--undo"});
  EXPECT_EQ(undo.ExitCode, 1) << Printable(undo.Output);
  EXPECT_EQ(TreeBelow(Seen(dir)), renamed_dir)
      << "names, inodes, contents and modes as the run left them\n"
      << Printable(undo.Output);
  EXPECT_FALSE(JournalKept(DriveC(), dir));
  const RunResult again = Velmor(dir, {"--undo"});
  EXPECT_EQ(again.Output, "Nothing to undo here.\n");
  EXPECT_EQ(TreeBelow(Seen(dir)), renamed_dir);
}

TEST_P(KeepingBirths, AJournalOfADirectoryOrFileMadeAnewInItsPlaceIsNotTheirs) {
  // A directory or a file removed and made anew may get the inode of the
  // one the run renamed; its birth tells them apart. The journal is made to
  // carry another birth, as the earlier one's would.
  const std::string dir = OnMount("DOCS");
  MakeDir(dir);
  for (const auto& [name, mode] : {std::pair{"z.txt", 0600},
                                   {"b c.jpg", 0444},
                                   {"a", 0640},
                                   {"m.txt", 0644}}) {
    WriteFile(dir + "/" + name, std::string("content of ") + name);
    chmod((dir + "/" + name).c_str(), static_cast<mode_t>(mode));
  }
  WriteFile(dir + "/.hidden", "hidden");
  MakeDir(dir + "/sub");
  ExpectQuietRun(Quiet(dir), false);
  const Snapshot renamed = TreeBelow(dir);
  const std::vector<std::string> lines = Lines(JournalText(DriveC(), dir));
  ASSERT_GT(lines.size(), 3u);
  ASSERT_NE(Fields(lines[2]).at(3), "0") << "the journal holds the birth";
  const std::string history = ReadFile(HistoryPath(DriveC()));
  {
    SCOPED_TRACE("the files");
    std::vector<std::string> edited = lines;
    for (std::size_t i = 3; i + 1 < edited.size(); ++i) {
      std::vector<std::string> fields = Fields(edited[i]);
      fields.at(4) = "1";
      edited[i] = Joined(fields, ' ');
    }
    ReplaceJournal(DriveC(), dir, Joined(edited, '\n') + "\n");
    const RunResult undo = Velmor(dir, {"--undo"});
    EXPECT_EQ(Lines(undo.Output).back(), "Files restored: 0, files left: 4.")
        << Printable(undo.Output);
    EXPECT_EQ(undo.ExitCode, 1);
    EXPECT_EQ(TreeBelow(dir), renamed);
    EXPECT_FALSE(JournalKept(DriveC(), dir)) << "none of its files can be";
  }
  {
    SCOPED_TRACE("the directory");
    WriteFile(HistoryPath(DriveC()), history);
    std::vector<std::string> identity = Fields(lines[2]);
    identity.at(3) = "1";
    std::vector<std::string> edited = lines;
    edited[2] = Joined(identity, ' ');
    ReplaceJournal(DriveC(), dir, Joined(edited, '\n') + "\n", 1);
    const RunResult undo = Velmor(dir, {"--undo"});
    EXPECT_EQ(undo.Output, "Nothing to undo here.\n");
    EXPECT_EQ(undo.ExitCode, 0);
    EXPECT_EQ(TreeBelow(dir), renamed);
  }
}

TEST_P(HandingInodesOutAgain,
       ADirectoryMadeAnewWithTheSameInodeFindsNoJournal) {
  // A directory removed after its run, and a new one made in its place
  // under the same name, which gets the removed one's inode: its birth
  // tells them apart, and the run's journal is not the new one's. Below
  // the top, where ext4 gives a new directory the group of its parent.
  MakeDir(OnMount("in"));
  const std::string dir = OnMount("in/DOCS");
  MakeDir(dir);
  for (const char* file : {"a.txt", "b.txt"}) WriteFile(dir + "/" + file, file);
  ExpectQuietRun(Quiet(dir), false);
  ASSERT_TRUE(JournalKept(DriveC(), dir));
  const ino_t inode = [&] {
    struct stat info;
    EXPECT_EQ(stat(dir.c_str(), &info), 0);
    return info.st_ino;
  }();
  std::filesystem::remove_all(dir);
  MakeDir(dir);
  struct stat info;
  ASSERT_EQ(stat(dir.c_str(), &info), 0);
  ASSERT_EQ(info.st_ino, inode) << "the new directory has the removed one's";
  WriteFile(dir + "/DOCS_1", "unrelated");
  chmod((dir + "/DOCS_1").c_str(), 0600);
  const Snapshot before = TreeBelow(dir);
  EXPECT_EQ(Velmor(dir, {"--undo", "--dry-run"}).Output,
            "Nothing to undo here.\n");
  const RunResult undo = Velmor(dir, {"--undo"});
  EXPECT_EQ(undo.Output, "Nothing to undo here.\n");
  EXPECT_EQ(undo.ExitCode, 0);
  EXPECT_EQ(TreeBelow(dir), before);
}

TEST_P(KeepingInodes, EveryNameComesBackAsTheUndoPreviewSays) {
  int number = 0;
  for (const UndoCase& undo_case : UndoCases()) {
    // Links are made for a case where the file system makes them.
    if (NeedsLinks(undo_case) && !Kind().MakesLinks) continue;
    SCOPED_TRACE(undo_case.What);
    const std::string dir = OnMount("case-" + std::to_string(++number));
    MakeDir(dir);
    std::string why;
    if (!ExpectUndoCase(undo_case, dir + "/DOCS",
                        {DriveC(), Kind().FoldsCase, Kind().KeepsModes}, why)) {
      ADD_FAILURE() << why;
    }
    std::filesystem::remove_all(dir);
  }
}

TEST_P(KeepingInodes, EachUndoTakesBackOneRunAndARerunAddsNoJournal) {
  // No two names that differ in case alone: the undo's plan of names that
  // fold onto each other is not what this shows.
  const std::string dir = OnMount("HISTORY");
  MakeDir(dir);
  for (const char* file :
       {"a.txt", "b c.txt", "noext", "z.tar.gz", ".hidden"}) {
    WriteFile(dir + "/" + file, std::string("content of ") + file);
  }
  MakeDir(dir + "/sub");
  if (Kind().KeepsModes) {
    WriteFile(dir + "/r.txt", "read-only");
    chmod((dir + "/r.txt").c_str(), 0444);
  }
  Age(dir);
  const Snapshot start = TreeBelow(Seen(dir));
  ExpectQuietRun(Quiet(dir), PredictRun(dir).StagingLeft);
  const Snapshot first = TreeBelow(Seen(dir));
  // Up and Enter: every file gets the name it has.
  ExpectQuietRun(Quiet(dir), false);
  EXPECT_EQ(TreeBelow(Seen(dir)), first);
  EXPECT_EQ(JournalTexts(DriveC(), dir).size(), 1u);
  // A file listed first moves every other file's index on: a second run
  // that renames.
  WriteFile(dir + "/0 first.txt", "first");
  const Snapshot before_second = TreeBelow(Seen(dir));
  ExpectQuietRun(Quiet(dir), PredictRun(dir).StagingLeft);
  const std::vector<std::string> journals = JournalTexts(DriveC(), dir);
  ASSERT_EQ(journals.size(), 2u);
  // The third line of a journal binds it to the directory.
  std::istringstream journal(journals[0]);
  std::string identity;
  for (int line = 0; line < 3; ++line) std::getline(journal, identity);
  std::cout << "[ births   ] " << Kind().Name << ": "
            << (identity.ends_with(" 0") ? "none (device and inode alone)"
                                         : "kept")
            << std::endl;
  const std::vector<std::string> preview = [&] {
    std::vector<std::string> lines;
    std::istringstream in(Velmor(dir, {"--dry-run"}).Output);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }();
  ASSERT_FALSE(preview.empty());
  EXPECT_EQ(preview.back(), UndoableRunsLine(2));
  for (const Snapshot* back : {&before_second, &start}) {
    const RunResult undo = Velmor(dir, {"--undo"});
    EXPECT_EQ(undo.ExitCode, 0) << Printable(undo.Output);
    EXPECT_EQ(TreeBelow(Seen(dir)), *back)
        << "names, inodes, contents and modes\n"
        << Printable(undo.Output);
    if (back == &before_second) std::filesystem::remove(dir + "/0 first.txt");
  }
  EXPECT_EQ(Velmor(dir, {"--undo"}).Output, "Nothing to undo here.\n");
}

TEST_P(ShuttingDown, TwoUndosThenACrashLeaveTheFilesAndTheHistoryAsOne) {
  // Drive C: on the mount too: the crash takes from the history what the
  // undos wrote there and left to the page cache, and keeps their moves.
  const std::string drive_c = OnMount("C");
  MakeDir(drive_c);
  const std::string dir = OnMount("AAA");
  MakeDir(dir);
  for (const char* file : {"a.txt", "b.txt", "c.txt"}) {
    WriteFile(dir + "/" + file, std::string("content of ") + file);
  }
  sync();
  const Snapshot start = TreeBelow(dir);
  ExpectQuietRun(Quiet(dir, drive_c), false);
  const std::string renamed = OnMount("BBB");
  std::filesystem::rename(dir, renamed);
  ExpectQuietRun(Quiet(renamed, drive_c), false);
  ASSERT_TRUE(Exists(renamed + "/BBB_1.txt"));
  RunOptions undo;
  undo.Cwd = renamed;
  undo.DriveC = drive_c;
  undo.Arguments = {"--undo"};
  for (int i = 0; i < 2; ++i) EXPECT_EQ(RunVelmor(undo).ExitCode, 0);
  ASSERT_EQ(TreeBelow(renamed), start);

  std::string why;
  if (!mount_->Crash(why)) GTEST_SKIP() << why;
  ASSERT_EQ(TreeBelow(renamed), start) << "the crash kept the moves";
  // The first undo's mark reached the disk before the second moved a
  // file; the second's may be lost, and its files are all in place.
  const RunResult after = RunVelmor(undo);
  EXPECT_EQ(after.ExitCode, 0) << Printable(after.Output);
  EXPECT_EQ(after.Output.find(" not restored: "), std::string::npos)
      << Printable(after.Output);
  EXPECT_EQ(RunVelmor(undo).Output, "Nothing to undo here.\n");
  EXPECT_EQ(TreeBelow(renamed), start);
}

TEST_P(KeepingFileFlags, FilesThatRefuseToMoveKeepTheirNamesAndTheOthersMove) {
  // An immutable and an append-only file (on a share, made so on the
  // server's side) refuse every move for themselves. They keep their names
  // and contents, the others are renamed, and no move is made by a plain
  // rename: on the file systems that make the no-replace rename, it refuses
  // them with EPERM; on the sshfs share, which refuses that flag, the link
  // that follows is refused with EACCES (sftp's permission denied), which
  // fails that move alone.
  const std::string dir = OnMount("DOCS");
  MakeDir(dir);
  const auto letter = [](int i) {
    return "letter" + std::to_string(i) + ".txt";
  };
  for (int i = 1; i <= 8; ++i) {
    WriteFile(dir + "/" + letter(i), "letter number " + std::to_string(i));
  }
  // A taken new name keeps its entry.
  WriteFile(dir + "/DOCS_6.txt", "");
  FileFlags flags;
  ModelRun model = ReadModel(Seen(dir));
  model.FoldsCase = Kind().FoldsCase;
  for (const auto& [move, flag] : {std::pair{2, 'i'}, std::pair{5, 'a'}}) {
    std::string why;
    ASSERT_TRUE(flags.Set(Seen(dir), letter(move), flag, why))
        << Kind().Name << ": " << why;
    model.FailPass1.insert(move);
  }
  const ModelOutcome predicted = Predict(model);
  const Snapshot before = SnapAll();
  const Traced traced = Trace(dir);
  CheckPromise(before, SnapAll(), PromiseOn({dir}));
  ExpectOutcome(Seen(dir), predicted);
  ExpectQuietRun(traced.Result, predicted.StagingLeft);
  for (const int move : {2, 5}) {
    EXPECT_EQ(ReadFile(dir + "/" + letter(move)),
              "letter number " + std::to_string(move));
  }
  EXPECT_TRUE(predicted.StagingLeft) << "letter6.txt finds DOCS_6.txt taken";
  EXPECT_EQ(ReadFile(dir + "/DOCS_6.txt"), "");
  const auto calls = [&](const char* call) {
    const auto it = traced.Calls.find(call);
    return it == traced.Calls.end() ? 0 : it->second;
  };
  EXPECT_LE(calls("renameat") + calls("rename"), LinksMade(traced))
      << "no move by a plain rename (one takes aside the old name of a file "
         "moved by link), and the journal is appended";
}

TEST_P(OnFileSystem, OneRefusalIsPutToAScratchFileBeforeItIsBelieved) {
  // Six files, twelve moves. Where the file system makes the no-replace
  // rename, the moves are made by it alone: no scratch file, no link. A
  // refusal of the flag for one file (EINVAL, injected) is put to a scratch
  // file, which moves, so it is not believed: that file moves by link,
  // which never replaces either (or fails where links are refused), and
  // the next ones by the rename again.
  // EXDEV and EPERM for one file are no refusal of the flag: that move
  // fails alone, nothing is probed.
  //
  // Where the file system refuses the flag (sshfs, FUSE drivers of some
  // versions), the first move's refusal is put to a scratch file. Injected:
  // that scratch file's answer, EXDEV or EPERM, which is no refusal of the
  // flag and so decides nothing: the first file moves by link, which never
  // replaces either, or, where links are refused too (FAT, exFAT), its move
  // fails, as the check before a plain rename is never taken for one file;
  // the second move meets the refusal again, its scratch file too, and from
  // then on files start at the next form. And where links are made, EPERM
  // for the link of one file, whose scratch file is then linked: that
  // file's move fails alone, and no move is made by a plain rename.
  const Moves moves = ProbeMoves();
  if (Kind().Rename == NoReplace::kMade) {
    ASSERT_FALSE(moves.RefusesNoReplace)
        << Kind().Name << " refuses RENAME_NOREPLACE";
  }
  struct Case {
    const char* Name;
    const char* Call;  // empty: nothing injected
    int When;
    const char* Action;
    int FailedMove;       // of pass 1; 0: none
    int RenameNoReplace;  // calls of the run, the probes' among them
    int Links;            // calls of the run; -1: not counted
  };
  std::vector<Case> cases;
  if (!moves.RefusesNoReplace) {
    // The file refused the flag moves by link, or, where the file system
    // makes no links (exFAT), its move fails once its scratch file is
    // refused the link too.
    const Case refused_once =
        moves.MakesLinks
            ? Case{"EINVAL", "renameat2", 2, "error=EINVAL", 0, 13, 1}
            : Case{"EINVAL", "renameat2", 2, "error=EINVAL", 2, 12, 2};
    cases = {{"PLAIN", "", 0, "", 0, 12, 0},
             refused_once,
             {"EXDEV", "renameat2", 2, "error=EXDEV", 2, 11, 0},
             {"EPERM", "renameat2", 2, "error=EPERM", 2, 11, 0}};
  } else {
    const int first_fails = moves.MakesLinks ? 0 : 1;
    cases = {{"EXDEV", "renameat2", 2, "error=EXDEV", first_fails, 4, -1},
             {"EPERM", "renameat2", 2, "error=EPERM", first_fails, 4, -1}};
    if (moves.MakesLinks) {
      // Where the share numbers a linked file anew, the first move's old
      // name taken aside shows another inode than the link: the share is
      // asked once, with a scratch file's link, and the third move's link
      // is the run's fourth.
      cases.push_back({"LINK_EPERM", "linkat", moves.KeepsInode ? 3 : 4,
                       "error=EPERM", 3, 2, -1});
    }
  }
  const auto calls = [](const Traced& traced, const char* call) {
    const auto it = traced.Calls.find(call);
    return it == traced.Calls.end() ? 0 : it->second;
  };
  for (const Case& one : cases) {
    SCOPED_TRACE(*one.Call == '\0'
                     ? std::string("nothing injected")
                     : std::string(one.Call) + " " + one.Action + " at call " +
                           std::to_string(one.When));
    const std::string dir = OnMount(std::string("PROBED_") + one.Name);
    MakeDir(dir);
    for (int i = 1; i <= 6; ++i) {
      WriteFile(dir + "/file" + std::to_string(i) + ".txt",
                "content " + std::to_string(i));
    }
    ModelRun model = ReadModel(Seen(dir));
    model.FoldsCase = Kind().FoldsCase;
    if (one.FailedMove > 0) model.FailPass1 = {one.FailedMove};
    const ModelOutcome predicted = Predict(model);
    const Snapshot before = SnapAll();
    const Traced traced = Trace(dir, one.Call, one.When, one.Action);
    CheckPromise(before, SnapAll(), PromiseOn({dir}));
    ExpectOutcome(Seen(dir), predicted);
    ExpectQuietRun(traced.Result, false);
    EXPECT_EQ(calls(traced, "renameat2"), one.RenameNoReplace)
        << "moves' and their scratch files'";
    if (one.Links >= 0) {
      EXPECT_EQ(calls(traced, "linkat") + calls(traced, "link"), one.Links);
    }
    const bool probed = moves.RefusesNoReplace || one.Links > 0;
    EXPECT_EQ(traced.OnScratchFiles > 0, probed)
        << (probed ? "a scratch file is made" : "no scratch file is made");
    if (moves.MakesLinks || !moves.RefusesNoReplace) {
      EXPECT_LE(calls(traced, "renameat") + calls(traced, "rename"),
                LinksMade(traced))
          << "no move by a plain rename (one takes aside the old name of a "
             "file moved by link), and the journal is appended";
    }
  }
}

// Drive C: on such a mount: a directory whose mode lets others write to it
// (as every directory made there would show) stops the preview as it stops
// the run, with the line that says why; one that does not is used by both.
TEST_P(ShowingFixedModes, ThePreviewAndTheRunAgreeOnADriveCThere) {
  const std::string drive_c = OnMount("C");
  MakeDir(drive_c);
  const std::string dir = WorkDir("DOCS");  // off the mount
  WriteFile(dir + "/a.txt", "alpha");
  WriteFile(dir + "/b.txt", "bravo");
  struct stat info {};
  ASSERT_EQ(stat(drive_c.c_str(), &info), 0);
  const bool shared = (info.st_mode & 022) != 0;
  SCOPED_TRACE("drive C: shows mode " + std::to_string(info.st_mode & 07777));
  RunOptions preview;
  preview.Cwd = dir;
  preview.DriveC = drive_c;
  preview.Arguments = {"--dry-run"};
  const RunResult foreseen = RunVelmor(preview);
  const Snapshot before = TreeBelow(dir);
  const RunResult result = Quiet(dir, drive_c);
  if (shared) {
    EXPECT_EQ(foreseen.Output,
              PlainText({kNotCreatedLine, kDriveCNotPrivateLine}));
    ExpectStopped(result, kNotCreatedLine, kDriveCNotPrivateLine);
    EXPECT_EQ(TreeBelow(dir), before);
    EXPECT_TRUE(ListNames(drive_c).empty()) << "nothing made on drive C:";
  } else {
    EXPECT_EQ(foreseen.Output.find("PROGRAM STOPPED"), std::string::npos)
        << Printable(foreseen.Output);
    ExpectQuietRun(result, false);
    EXPECT_EQ(ListNames(dir),
              (std::vector<std::string>{"DOCS_1.txt", "DOCS_2.txt"}));
  }
}

TEST_P(OnFileSystem, AVersionSavedWhileItsFileIsMovedByLinkKeepsItsName) {
  // Where the file system refuses the no-replace rename and two names of a
  // linked file show one inode (NTFS), a move is a link, then the old name
  // taken aside. A program saves the first file as editors do (written
  // aside, renamed over the old name) in between, while strace holds the
  // run: its version keeps the old name, the file velmor moved gets the
  // new one.
  const Moves moves = ProbeMoves();
  if (!moves.RefusesNoReplace || !moves.MakesLinks || !moves.KeepsInode) {
    GTEST_SKIP() << Kind().Name
                 << " makes the no-replace rename, makes no links, or shows "
                    "a linked file's names as two files";
  }
  const std::string dir = OnMount("SAVED");
  MakeDir(dir);
  WriteFile(dir + "/a.txt", "alpha");
  WriteFile(dir + "/b.txt", "bravo");
  std::thread saver([&] {
    const std::string linked = Staging(dir) + "/SAVED_1.txt";
    for (int i = 0; i < 10000 && !Exists(linked); ++i) usleep(1000);
    WriteFile(dir + "/a.txt.saving", "saved");
    std::filesystem::rename(dir + "/a.txt.saving", dir + "/a.txt");
  });
  // The first link is held once it is made, before the old name is dealt
  // with.
  const Traced traced = Trace(dir, "linkat", 1, "delay_exit=300000");
  saver.join();
  ExpectQuietRun(traced.Result, false);
  EXPECT_EQ(ReadFile(dir + "/a.txt"), "saved");
  EXPECT_EQ(ReadFile(dir + "/SAVED_1.txt"), "alpha");
  EXPECT_EQ(ReadFile(dir + "/SAVED_2.txt"), "bravo");
  EXPECT_FALSE(Exists(Staging(dir)));
}

std::string NameOf(const testing::TestParamInfo<FileSystem>& info) {
  return info.param.Name;
}

INSTANTIATE_TEST_SUITE_P(Every, OnFileSystem, testing::ValuesIn(kFileSystems),
                         NameOf);
INSTANTIATE_TEST_SUITE_P(
    Every, KeepingInodes,
    testing::ValuesIn(FileSystemsWhere(&FileSystem::KeepsInodes)), NameOf);
INSTANTIATE_TEST_SUITE_P(
    Every, NumberingAnew,
    testing::ValuesIn(FileSystemsWhere(&FileSystem::KeepsInodes, false)),
    NameOf);
INSTANTIATE_TEST_SUITE_P(
    Every, KeepingBirths,
    testing::ValuesIn(FileSystemsWhere(&FileSystem::KeepsBirths)), NameOf);
INSTANTIATE_TEST_SUITE_P(
    Every, HandingInodesOutAgain,
    testing::ValuesIn(FileSystemsWhere(&FileSystem::HandsInodesOutAgain)),
    NameOf);
INSTANTIATE_TEST_SUITE_P(
    Every, ShuttingDown,
    testing::ValuesIn(FileSystemsWhere(&FileSystem::ShutsDown)), NameOf);
INSTANTIATE_TEST_SUITE_P(
    Every, ShowingFixedModes,
    testing::ValuesIn(FileSystemsWhere(&FileSystem::KeepsModes, false)),
    NameOf);
INSTANTIATE_TEST_SUITE_P(
    Every, KeepingFileFlags,
    testing::ValuesIn(FileSystemsWhere(&FileSystem::KeepsFileFlags)), NameOf);
