// --recursive over trees of more directories than one batch of journals
// made durable together: what it prints is what each directory's own run
// prints, a lock held by another process makes the walk wait without a
// deadlock, and runs that rename nothing leave the first run to undo.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/e2e.h"

#ifdef VELMOR_HAVE_NLOHMANN_JSON
#include <nlohmann/json.hpp>
#endif

namespace {

using Files = std::map<std::string, std::string>;

// The directories of a tree of 70, more than one batch of the journals
// made durable together, in walk order.
std::vector<std::string> SeventyDirs() { return NestedDirs(70); }

// The last part of a dir of the tree ("TOP" for the top).
std::string NameOf(const std::string& dir) {
  return dir.empty() ? "TOP" : dir.substr(dir.rfind('/') + 1);
}

// The dirs of SeventyDirs that the varied tree makes special.
constexpr std::size_t kReadOnlyDir = 5;
constexpr std::size_t kEmptyDir = 12;
constexpr std::size_t kInterruptedDir = 20;
constexpr std::size_t kLeftoverDir = 33;
constexpr std::size_t kUnreadableDir = 47;  // a leaf of the tree

}  // namespace

class RecursiveBatch : public EndToEnd {
 protected:
  // The tree of SeventyDirs at a fresh TOP, three files in each.
  std::string Seventy(const std::string& where) {
    const std::string top = WorkDir(where) + "/TOP";
    for (const std::string& dir : SeventyDirs()) {
      MakeDir(top + dir);
      for (const char* name : {"a.txt", "b.jpg", "c.txt"}) {
        WriteFile(top + dir + "/" + name, dir + "/" + name);
      }
    }
    return top;
  }

  // Every directory of the Seventy tree at top renamed after its own name.
  void ExpectSeventyRenamed(const std::string& top) {
    for (const std::string& dir : SeventyDirs()) {
      const std::string name = NameOf(dir);
      ASSERT_EQ(RegularFiles(top + dir),
                (Files{{name + "_1.txt", dir + "/a.txt"},
                       {name + "_2.jpg", dir + "/b.jpg"},
                       {name + "_3.txt", dir + "/c.txt"}}))
          << dir;
    }
  }
};

// Another process holds the lock of one directory in the middle of the
// walk, or of drive C:: the walk says it waits, once, moves nothing in what
// is held meanwhile, and once the lock is let go renames every directory;
// a deadlock would meet the timeout.
TEST_F(RecursiveBatch, WaitsForALockHeldElsewhereAndRenamesEveryDirectory) {
  // The 31st directory of the walk (a child with a child of its own), or
  // drive C:.
  for (const bool drive_c : {false, true}) {
    SCOPED_TRACE(drive_c ? "drive C:" : "a directory");
    const std::string top = Seventy(drive_c ? "LOCKC" : "LOCKDIR");
    const std::string held = top + SeventyDirs()[30];
    const std::string locked = drive_c ? DriveC() : held;
    // Nothing of the tree may move while drive C: is held (no journal can be
    // written); nothing of the held directory while it is.
    const std::string watched = drive_c ? top : held;
    const Snapshot before = TreeBelow(watched);
    const int fd = open(locked.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    RunOptions options;
    options.Cwd = top;
    options.DriveC = DriveC();
    options.Arguments = {"--recursive", "/q"};
    options.Wrapper = {"timeout", "30"};
    Spawned velmor(options);
    const bool waits = velmor.WaitForOutput(std::string(kWaitingLine) + "\r\n");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(TreeBelow(watched), before) << "moved while the lock was held";
    close(fd);
    const RunResult run = velmor.Finish();
    EXPECT_TRUE(waits) << run.Output;
    EXPECT_EQ(run.ExitCode, 0) << run.Output;
    EXPECT_EQ(Occurrences(run.Output, kWaitingLine), 1) << run.Output;
    EXPECT_EQ(Occurrences(run.Output, kDoneLine), 70) << run.Output;
    ExpectSeventyRenamed(top);
  }
}

// A second run over the renamed tree renames nothing; the undo then takes
// back the first run, and so it does after nine runs that rename nothing:
// they use up none of the runs the history keeps.
TEST_F(RecursiveBatch, RunsThatRenameNothingLeaveTheFirstRunToUndo) {
  for (const int again : {1, 9}) {
    SCOPED_TRACE(again);
    const std::string top = Seventy("AGAIN" + std::to_string(again));
    const Snapshot before = TreeBelow(top);
    ASSERT_EQ(Velmor(top, {"--recursive", "/q"}).ExitCode, 0);
    ExpectSeventyRenamed(top);
    const Snapshot renamed = TreeBelow(top);
    for (int i = 0; i < again; ++i) {
      const RunResult run = Velmor(top, {"--recursive", "/q"});
      EXPECT_EQ(run.ExitCode, 0) << run.Output;
      ASSERT_EQ(TreeBelow(top), renamed) << "run " << i + 2 << " renamed";
    }
    const RunResult undo = Velmor(top, {"--recursive", "--undo"});
    EXPECT_EQ(undo.ExitCode, 0) << undo.Output;
    EXPECT_EQ(TreeBelow(top), before) << undo.Output;
    EXPECT_EQ(Occurrences(Velmor(top, {"--recursive", "--undo"}).Output,
                          kNothingToUndoLine),
              70)
        << "the first run was the only one";
    EXPECT_EQ(TreeBelow(top), before);
  }
}

// A second run that renames a few directories (new files in them) and
// gives every other one the names it has: the undo of the tree takes back
// the second run where it renamed and the first run everywhere else, so
// the journals of the runs that renamed nothing, in the same batches as
// the others, were all taken back.
TEST_F(RecursiveBatch, ASecondRunLeavesItsUnchangedDirectoriesTheirFirstRun) {
  const std::string top = Seventy("MIXED");
  const Snapshot before = TreeBelow(top);
  ASSERT_EQ(Velmor(top, {"--recursive", "/q"}).ExitCode, 0);
  const std::vector<std::string> dirs = SeventyDirs();
  std::set<std::string> changed;
  for (std::size_t i = 4; i < dirs.size(); i += 9) {
    WriteFile(top + dirs[i] + "/new.txt", "new in " + dirs[i]);
    changed.insert(dirs[i]);
  }
  const Snapshot between = TreeBelow(top);
  const RunResult second = Velmor(top, {"--recursive", "/q"});
  ASSERT_EQ(second.ExitCode, 0) << second.Output;
  ASSERT_NE(TreeBelow(top), between) << "the second run renamed nothing";

  // The entries right in a changed directory (its files, and its
  // directories, which no run changes).
  const auto in_changed = [&](const std::string& path) {
    return changed.contains(path.substr(0, path.rfind('/')));
  };
  Snapshot expected;
  for (const auto& [path, node] : before) {
    if (!in_changed(path)) expected[path] = node;
  }
  for (const auto& [path, node] : between) {
    if (in_changed(path)) expected[path] = node;
  }
  const RunResult undo = Velmor(top, {"--recursive", "--undo"});
  EXPECT_EQ(undo.ExitCode, 0) << undo.Output;
  EXPECT_EQ(TreeBelow(top), expected) << undo.Output;
}

class RecursiveOutput : public RecursiveBatch {
 protected:
  void SetUp() override {
    RecursiveBatch::SetUp();
    if (const std::string why = WhyNotAsNobody(); !why.empty()) {
      GTEST_SKIP() << why << " (root reads a directory of mode 0)";
    }
    if (std::system("strace -o /dev/null true >/dev/null 2>&1") != 0) {
      GTEST_SKIP() << "strace cannot trace here (it makes a run interrupted)";
    }
    drive_c_ = NobodyDriveC(root_.path());
    ASSERT_FALSE(drive_c_.empty());
  }

  // A fresh drive C: of user 65534.
  std::string FreshDriveC() {
    const std::string drive_c = root_ / ("C" + std::to_string(++drives_c_));
    MakeDir(drive_c);
    EXPECT_EQ(chown(drive_c.c_str(), 65534, 65534), 0);
    chmod(drive_c.c_str(), 0700);
    return drive_c;
  }

  // velmor with arguments in dir as user 65534, on drive_c.
  RunResult AsNobody(const std::string& dir, const std::string& arguments,
                     const std::string& drive_c) {
    return RunShell(dir, std::string(kAsNobody) + arguments, drive_c);
  }

  // The tree of SeventyDirs at where/TOP, of user 65534, with content of
  // every kind a run meets: one to four files a directory, a read-only
  // one, an empty directory, a run killed after its first move (a file
  // staged, its journal on the drive C: of drive_c_for), an earlier run's
  // file left in a staging directory, a directory no one may enter.
  std::string Varied(
      const std::string& where,
      const std::function<std::string(std::size_t)>& drive_c_for) {
    const std::string top = WorkDir(where) + "/TOP";
    const std::vector<std::string> dirs = SeventyDirs();
    for (std::size_t i = 0; i < dirs.size(); ++i) {
      MakeDir(top + dirs[i]);
      const std::size_t files =
          i == kEmptyDir ? 0 : (i == kInterruptedDir ? 3 : i % 4 + 1);
      for (std::size_t j = 0; j < files; ++j) {
        const std::string name =
            "f" + std::to_string(files - j) + (j % 2 == 0 ? ".jpg" : ".txt");
        WriteFile(top + dirs[i] + "/" + name, dirs[i] + "/" + name);
      }
    }
    chmod((top + dirs[kReadOnlyDir] + "/f1.txt").c_str(), 0444);
    MakeDir(Staging(top + dirs[kLeftoverDir]));
    WriteFile(Staging(top + dirs[kLeftoverDir]) + "/left.txt", "left over");
    EXPECT_EQ(std::system(("chown -R 65534:65534 " + ShellQuote(top)).c_str()),
              0);
    const std::string interrupted = top + dirs[kInterruptedDir];
    // Killed at the second move's first call: a rename, or a link where
    // the build or the file system moves a file by link and unlink.
    RunShell(interrupted,
             "ulimit -c 0; strace -f -o /dev/null -u nobody"
             " -e inject=renameat2:signal=SIGKILL:when=2"
             " -e inject=linkat:signal=SIGKILL:when=2 \"$VELMOR\" /q",
             drive_c_for(kInterruptedDir));
    EXPECT_EQ(ListNames(Staging(interrupted)).size(), 1u)
        << "the run killed after its first move";
    chmod((top + dirs[kUnreadableDir]).c_str(), 0);
    return top;
  }

  // What a plain run with arguments prints in each directory of a varied
  // tree made afresh, each directory on a drive C: of its own, in walk
  // order; the one it cannot enter, empty.
  std::vector<RunResult> EachAlone(const std::string& where,
                                   const std::string& arguments,
                                   std::string& top) {
    std::map<std::size_t, std::string> drives_c;
    const auto drive_c_for = [&](std::size_t i) {
      if (drives_c[i].empty()) drives_c[i] = FreshDriveC();
      return drives_c[i];
    };
    top = Varied(where, drive_c_for);
    std::vector<RunResult> alone;
    const std::vector<std::string> dirs = SeventyDirs();
    for (std::size_t i = 0; i < dirs.size(); ++i) {
      alone.push_back(i == kUnreadableDir
                          ? RunResult{}
                          : AsNobody(top + dirs[i], arguments, drive_c_for(i)));
    }
    return alone;
  }

  std::string drive_c_;
  int drives_c_ = 0;
};

// The walk's screen, /q or full, is each directory's own run's, in walk
// order, each headed by its path, an empty line between two; the directory
// it cannot enter has the line that says so.
TEST_F(RecursiveOutput, EachDirectoryPrintsWhatItsOwnRunPrints) {
  for (const std::string arguments : {"/q", ""}) {
    SCOPED_TRACE("velmor " + arguments);
    const std::string where = arguments.empty() ? "FULL" : "QUIET";
    std::string alone_top;
    const std::vector<RunResult> alone =
        EachAlone(where + "-ALONE", arguments, alone_top);
    const std::string top =
        Varied(where, [&](std::size_t) { return drive_c_; });
    const std::vector<std::string> dirs = SeventyDirs();
    std::string expected;
    for (std::size_t i = 0; i < dirs.size(); ++i) {
      if (i > 0) expected += "\r\n";
      expected += ZPath(top + dirs[i]) + ":\r\n";
      expected += i == kUnreadableDir ? std::string(kDirUnreadableLine) + "\r\n"
                                      : alone[i].Output;
    }
    const RunResult walk = AsNobody(top, "--recursive " + arguments, drive_c_);
    EXPECT_EQ(Printable(walk.Output), Printable(expected));
    EXPECT_EQ(walk.ExitCode, 0);
    chmod((top + dirs[kUnreadableDir]).c_str(), 0700);
    chmod((alone_top + dirs[kUnreadableDir]).c_str(), 0700);
    for (std::size_t i = 0; i < dirs.size(); ++i) {
      ASSERT_EQ(RegularFiles(top + dirs[i]), RegularFiles(alone_top + dirs[i]))
          << dirs[i];
    }
  }
}

#ifdef VELMOR_HAVE_NLOHMANN_JSON
namespace {

using Json = nlohmann::ordered_json;

std::vector<Json> Records(const std::string& output) {
  std::vector<Json> records;
  for (std::size_t at = 0; at < output.size();) {
    const std::size_t end = output.find('\n', at);
    records.push_back(Json::parse(output.substr(at, end - at)));
    at = end == std::string::npos ? output.size() : end + 1;
  }
  return records;
}

// record with its type, then dir and dir_raw, then the rest of its fields.
Json InDir(const Json& record, const std::string& type, const Json& dir,
           const Json& dir_raw) {
  Json in_dir = {{"type", type}, {"dir", dir}, {"dir_raw", dir_raw}};
  for (const auto& [key, value] : record.items()) {
    if (key != "type") in_dir[key] = value;
  }
  return in_dir;
}

// text with its beginning from replaced by to.
std::string Moved(const std::string& text, const std::string& from,
                  const std::string& to) {
  return text.starts_with(from) ? to + text.substr(from.size()) : text;
}

}  // namespace

// --json --recursive: one header, then the records of each directory in
// walk order, each as --json gives them there with the directory's dir,
// its summary a dir_summary; the directory it cannot enter, a skipped
// record in the walk's place; the tree's summary last.
TEST_F(RecursiveOutput, JsonGivesEachDirectoryTheRecordsOfItsOwnRun) {
  std::string alone_top;
  const std::vector<RunResult> alone = EachAlone("ALONE", "--json", alone_top);
  const std::string top = Varied("JSON", [&](std::size_t) { return drive_c_; });
  const std::vector<std::string> dirs = SeventyDirs();
  std::vector<Json> expected;
  for (std::size_t i = 0; i < dirs.size(); ++i) {
    if (i == kUnreadableDir) {
      const std::string parent = top + dirs[i].substr(0, dirs[i].rfind('/'));
      const std::string name = NameOf(dirs[i]);
      expected.push_back(InDir({{"name", name},
                                {"name_raw", name},
                                {"reason", "cannot_be_read"},
                                {"text", kDirUnreadableLine}},
                               "skipped", parent, parent));
      continue;
    }
    const std::vector<Json> own = Records(alone[i].Output);
    ASSERT_GE(own.size(), 2u) << alone[i].Output;
    if (i == 0) {
      Json header = own[0];
      header["dir"] = top;
      header["dir_raw"] = Moved(own[0]["dir_raw"], alone_top, top);
      expected.push_back(header);
    }
    const Json dir = Moved(own[0]["dir"], alone_top, top);
    const Json dir_raw = Moved(own[0]["dir_raw"], alone_top, top);
    for (std::size_t r = 1; r + 1 < own.size(); ++r) {
      expected.push_back(InDir(own[r], own[r]["type"], dir, dir_raw));
    }
    expected.push_back(InDir(own.back(), "dir_summary", dir, dir_raw));
  }
  const RunResult walk = AsNobody(top, "--json --recursive", drive_c_);
  std::vector<Json> records = Records(walk.Output);
  ASSERT_FALSE(records.empty()) << walk.Output;
  EXPECT_EQ(records.back()["type"], "summary");
  records.pop_back();
  ASSERT_EQ(records.size(), expected.size()) << walk.Output;
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].dump(), expected[i].dump());
  }
  chmod((top + dirs[kUnreadableDir]).c_str(), 0700);
  chmod((alone_top + dirs[kUnreadableDir]).c_str(), 0700);
}
// A tree run again, under --json: each directory's summary counts the
// runs an undo there takes back as a run of its own would, its own
// journal, taken back, not among them.
TEST_F(RecursiveBatch, ARunAgainCountsOnlyTheRunBeforeIt) {
  const std::string top = Seventy("COUNTED");
  ASSERT_EQ(Velmor(top, {"--recursive", "/q"}).ExitCode, 0);
  const RunResult again = Velmor(top, {"--json", "--recursive", "/q"});
  ASSERT_EQ(again.ExitCode, 0) << again.Output;
  int summaries = 0;
  std::size_t from = 0;
  for (std::size_t end;
       (end = again.Output.find('\n', from)) != std::string::npos;
       from = end + 1) {
    const Json record = Json::parse(again.Output.substr(from, end - from));
    if (record["type"] != "dir_summary") continue;
    ++summaries;
    EXPECT_EQ(record["undoable_runs"], 1) << record.dump();
  }
  EXPECT_EQ(summaries, 70);
}

#endif  // VELMOR_HAVE_NLOHMANN_JSON
