// Runs that stop before they move anything: every file keeps its name, and
// the run leaves no work file and no staging directory of its own behind.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "tests/e2e/e2e.h"

class Stops : public EndToEnd {
 protected:
  std::string FilledDir(const std::string& name) {
    const std::string dir = WorkDir(name);
    WriteFile(dir + "/a.txt", "a");
    WriteFile(dir + "/b.txt", "b");
    return dir;
  }
  // Goes with FilledDir, whose two files it expects by name and content and nothing else. A
  // staging directory does not disturb the comparison, but a regular file under the staging name
  // would, so that has to be removed first.
  void ExpectUntouched(const std::string& dir) {
    EXPECT_EQ(RegularFiles(dir), (std::map<std::string, std::string>{
                                     {"a.txt", "a"}, {"b.txt", "b"}}));
  }
};

// The shell removes its own working directory, which works because WorkDir left it empty, and then
// starts the program there, so the run begins in a directory that no longer has a path. A stop
// still exits with 0.
TEST_F(Stops, ADeletedCurrentDirectory) {
  const std::string dir = WorkDir("GONE");
  const RunResult result =
      RunShell(dir, "rmdir \"$PWD\" && \"$VELMOR\" /q", DriveC());
  EXPECT_EQ(result.Output, Screen({kQuietLine, kCurrentDirStopLine}));
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_TRUE(ListNames(DriveC()).empty()) << "nothing created";
}

TEST_F(Stops, ADirectoryThePathsCannotCarry) {
  std::string deep = root_.path();
  // Each round adds 41 characters and makes that level, so the path ends at 250 or more while each
  // added name stays far below the limit for one name. With the 9 characters of the staging part,
  // 250 already gives 259, beyond the 255 allowed.
  while (deep.size() < 250) {
    deep += "/" + std::string(40, 'd');
    MakeDir(deep);
  }
  const std::string with_backslash = WorkDir("back\\slash");
  const std::string with_newline = WorkDir("new\nline");
  for (const std::string& dir : {deep, with_backslash, with_newline}) {
    WriteFile(dir + "/a.txt", "a");
    const RunResult result = Velmor(dir);
    std::vector<std::string> lines = BannerLines();
    lines.resize(5);  // the stop comes before the banner's last separator
    lines.push_back(kCurrentDirStopLine);
    EXPECT_EQ(result.Output, Screen(lines)) << dir;
    EXPECT_EQ(ListNames(dir), (std::vector<std::string>{"a.txt"}));
  }
  EXPECT_TRUE(ListNames(DriveC()).empty());
}

// A loop over every directory (find -exec) reaches the staging directory an
// interrupted run left: renamed there, the staged files would get names
// that neither that run's journal nor its next pass 2 knows. The run and
// its preview stop; an undo there takes back only what a run journaled for
// that very directory, so it finds nothing and says so.
TEST_F(Stops, ARunInsideAStagingDirectory) {
  const std::string staging = Staging(WorkDir("TRIP"));
  MakeDir(staging);
  WriteFile(staging + "/TRIP_1.jpg", "one");
  WriteFile(staging + "/TRIP_2.jpg", "two");
  const std::map<std::string, std::string> staged = {{"TRIP_1.jpg", "one"},
                                                     {"TRIP_2.jpg", "two"}};
  std::vector<std::string> screen = BannerLines();
  screen.resize(5);  // the stop comes before the banner's last separator
  screen.push_back(kInsideStagingLine);
  const struct {
    std::vector<std::string> arguments;
    std::string output;
  } cases[] = {
      {{}, Screen(screen)},
      {{"/q"}, Screen({kQuietLine, kInsideStagingLine})},
      {{"--dry-run"}, PlainText({kInsideStagingLine})},
      {{"--undo", "--dry-run"}, PlainText({kNothingToUndoLine})},
      {{"--undo"}, PlainText({kNothingToUndoLine})},
  };
  for (const auto& c : cases) {
    const std::string shown = testing::PrintToString(c.arguments);
    const RunResult result = Velmor(staging, c.arguments);
    EXPECT_EQ(result.Output, c.output) << shown;
    EXPECT_EQ(result.ExitCode, 0) << shown;
    EXPECT_EQ(RegularFiles(staging), staged) << shown;
    EXPECT_EQ(ListNames(staging),
              (std::vector<std::string>{"TRIP_1.jpg", "TRIP_2.jpg"}))
        << shown;
    EXPECT_TRUE(ListNames(DriveC()).empty()) << shown;
  }
}

TEST_F(Stops, StagingPathJustFitsOrNot) {
  // CurDir + "\$&$QX$&$" must fit in 255 characters.
  std::string parent = root_.path();
  const std::size_t z_length = ZPath(parent).size();
  ASSERT_LT(z_length + 20, 246u);
  const std::string fits =
      parent + "/" + std::string(255 - 9 - z_length - 1, 'f');
  const std::string too_long =
      parent + "/" + std::string(255 - 9 - z_length, 'g');
  MakeDir(fits);
  MakeDir(too_long);
  for (const std::string& dir : {fits, too_long})
    WriteFile(dir + "/a.txt", "a");
  // The staging directory's path fits; the path of a.txt in it does not.
  EXPECT_EQ(Velmor(fits, {"/q"}).Output,
            Screen({kQuietLine,
                    "a.txt keeps its name: a path would be longer than 255 "
                    "characters.",
                    kDoneLine}));
  EXPECT_EQ(Velmor(too_long, {"/q"}).Output,
            Screen({kQuietLine, kCurrentDirStopLine}));
  EXPECT_EQ(ListNames(too_long), (std::vector<std::string>{"a.txt"}));
}

// Each case blocks one of the two work files, or the whole drive. The links point to a file with
// content, which must stay as it is: a run that opened a work file through the link would
// overwrite it.
TEST_F(Stops, WorkFilesThatCannotBeCreated) {
  const std::string dir = FilledDir("DOCS");
  struct Case {
    const char* what;
    std::string drive_c;
    std::function<void(const std::string&)> plant;
  } cases[] = {
      {"missing drive", root_ / "no-such-dir", [](const std::string&) {}},
      {"link as list", DriveC(),
       [&](const std::string& c) {
         MakeSymlink(root_ / "victim", c + "/$$prot$$.txt");
       }},
      {"link as read list", DriveC(),
       [&](const std::string& c) {
         MakeSymlink(root_ / "victim", c + "/$$read$$.txt");
       }},
      {"fifo as list", DriveC(),
       [](const std::string& c) { MakeFifo(c + "/$$prot$$.txt"); }},
      {"directory as read list", DriveC(),
       [](const std::string& c) { MakeDir(c + "/$$read$$.txt"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(root_ / "victim", "precious");
    c.plant(DriveC());
    // Listed after planting, so the comparison after the run fails both when the obstacle is gone
    // and when the other work file, created before the stop, is left behind.
    const std::vector<std::string> planted = ListNames(DriveC());
    RunOptions options;
    options.Cwd = dir;
    options.DriveC = c.drive_c;
    options.Arguments = {"/q"};
    const RunResult result = RunVelmor(options);
    EXPECT_EQ(result.Output, Screen({kQuietLine, kNotCreatedLine}));
    EXPECT_EQ(result.ExitCode, 0);
    ExpectUntouched(dir);
    EXPECT_EQ(ListNames(DriveC()), planted)
        << "a work file it made is deleted again";
    EXPECT_EQ(ReadFile(root_ / "victim"), "precious");
    // Clears the obstacle so that the next case meets only its own. For a link, remove_all deletes
    // the link and not the victim.
    for (const std::string& name : planted) {
      std::filesystem::remove_all(DriveC() + "/" + name);
    }
  }
}

TEST_F(Stops, AStagingDirectoryThatCannotBeUsed) {
  const std::string dir = FilledDir("DOCS");
  const std::string elsewhere = WorkDir("ELSEWHERE");
  struct Case {
    const char* what;
    std::function<void()> plant;
  } cases[] = {
      {"link to a directory",
       [&] { MakeSymlink(elsewhere, dir + "/" + kStaging); }},
      {"dangling link",
       [&] { MakeSymlink(root_ / "nowhere", dir + "/" + kStaging); }},
      {"file", [&] { WriteFile(dir + "/" + kStaging, ""); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.plant();
    const RunResult result = Velmor(dir);
    std::vector<std::string> lines = BannerLines();
    lines.push_back(kStagingUnusableLine);
    EXPECT_EQ(result.Output, Screen(lines));
    EXPECT_EQ(result.ExitCode, 0);
    // Has to come before ExpectUntouched, which would count the planted staging file as a third
    // regular file, and before the next case, which plants at the same path. A link is removed
    // without touching its target.
    std::filesystem::remove(dir + "/" + kStaging);
    ExpectUntouched(dir);
    EXPECT_TRUE(ListNames(elsewhere).empty())
        << "nothing carried through the link";
    EXPECT_TRUE(ListNames(DriveC()).empty()) << "work files deleted";
  }
}

TEST_F(Stops, WorkFilesThatCannotBeWritten) {
  const std::string dir = WorkDir("MANY");
  std::map<std::string, std::string> files;
  // The 300 names take more than 5,000 bytes, far beyond one block, so the list cannot fit under
  // the limit set below.
  for (int i = 0; i < 300; ++i) {
    const std::string name = "file_number_" + std::to_string(i) + ".txt";
    files[name] = std::to_string(i);
    WriteFile(dir + "/" + name, files[name]);
  }
  chmod((dir + "/file_number_7.txt").c_str(), 0444);
  // A file-size limit of one block fails the list's write, as a full drive
  // does.
  const RunResult result =
      RunShell(dir, "ulimit -f 1 && \"$VELMOR\"", DriveC());
  std::vector<std::string> lines = BannerLines();
  lines.push_back("");
  lines.push_back(UpTo(kFoundLabel, 40) + "300");
  lines.push_back(kNotWrittenLine);
  EXPECT_EQ(result.Output, Screen(lines));
  // Writing past the limit also raises SIGXFSZ, whose default action ends the process; the stop
  // line and exit code 0 need a run that survives that signal.
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_EQ(RegularFiles(dir), files) << "nothing moved";
  EXPECT_EQ(ModeOf(dir + "/file_number_7.txt"), 0444u)
      << "no attribute changed";
  EXPECT_TRUE(ListNames(DriveC()).empty()) << "both work files deleted";
}

// A staging directory left by another user's run (root's, mode 0700, from
// an interrupted sudo velmor) would fail every move: the run and the
// preview of a user who cannot write into it and search it stop instead.
TEST_F(Stops, AStagingDirectoryOfAnotherUser) {
  if (const std::string why = WhyNotAsNobody(); !why.empty()) {
    GTEST_SKIP() << why;
  }
  const std::string as_nobody = kAsNobody;
  chmod(root_.path().c_str(), 0755);
  chmod(DriveC().c_str(), 01777);  // shared, as /tmp is
  struct Case {
    const char* what;
    uid_t owner;
    mode_t mode;
  } cases[] = {
      {"root's, mode 0700", 0, 0700},
      {"the user's own, without write permission", 65534, 0500},
      {"the user's own, without search permission", 65534, 0600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = FilledDir("DOCS");
    chmod(dir.c_str(), 0777);
    const std::string staging = dir + "/" + kStaging;
    MakeDir(staging);
    ASSERT_EQ(chown(staging.c_str(), c.owner, c.owner), 0);
    chmod(staging.c_str(), c.mode);
    EXPECT_EQ(RunShell(dir, as_nobody + "--dry-run", DriveC()).Output,
              PlainText({kStagingUnusableLine}));
    const RunResult result = RunShell(dir, as_nobody + "/q", DriveC());
    EXPECT_EQ(result.Output, Screen({kQuietLine, kStagingUnusableLine}));
    ExpectUntouched(dir);
    EXPECT_TRUE(ListNames(DriveC()).empty()) << "work files deleted";
    EXPECT_TRUE(ListNames(staging).empty());
    std::filesystem::remove_all(dir);
  }
  // Not even root stages its files in another user's directory: its owner
  // could take them from there.
  const std::string dir = FilledDir("DOCS");
  MakeDir(dir + "/" + kStaging);
  ASSERT_EQ(chown((dir + "/" + kStaging).c_str(), 65534, 65534), 0);
  chmod((dir + "/" + kStaging).c_str(), 0500);
  EXPECT_EQ(Quiet(dir).Output, Screen({kQuietLine, kStagingUnusableLine}));
  ExpectUntouched(dir);
}

// A staging directory that would let someone else take the files staged in
// it, who could not take them where they are: another user's in a sticky
// shared directory such as /tmp, or one that a group or others may write
// in where the directory itself does not let them. The run, the undo and
// both previews stop alike and nothing moves; where the directory lets
// everyone write anyway (as exFAT and NTFS through FUSE show every entry),
// the staging directory takes nothing from them.
TEST_F(Stops, AStagingDirectoryThatOthersMayWriteIn) {
  if (const std::string why = WhyNotAsNobody(); !why.empty()) {
    GTEST_SKIP() << why;
  }
  chmod(root_.path().c_str(), 0755);
  struct Case {
    const char* what;
    mode_t dir_mode;
    bool by_nobody;  // made by a second user, else by the test's own
    mode_t staging_mode;
    bool used;
  } cases[] = {
      {"another user's, 0733, in a sticky shared directory", 01777, true, 0733,
       false},
      {"another user's, 0700, in a sticky shared directory", 01777, true, 0700,
       false},
      {"the user's own, 0777, in a sticky shared directory", 01777, false, 0777,
       false},
      {"the user's own, group-writable, in a private directory", 0755, false,
       0770, false},
      {"the user's own, writable by others, in a private directory", 0755,
       false, 0703, false},
      {"the user's own, 0777, where everyone may write", 0777, false, 0777,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = FilledDir("SHARED");
    chmod(dir.c_str(), c.dir_mode);
    ExpectQuietRun(Quiet(dir), false);
    const std::string made =
        std::string(c.by_nobody
                        ? "setpriv --reuid=65534 --regid=65534 --clear-groups "
                        : "") +
        "mkdir " + ShellQuote(Staging(dir));
    ASSERT_EQ(system(made.c_str()), 0) << made;
    ASSERT_EQ(chmod(Staging(dir).c_str(), c.staging_mode), 0);
    const std::map<std::string, std::string> renamed = {{"SHARED_1.txt", "a"},
                                                        {"SHARED_2.txt", "b"}};
    if (c.used) {
      EXPECT_EQ(Velmor(dir, {"--dry-run"}).Output,
                PlainText({"SHARED_1.txt -> SHARED_1.txt",
                           "SHARED_2.txt -> SHARED_2.txt",
                           "Files to rename: 2, read-only files to release: "
                           "0.",
                           "Runs that velmor --undo can take back here: 1."}));
      ExpectQuietRun(Quiet(dir), false);
      EXPECT_EQ(RegularFiles(dir), renamed);
      EXPECT_EQ(Velmor(dir, {"--undo"}).ExitCode, 0);
      ExpectUntouched(dir);
      std::filesystem::remove_all(dir);
      continue;
    }
    EXPECT_EQ(Velmor(dir, {"--dry-run"}).Output,
              PlainText({kStagingUnusableLine}));
    EXPECT_EQ(Quiet(dir).Output, Screen({kQuietLine, kStagingUnusableLine}));
    for (const std::vector<std::string>& undo :
         std::vector<std::vector<std::string>>{{"--undo", "--dry-run"},
                                               {"--undo"}}) {
      const RunResult result = Velmor(dir, undo);
      EXPECT_EQ(result.Output, PlainText({kStagingUnusableLine}))
          << undo.size();
      EXPECT_EQ(result.ExitCode, 1);
    }
    EXPECT_EQ(RegularFiles(dir), renamed);
    EXPECT_TRUE(ListNames(Staging(dir)).empty()) << "nothing staged in it";
    EXPECT_EQ(ListNames(DriveC()), std::vector<std::string>{"journal"})
        << "work files deleted";
    // Without it, the undo the stops kept is there whole.
    std::filesystem::remove(Staging(dir));
    EXPECT_EQ(Velmor(dir, {"--undo"}).ExitCode, 0);
    ExpectUntouched(dir);
    std::filesystem::remove_all(dir);
  }
}
