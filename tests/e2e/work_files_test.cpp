// The work files on drive C: are always made anew. Whatever stands under
// their names, the file it leads to keeps its content and its inode: a
// regular file (a second hard link of a user's file, a list left by an
// earlier run) loses only that name and the run goes on; anything else
// stays as it is and the run stops before it moves anything.
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "tests/e2e/e2e.h"

namespace {

// One kind of entry to put under a work file's name, at the full path given. A kind that cannot be
// planted is skipped and does not fail the test, since some need rights or a short path that the
// host may not give.
struct Planted {
  const char* What;
  std::function<bool(const std::string& at)> Plant;  // false: cannot here
  // True where the run must leave both pictures under their old names and the entry untouched;
  // false where it must clear the name and rename them to PHOTOS_1.jpg and PHOTOS_2.jpg.
  bool Stops;
};

// Uses lstat, so a planted link gives its own inode and mode, not those of its target. The result
// of lstat is ignored: an entry that is gone gives all zeros, which then differ from the inode
// noted before.
struct stat LinkInfo(const std::string& path) {
  struct stat info {};
  lstat(path.c_str(), &info);
  return info;
}

}  // namespace

class WorkFiles : public EndToEnd {};

TEST_F(WorkFiles, NothingUnderTheirNamesIsWrittenThrough) {
  const std::string victim = root_ / "victim.jpg";
  const std::string elsewhere = root_ / "elsewhere";
  MakeDir(elsewhere);
  const Planted kinds[] = {
      {"a second hard link of a user's file",
       [&](const std::string& at) {
         return link(victim.c_str(), at.c_str()) == 0;
       },
       false},
      {"a list left by an earlier run",
       [](const std::string& at) {
         WriteFile(at, "old.jpg\r\n");
         return true;
       },
       false},
      {"a link to a user's file",
       [&](const std::string& at) {
         MakeSymlink(victim, at);
         return true;
       },
       true},
      {"a dangling link",
       [&](const std::string& at) {
         // The target does not exist, so a plain creating open of the work file would make it
         // through the link; the check after the run looks for that.
         MakeSymlink(root_ / "made-through-the-link", at);
         return true;
       },
       true},
      {"a link to a directory",
       [&](const std::string& at) {
         MakeSymlink(elsewhere, at);
         return true;
       },
       true},
      {"a fifo",
       [](const std::string& at) {
         MakeFifo(at);
         return true;
       },
       true},
      {"a socket",
       [](const std::string& at) {
         if (!SocketPathFits(at)) return false;
         MakeSocket(at);
         return true;
       },
       true},
      {"a device",
       [](const std::string& at) {
         return mknod(at.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
       },
       true},
      {"a directory holding a file",
       [](const std::string& at) {
         MakeDir(at);
         WriteFile(at + "/inside", "inside");
         return true;
       },
       true},
  };
  for (const char* name : {kListName, kReadOnlyListName}) {
    for (const Planted& kind : kinds) {
      SCOPED_TRACE(std::string(kind.What) + " as " + name);
      // The round before may have left renamed pictures or an entry that blocks the run.
      // remove_all takes a link away without following it, so victim and elsewhere survive.
      std::filesystem::remove_all(DriveC());
      std::filesystem::remove_all(root_ / "PHOTOS");
      MakeDir(DriveC());
      WriteFile(victim, "precious");
      const std::string dir = WorkDir("PHOTOS");
      WriteFile(dir + "/a.jpg", "a");
      WriteFile(dir + "/b.jpg", "b");
      const std::string at = DriveC() + "/" + name;
      if (!kind.Plant(at)) {
        std::cout << "[ SKIPPED  ] " << kind.What << ": not possible here\n";
        continue;
      }
      const struct stat victim_before = LinkInfo(victim);
      const struct stat planted_before = LinkInfo(at);

      const RunResult result = Quiet(dir);

      EXPECT_EQ(ReadFile(victim), "precious");
      EXPECT_EQ(LinkInfo(victim).st_ino, victim_before.st_ino);
      EXPECT_FALSE(Exists(root_ / "made-through-the-link"));
      EXPECT_TRUE(ListNames(elsewhere).empty());
      if (kind.Stops) {
        ExpectStopped(result, kNotCreatedLine);
        EXPECT_EQ(ListNames(dir), (std::vector<std::string>{"a.jpg", "b.jpg"}));
        const struct stat planted_after = LinkInfo(at);
        EXPECT_EQ(planted_after.st_ino, planted_before.st_ino)
            << "the planted entry stays as it was";
        // A new entry could be given the freed inode number, so the mode, which holds the file
        // type, is compared too.
        EXPECT_EQ(planted_after.st_mode, planted_before.st_mode);
      } else {
        ExpectQuietRun(result, false);
        EXPECT_EQ(RegularFiles(dir),
                  (std::map<std::string, std::string>{{"PHOTOS_1.jpg", "a"},
                                                      {"PHOTOS_2.jpg", "b"}}));
        // The hard link had raised the count to 2, so 1 shows that the run let go of the shared
        // inode; with the old list it was 1 throughout.
        EXPECT_EQ(LinkInfo(victim).st_nlink, 1u)
            << "the work file's name was taken off the user's file";
      }
    }
  }
  std::filesystem::remove_all(root_ / "PHOTOS");
}
