/*
 * Checks the translation between drive paths and host paths in both directions, and how the host
 * directory behind drive C: is chosen, made and held. Tables of cases drive the string
 * translations, while the DriveC fixture works on real directories under dir_. Environment
 * variables and the current directory belong to the whole process, so the fixture saves and
 * restores the variables it clears, and tests that change directory go back to "/" at their end.
 */
#include "platform/posix/host_path.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

#include "platform/paths.h"
#include "platform/posix/system_calls.h"
#include "tests/support/files.h"

TEST(TranslatePath, DrivesAndBackslashes) {
  struct Case {
    const char* path;
    // The host directory that C: stands for. An empty one means there is no drive C:, so a C: path
    // is then refused with ERROR_INVALID_DRIVE.
    const char* c_host;
    APIRET rc;
    const char* host;
  } cases[] = {
      {"C:\\$$prot$$.txt", "/home/me/.local/state/velmor", NO_ERROR,
       "/home/me/.local/state/velmor/$$prot$$.txt"},
      {"c:\\a", "/c", NO_ERROR, "/c/a"},
      {"C:\\", "/c", NO_ERROR, "/c/"},
      {"C:a", "/c", NO_ERROR, "/c/a"},
      {"C:\\a", "/", NO_ERROR, "/a"},
      {"C:\\a", "", ERROR_INVALID_DRIVE, ""},  // drive C: missing
      {"Z:\\home\\me\\photos", "/c", NO_ERROR, "/home/me/photos"},
      {"Z:\\\\name", "/c", NO_ERROR, "/name"},  // built in a root directory
      {"Z:\\a\\\\\\b", "/c", NO_ERROR, "/a/b"},
      {"Z:\\", "/c", NO_ERROR, "/"},
      {"$&$QX$&$", "/c", NO_ERROR, "$&$QX$&$"},
      {"$&$QX$&$\\name.txt", "/c", NO_ERROR, "$&$QX$&$/name.txt"},
      {"D:\\a", "/c", ERROR_INVALID_DRIVE, ""},
      {"Z:\\a b\\-x", "/c", NO_ERROR, "/a b/-x"},
  };
  for (const Case& c : cases) {
    HostPath host;
    // Cleared so that a call returning NO_ERROR without writing anything fails the comparison
    // instead of meeting leftover text.
    host.Text[0] = '\0';
    EXPECT_EQ(TranslatePath(c.path, c.c_host, host), c.rc) << c.path;
    if (c.rc == NO_ERROR) {
      EXPECT_STREQ(host.Text, c.host) << c.path;
    }
  }
}

TEST(TranslatePath, ACutPathNeverReachesTheHost) {
  ShortText path = MakeText("Z:\\");
  Append(path, std::string(300, 'a'));
  // The 3 + 300 characters must overflow a ShortText. Had they fitted, the refusal below would say
  // nothing about cut paths.
  ASSERT_TRUE(path.Cut);
  HostPath host;
  EXPECT_EQ(ToHostPath(path, Intent::kLook, host), ERROR_FILENAME_EXCED_RANGE);
}

TEST(HostToDrivePath, DriveMatchingByWholeComponents) {
  struct Case {
    const char* real;
    const char* c_real;
    APIRET rc;
    const char* dir;
  } cases[] = {
      {"/home/me/photos", "/home/me/.local/state/velmor", NO_ERROR,
       "Z:\\home\\me\\photos"},
      {"/home/me/photos", "/home/me", NO_ERROR, "C:\\photos"},
      {"/home/meg", "/home/me", NO_ERROR, "Z:\\home\\meg"},
      // Drive C: that is the directory itself is refused: Z: it is.
      {"/home/me", "/home/me", NO_ERROR, "Z:\\home\\me"},
      {"/", "/", NO_ERROR, "Z:\\"},
      {"/", "/home/me", NO_ERROR, "Z:\\"},
      {"/", "", NO_ERROR, "Z:\\"},
      {"/srv/x", "/", NO_ERROR, "C:\\srv\\x"},
      {"/a\\b", "", ERROR_INVALID_NAME, ""},
      {"/a\rb", "", ERROR_INVALID_NAME, ""},
      {"/a\nb", "", ERROR_INVALID_NAME, ""},
      {"/a\x1a"
       "b",
       "", ERROR_INVALID_NAME, ""},
  };
  for (const Case& c : cases) {
    // A marker that a refused path must leave in place, since dir may change only on NO_ERROR.
    ShortText dir = MakeText("unchanged");
    EXPECT_EQ(HostToDrivePath(c.real, c.c_real, dir), c.rc) << c.real;
    EXPECT_EQ(View(dir), c.rc == NO_ERROR ? c.dir : "unchanged") << c.real;
  }
  // The path has 255 characters on the host, but "/" turns into "Z:\", so the drive path needs 3 +
  // 254 = 257 and no longer fits.
  const std::string deep = "/" + std::string(254, 'd');
  ShortText dir = MakeText("unchanged");
  EXPECT_EQ(HostToDrivePath(deep, "", dir), ERROR_FILENAME_EXCED_RANGE);
  EXPECT_EQ(View(dir), "unchanged");
}

class DriveC : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"VELMOR_DRIVE_C", "XDG_STATE_HOME", "HOME"}) {
      // The pointer from getenv need not survive unsetenv, so the value is copied before the
      // variable goes. nullopt keeps "unset" apart from "set but empty".
      const char* value = getenv(name);
      saved_.emplace_back(
          name, value ? std::optional<std::string>(value) : std::nullopt);
      unsetenv(name);
    }
  }
  // Overwrites whatever the test set. A variable that was unset at the start is removed again, not
  // left empty.
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }
  // How the current directory is named from dir.
  std::string NamedFrom(const std::string& dir) {
    ShortText cur;
    // The process stays in dir afterwards, so a test that calls this has to change directory again
    // when it is done.
    if (chdir(dir.c_str()) != 0 || DosQueryCurrentDir(cur) != NO_ERROR) {
      // The ASSERT_ macros need a function returning void; this one returns a string, so it
      // records the failure and goes on.
      ADD_FAILURE() << dir << " could not be named";
    }
    return std::string(View(cur));
  }
  // Drive C: (dir_/c, private) held, then moved to dir_/checked and a new
  // dir_/c made in its place: C:'s path names another directory since.
  void HoldDriveCThenMoveIt() {
    MakeDir(dir_ / "c");
    // Set outright, so that the mode depends neither on MakeDir nor on the umask.
    ASSERT_EQ(chmod((dir_ / "c").c_str(), 0700), 0);
    setenv("VELMOR_DRIVE_C", (dir_ / "c").c_str(), 1);
    HostPath host;
    // This translation is what makes C: held, so it has to come before the rename. The path it
    // yields is not used.
    ASSERT_EQ(TranslateHostPath("C:\\", CreateDefault::kNo, host), NO_ERROR);
    ASSERT_EQ(rename((dir_ / "c").c_str(), (dir_ / "checked").c_str()), 0);
    MakeDir(dir_ / "c");
  }
  TempDir dir_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(DriveC, SettingThenStateHomeThenHome) {
  EXPECT_EQ(DriveCHostDir(CreateDefault::kNo), "")
      << "no setting, no HOME: C: is missing";
  setenv("HOME", "relhome", 1);
  EXPECT_EQ(DriveCHostDir(CreateDefault::kYes), "")
      << "a relative HOME is no home: C: is missing";
  // HOME is still relative at this point, which shows that XDG_STATE_HOME is enough by itself.
  setenv("XDG_STATE_HOME", (dir_ / "state").c_str(), 1);
  EXPECT_EQ(DriveCHostDir(CreateDefault::kNo), dir_ / "state/velmor");
  unsetenv("XDG_STATE_HOME");
  setenv("HOME", dir_.path().c_str(), 1);
  EXPECT_EQ(DriveCHostDir(CreateDefault::kNo), dir_ / ".local/state/velmor");
  EXPECT_FALSE(Exists(dir_ / ".local")) << "only made on demand";
  // A relative XDG_STATE_HOME is passed over and HOME decides, whereas a relative HOME left no
  // drive C: at all.
  setenv("XDG_STATE_HOME", "relative/state", 1);
  EXPECT_EQ(DriveCHostDir(CreateDefault::kNo), dir_ / ".local/state/velmor");
  setenv("XDG_STATE_HOME", (dir_ / "state").c_str(), 1);
  EXPECT_EQ(DriveCHostDir(CreateDefault::kNo), dir_ / "state/velmor");
  setenv("VELMOR_DRIVE_C", "", 1);
  EXPECT_EQ(DriveCHostDir(CreateDefault::kNo), dir_ / "state/velmor")
      << "empty counts as unset";
  setenv("VELMOR_DRIVE_C", (dir_ / "named").c_str(), 1);
  EXPECT_EQ(DriveCHostDir(CreateDefault::kYes), dir_ / "named");
  EXPECT_FALSE(Exists(dir_ / "named")) << "a named directory is never created";
}

TEST_F(DriveC, TheDefaultIsMadeWithMode0700) {
  setenv("HOME", dir_.path().c_str(), 1);
  // Made beforehand, so that one level exists and two are missing when the default is created.
  MakeDir(dir_ / ".local");
  EXPECT_EQ(DriveCHostDir(CreateDefault::kYes), dir_ / ".local/state/velmor");
  EXPECT_EQ(ModeOf(dir_ / ".local"), 0755u)
      << "an existing level keeps its mode";
  EXPECT_EQ(ModeOf(dir_ / ".local/state"), 0700u);
  EXPECT_EQ(ModeOf(dir_ / ".local/state/velmor"), 0700u);
}

TEST_F(DriveC, CurrentDirectoryOnEitherDrive) {
  MakeDir(dir_ / "c");
  MakeDir(dir_ / "c/sub");
  // Its path begins with all of dir_/c, so a match by plain prefix would put it on C: by mistake.
  MakeDir(dir_ / "cx");
  setenv("VELMOR_DRIVE_C", (dir_ / "c").c_str(), 1);
  EXPECT_EQ(NamedFrom(dir_ / "c/sub"), "C:\\sub");
  EXPECT_EQ(NamedFrom(dir_ / "c"), ZPath(dir_ / "c")) << "C: itself is refused";
  EXPECT_EQ(NamedFrom(dir_ / "cx"), ZPath(dir_ / "cx"));
  ASSERT_EQ(chdir("/"), 0);
}

// Once drive C: is held, the current directory is on C: where it lies in
// the directory held, whatever C:'s path names since: C:'s paths lead
// there.
TEST_F(DriveC, TheCurrentDirectoryIsOnCWhereItLiesInTheDirectoryHeld) {
  const int probe = open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(probe, 0);
  std::string told;
  const bool tells = RealPathOfHandle(probe, told);
  close(probe);
  if (!tells) GTEST_SKIP() << "the host does not tell a handle's path";
  HoldDriveCThenMoveIt();
  MakeDir(dir_ / "checked/sub");
  MakeDir(dir_ / "c/sub");
  EXPECT_EQ(NamedFrom(dir_ / "checked/sub"), "C:\\sub");
  // VELMOR_DRIVE_C still names dir_/c, yet only the directory held counts as C:, so this one gets
  // a Z: path.
  EXPECT_EQ(NamedFrom(dir_ / "c/sub"), ZPath(dir_ / "c/sub"));
  ASSERT_EQ(chdir("/"), 0);
}

TEST_F(DriveC, APathOnCReachesTheDirectoryCheckedAndNeverLeavesIt) {
  // Its path now names another directory: the entries are still the
  // checked one's.
  HoldDriveCThenMoveIt();
  HostPath host;
  ASSERT_EQ(TranslateHostPath("C:\\new", CreateDefault::kNo, host), NO_ERROR);
  // Text is looked up from the directory handle Dir, so the two belong together. O_EXCL makes the
  // open fail if the entry already exists.
  const int fd = openat(host.Dir, host.Text, O_WRONLY | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_TRUE(Exists(dir_ / "checked/new"));
  EXPECT_FALSE(Exists(dir_ / "c/new"));
  // Both "." and ".." are refused as components, with or without a backslash after the drive. So
  // is "/" within a name, which the host would take for a separator.
  for (const char* path :
       {"C:\\..\\x", "C:..", "C:\\journal\\..\\..\\x", "C:\\.\\x", "C:\\a/b"}) {
    EXPECT_EQ(TranslateHostPath(path, CreateDefault::kNo, host),
              ERROR_INVALID_NAME)
        << path;
  }
}
