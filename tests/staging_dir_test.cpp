// The staging directory held by handle, and the services that name an
// entry by anchored directory and bare name.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/file_identity.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/queries.h"
#include "tests/support/files.h"

namespace {

constexpr char kName[] = "$&$QX$&$";

// lstat describes the entry itself, so for a link this is the link's own identity and not that of
// its target.
FileId IdOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
  return FileId{static_cast<std::uint64_t>(info.st_dev),
                static_cast<std::uint64_t>(info.st_ino)};
}

// A directory to work in, anchored as the current one, with a staging
// directory and a file; the process goes back to "/" afterwards.
class StagingDir : public testing::Test {
 protected:
  // The order matters: cur_ is read from the process's current directory, so chdir must come
  // first, and staging_path_ is then built on cur_. A fatal failure here keeps the test body from
  // running.
  void SetUp() override {
    work_ = root_ / "work";
    MakeDir(work_);
    MakeDir(work_ + "/" + kName);
    MakeDir(root_ / "outside");
    WriteFile(work_ + "/f.txt", "content");
    ASSERT_EQ(chdir(work_.c_str()), 0);
    ASSERT_EQ(DosQueryCurrentDir(cur_), NO_ERROR);
    staging_path_ = cur_;
    Append(staging_path_, "\\");
    Append(staging_path_, kName);
  }
  // The fixture's members are destroyed after TearDown, so the process has left the tree before
  // root_ removes it.
  void TearDown() override { ASSERT_EQ(chdir("/"), 0); }

  // The name is appended unchecked and unchanged, which lets a test build paths with "..", slashes
  // or a whole absolute path in them. dir itself is not altered, as the text is built in a copy.
  ShortText Below(const ShortText& dir, const char* name) const {
    ShortText path = dir;
    Append(path, "\\");
    Append(path, name);
    return path;
  }

  // Renames the staging directory to "kept" and puts a link to the outside
  // under its name.
  void SwapForLink() {
    // The rename comes first because a link cannot be made under a name in use. It leaves the
    // directory's inode as it was, so a handle opened earlier still leads there.
    ASSERT_EQ(rename((work_ + "/" + kName).c_str(), (work_ + "/kept").c_str()),
              0);
    MakeSymlink(root_ / "outside", work_ + "/" + kName);
  }

  TempDir root_;
  std::string work_;
  ShortText cur_;
  ShortText staging_path_;
};

}  // namespace

TEST_F(StagingDir, OnlyTheDirectoryCheckedIsHeld) {
  const ShortText name = MakeText(kName);
  EXPECT_EQ(DosOpenStagingDir(name, IdOf(work_)), ERROR_ACCESS_DENIED)
      << "another directory's identity";
  // The identity passed is that of the real directory, so following the link would give a match.
  // The refusal shows that the link itself is judged.
  MakeSymlink(kName, work_ + "/link");
  EXPECT_EQ(DosOpenStagingDir(MakeText("link"), IdOf(work_ + "/" + kName)),
            ERROR_ACCESS_DENIED)
      << "a link to the very directory";
  EXPECT_EQ(DosOpenStagingDir(MakeText("missing"), IdOf(work_)),
            ERROR_FILE_NOT_FOUND);
  // After three refused opens, this shows that none of them left a directory held: the staging
  // anchor answers that its path is missing, not the file.
  FileIdentity identity;
  EXPECT_EQ(
      DosQueryIdentityAt(Anchor::kStagingDir, MakeText("f.txt"), identity),
      ERROR_PATH_NOT_FOUND)
      << "nothing held yet";
  const FileId id = IdOf(work_ + "/" + kName);
  EXPECT_EQ(DosOpenStagingDir(name, id), NO_ERROR);
  EXPECT_EQ(DosOpenStagingDir(name, id), NO_ERROR) << "the same one again";
  EXPECT_EQ(DosOpenStagingDir(name, IdOf(root_ / "outside")),
            ERROR_ACCESS_DENIED)
      << "another one while one is held";
}

TEST_F(StagingDir, ASwappedNameIsNeverFollowed) {
  const ShortText name = MakeText(kName);
  ASSERT_EQ(DosOpenStagingDir(name, IdOf(work_ + "/" + kName)), NO_ERROR);
  // The swap must follow the open, so that the handle and the name now lead to different
  // directories.
  SwapForLink();
  // By path and by handle alike, the moves reach the directory held.
  EXPECT_EQ(DosMove(Below(cur_, "f.txt"), Below(staging_path_, "g.txt")),
            NO_ERROR);
  // Had the name been followed, the file would be in outside/g.txt.
  EXPECT_EQ(ReadFile(work_ + "/kept/g.txt"), "content");
  FileIdentity identity;
  EXPECT_EQ(
      DosQueryIdentityAt(Anchor::kStagingDir, MakeText("g.txt"), identity),
      NO_ERROR);
  // This also empties the held directory, which the two listings below depend on.
  EXPECT_EQ(DosMoveAt(Anchor::kStagingDir, MakeText("g.txt"),
                      Anchor::kCurrentDir, MakeText("h.txt")),
            NO_ERROR);
  EXPECT_EQ(ReadFile(work_ + "/h.txt"), "content");
  FoundEntry entry;
  EXPECT_EQ(DosFindFirst(Below(staging_path_, "*.*"), 0, entry),
            ERROR_NO_MORE_FILES)
      << "the listing is the held directory's";
  // From here on, a listing or a delete that went through the link would find this file and return
  // NO_ERROR.
  WriteFile(root_ / "outside/planted", "x");
  EXPECT_EQ(DosFindFirstAt(Anchor::kStagingDir, 0, entry), ERROR_NO_MORE_FILES)
      << "what the name leads to now is not listed";
  EXPECT_EQ(DosDeleteAt(Anchor::kStagingDir, MakeText("planted")),
            ERROR_FILE_NOT_FOUND);
  // What was put under the name stays; the held directory is not removed
  // by a name that no longer names it.
  EXPECT_EQ(DosDeleteDir(name), ERROR_ACCESS_DENIED);
  EXPECT_EQ(ReadFile(root_ / "outside/planted"), "x");
  struct stat info {};
  // lstat is needed to see the link; stat would report the directory it points to.
  EXPECT_EQ(lstat((work_ + "/" + kName).c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
}

TEST_F(StagingDir, TheHeldDirectoryIsRemovedAndLetGo) {
  const ShortText name = MakeText(kName);
  ASSERT_EQ(DosOpenStagingDir(name, IdOf(work_ + "/" + kName)), NO_ERROR);
  WriteFile(work_ + "/" + kName + "/left", "x");
  // A refused removal must leave both the directory and the hold usable, since the same call
  // succeeds once the file is gone.
  EXPECT_EQ(DosDeleteDir(name), ERROR_DIR_NOT_EMPTY);
  ASSERT_EQ(unlink((work_ + "/" + kName + "/left").c_str()), 0);
  EXPECT_EQ(DosDeleteDir(name), NO_ERROR);
  // With the hold released, the answer is that the path is missing. ERROR_FILE_NOT_FOUND would
  // mean that a directory is still held and was searched.
  FileIdentity identity;
  EXPECT_EQ(DosQueryIdentityAt(Anchor::kStagingDir, MakeText("left"), identity),
            ERROR_PATH_NOT_FOUND);
  FoundEntry entry;
  EXPECT_EQ(DosFindFirstAt(Anchor::kStagingDir, 0, entry),
            ERROR_PATH_NOT_FOUND);
}

TEST_F(StagingDir, BareNamesOfAnyLengthAndNothingBeyond) {
  ASSERT_EQ(DosOpenStagingDir(MakeText(kName), IdOf(work_ + "/" + kName)),
            NO_ERROR);
  const std::string long_name(250, 'n');
  // This text is longer than a ShortText keeps, so it arrives marked as cut. It must be refused
  // with an error of its own, as the shortened text would name some other entry.
  ShortText cut = MakeText(std::string(300, 'x'));
  for (const Anchor anchor : {Anchor::kCurrentDir, Anchor::kStagingDir}) {
    FileIdentity identity;
    // Empty, dot and dot-dot names and both kinds of separator are refused by all three services,
    // under either anchor. The last one would lead back to an existing file if it were resolved.
    for (const char* bad : {"", ".", "..", "a/b", "a\\b", "../work/f.txt"}) {
      EXPECT_EQ(DosQueryIdentityAt(anchor, MakeText(bad), identity),
                ERROR_INVALID_NAME)
          << bad;
      EXPECT_EQ(DosDeleteAt(anchor, MakeText(bad)), ERROR_INVALID_NAME) << bad;
      EXPECT_EQ(DosSetPathInfoAt(anchor, MakeText(bad), 0), ERROR_INVALID_NAME)
          << bad;
    }
    EXPECT_EQ(DosQueryIdentityAt(anchor, cut, identity),
              ERROR_FILENAME_EXCED_RANGE);
  }
  // The staging path of a 250-byte name exceeds 255 characters; by handle
  // it is still reached.
  const ShortText name = MakeText(long_name);
  // A cut name would be refused, as above, and the moves below would prove nothing about length.
  ASSERT_FALSE(name.Cut);
  EXPECT_EQ(DosMoveAt(Anchor::kCurrentDir, MakeText("f.txt"),
                      Anchor::kStagingDir, name),
            NO_ERROR);
  FileIdentity identity;
  ASSERT_EQ(DosQueryIdentityAt(Anchor::kStagingDir, name, identity), NO_ERROR);
  // The key comes from the query just before. The identity is a snapshot, so it is queried again
  // after each change to read the new mode.
  EXPECT_EQ(
      DosSetCheckedHostModeAt(Anchor::kStagingDir, name, identity.Key, 0400),
      NO_ERROR);
  ASSERT_EQ(DosQueryIdentityAt(Anchor::kStagingDir, name, identity), NO_ERROR);
  EXPECT_EQ(identity.HostMode, 0400u);
  // Attributes of 0 give the owner write permission back: 0400 becomes 0600.
  EXPECT_EQ(DosSetPathInfoAt(Anchor::kStagingDir, name, 0), NO_ERROR);
  ASSERT_EQ(DosQueryIdentityAt(Anchor::kStagingDir, name, identity), NO_ERROR);
  EXPECT_EQ(identity.HostMode, 0600u) << "released: the owner may write";
  FoundEntry entry;
  ASSERT_EQ(DosFindFirstAt(Anchor::kStagingDir, 0, entry), NO_ERROR);
  EXPECT_EQ(View(entry.Name), long_name);
  EXPECT_EQ(DosFindNext(entry), ERROR_NO_MORE_FILES);
  EXPECT_EQ(DosMoveAt(Anchor::kStagingDir, name, Anchor::kCurrentDir, name),
            NO_ERROR);
  EXPECT_EQ(ReadFile(work_ + "/" + long_name), "content");
}

TEST_F(StagingDir, APathBelowTheDirectoryNeverLeadsOutOfIt) {
  WriteFile(root_ / "outside/private.txt", "private");
  ASSERT_EQ(DosOpenStagingDir(MakeText(kName), IdOf(work_ + "/" + kName)),
            NO_ERROR);
  const std::string outside = root_ / "outside/private.txt";
  // From the current directory, "sub/../../outside/private.txt" comes out at the existing private
  // file when resolved as text. The expected code is ERROR_INVALID_NAME and not a missing file, so
  // the form of the name alone must decide, whatever the path would reach.
  for (const ShortText& dir : {cur_, staging_path_}) {
    for (const std::string& bad :
         {outside, std::string("../outside/private.txt"),
          std::string("..\\outside\\private.txt"), std::string(".."),
          std::string("sub/../../outside/private.txt")}) {
      SCOPED_TRACE(std::string(View(dir)) + " + " + bad);
      const ShortText path = Below(dir, bad.c_str());
      EXPECT_EQ(DosMove(path, Below(cur_, "moved.txt")), ERROR_INVALID_NAME);
      EXPECT_EQ(DosSetPathInfo(path, 0), ERROR_INVALID_NAME);
      EXPECT_EQ(DosDelete(path), ERROR_INVALID_NAME);
    }
  }
  EXPECT_EQ(ReadFile(outside), "private");
  EXPECT_FALSE(Exists(work_ + "/moved.txt"));
  // The counterpart to the refusals: the same kind of path with a bare name after the directory
  // goes through.
  EXPECT_EQ(DosMove(Below(cur_, "f.txt"), Below(staging_path_, "f.txt")),
            NO_ERROR)
      << "bare names are reached";
}
