/*
 * Checks the DOS-style file calls against real entries in a temporary directory: moving, reading
 * and setting attributes, making and removing directories, and resolving the current directory.
 * Each case looks at the returned code and then at the disk itself, through modes, contents or
 * lstat, so a call that reports one thing and does another is caught. Steps within a case build on
 * each other, since later calls start from the modes and entries that earlier ones left.
 */
#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "platform/paths.h"
#include "tests/support/files.h"

TEST(Move, NeverReplacesATargetOfAnyKind) {
  // A dangling link is the subtle target: a check that follows links finds nothing there, although
  // the name is taken.
  const std::function<void(const std::string&)> targets[] = {
      [](const std::string& p) { WriteFile(p, "target content"); },
      [](const std::string& p) { WriteFile(p, ""); },
      [](const std::string& p) { MakeDir(p); },
      [](const std::string& p) { MakeSymlink("elsewhere", p); },  // dangling
      [](const std::string& p) { MakeSymlink("/", p); },
      [](const std::string& p) { MakeFifo(p); },
  };
  for (const auto& make_target : targets) {
    TempDir dir;
    WriteFile(dir / "source", "source content");
    make_target(dir / "target");
    const mode_t target_mode = ModeOf(dir / "target");
    EXPECT_EQ(DosMove(Z(dir / "source"), Z(dir / "target")), ERROR_FILE_EXISTS);
    EXPECT_EQ(ReadFile(dir / "source"), "source content");
    EXPECT_EQ(ModeOf(dir / "target"), target_mode);
  }
}

TEST(Move, MovesTheEntryItselfAndFailsForAMissingSource) {
  TempDir dir;
  WriteFile(dir / "file", "content");
  MakeSymlink("file", dir / "link");
  MakeDir(dir / "stage");
  ASSERT_EQ(DosMove(Z(dir / "link"), Z(dir / "stage/link")), NO_ERROR);
  // The link's text is relative, so from inside stage it points at stage/file, which does not
  // exist. Only lstat, which does not follow it, can show that the link arrived.
  struct stat info;
  ASSERT_EQ(lstat((dir / "stage/link").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(ReadFile(dir / "file"), "content");
  EXPECT_EQ(DosMove(Z(dir / "gone"), Z(dir / "stage/gone")),
            ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(DosMove(Z(dir / "file"), Z(dir / "stage/new")), NO_ERROR);
  EXPECT_EQ(ReadFile(dir / "stage/new"), "content");
  EXPECT_FALSE(Exists(dir / "file"));
}

TEST(Attributes, ReadOnlyFollowsTheOwnerWriteBit) {
  TempDir dir;
  WriteFile(dir / "file", "x");
  MakeSymlink("file", dir / "link");
  std::uint32_t attributes = 0;
  chmod((dir / "file").c_str(), 0444);
  ASSERT_EQ(DosQueryPathInfo(Z(dir / "file"), attributes), NO_ERROR);
  EXPECT_EQ(attributes, FILE_READONLY | FILE_ARCHIVED);

  // Clearing read-only gives write permission back to the owner alone: 0444 becomes 0644, not
  // 0666.
  ASSERT_EQ(DosSetPathInfo(Z(dir / "file"), 0), NO_ERROR);
  EXPECT_EQ(ModeOf(dir / "file"), 0644u);
  ASSERT_EQ(DosSetPathInfo(Z(dir / "file"), FILE_ARCHIVED), NO_ERROR);
  EXPECT_EQ(ModeOf(dir / "file"), 0644u);
  // Starting from 0666 puts a write bit in all three classes, so 0444 shows that each was cleared.
  chmod((dir / "file").c_str(), 0666);
  ASSERT_EQ(DosSetPathInfo(Z(dir / "file"), FILE_READONLY), NO_ERROR);
  EXPECT_EQ(ModeOf(dir / "file"), 0444u)
      << "set removes every write permission";

  ASSERT_EQ(DosQueryPathInfo(Z(dir / "link"), attributes), NO_ERROR);
  EXPECT_EQ(attributes & FILE_SYSTEM, FILE_SYSTEM)
      << "a link is judged as itself";
  // Had the call followed the link, the file's 0444 would have become 0644, as above.
  EXPECT_NE(DosSetPathInfo(Z(dir / "link"), 0), NO_ERROR);
  EXPECT_EQ(ModeOf(dir / "file"), 0444u)
      << "the link's target is never changed";

  // An arbitrary starting value, so that a write by the failing query would show.
  attributes = 0x77;
  EXPECT_NE(DosQueryPathInfo(Z(dir / "missing"), attributes), NO_ERROR);
  EXPECT_EQ(attributes, 0x77u) << "a failed query keeps the caller's value";
}

TEST(Directories, CreateWithMode0700AndRemoveOnlyWhenEmpty) {
  TempDir dir;
  ASSERT_EQ(DosCreateDir(Z(dir / "stage")), NO_ERROR);
  EXPECT_EQ(ModeOf(dir / "stage"), 0700u);
  EXPECT_EQ(DosCreateDir(Z(dir / "stage")), ERROR_FILE_EXISTS);
  WriteFile(dir / "stage/f", "x");
  EXPECT_EQ(DosDeleteDir(Z(dir / "stage")), ERROR_DIR_NOT_EMPTY);
  EXPECT_EQ(DosDelete(Z(dir / "stage")), ERROR_ACCESS_DENIED)
      << "never a directory";
  ASSERT_EQ(DosDelete(Z(dir / "stage/f")), NO_ERROR);
  EXPECT_EQ(DosDeleteDir(Z(dir / "stage")), NO_ERROR);
  EXPECT_FALSE(Exists(dir / "stage"));
}

TEST(CurrentDirectory, PathsBelowItStayInItWhenAParentIsRenamed) {
  TempDir root;
  MakeDir(root / "before");
  MakeDir(root / "before/work");
  WriteFile(root / "before/work/f", "content");
  ASSERT_EQ(chdir((root / "before/work").c_str()), 0);
  ShortText cur;
  ASSERT_EQ(DosQueryCurrentDir(cur), NO_ERROR);
  // cur still spells the path through "before", which no longer exists. The move can succeed only
  // if paths below the current directory are resolved from the directory itself, not from the root
  // by name.
  ASSERT_EQ(rename((root / "before").c_str(), (root / "after").c_str()), 0);
  ShortText from = cur, to = cur;
  Append(from, "\\f");
  Append(to, "\\g");
  EXPECT_EQ(DosMove(from, to), NO_ERROR);
  EXPECT_EQ(ReadFile(root / "after/work/g"), "content");
  // The working directory is shared by the whole process, so it is moved out of this tree.
  ASSERT_EQ(chdir("/"), 0);
}
