// Hostile and odd names and entries, as a table: each case plants entries
// in a directory of its own, runs velmor and checks the promise and the
// exact names the model gives. Then the entries that stop a run: links and
// fifos planted as work files, links and files planted as the staging
// directory.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/faults/faults.h"

namespace {

// Throws like the other planting helpers, so a fixture that could not be built ends the test
// instead of letting it run on the wrong entries. Both paths must lie on one filesystem.
void MakeHardLink(const std::string& from, const std::string& to) {
  if (link(from.c_str(), to.c_str()) != 0)
    throw std::runtime_error("link " + to);
}

// Sets the length first, then writes four bytes at the start and four at the end; what lies
// between is a hole that reads as zeros. With size below 4 the offset of the tail would be
// negative and pwrite would fail.
void MakeSparse(const std::string& path, off_t size) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || ftruncate(fd, size) != 0 || pwrite(fd, "head", 4, 0) != 4 ||
      pwrite(fd, "tail", 4, size - 4) != 4) {
    throw std::runtime_error("sparse " + path);
  }
  close(fd);
}

// Unlike the mode given to open, the mode set here is not narrowed by the umask, so tests can
// compare it exactly. It follows a symbolic link to its target.
void Chmod(const std::string& path, mode_t mode) {
  if (chmod(path.c_str(), mode) != 0) throw std::runtime_error("chmod " + path);
}

// Writes each name with content of its own.
void Files(const std::string& dir, const std::vector<std::string>& names) {
  for (const std::string& name : names)
    WriteFile(dir + "/" + name, "content of " + name);
}

// The current name in dir (or its staging directory) of the file that had
// inode before.
std::string NameOfInode(const std::string& dir, std::uint64_t inode) {
  // A rename keeps the inode, so the number taken before the run finds the file under whatever
  // name it has now. The directory is searched before the staging directory. Where hard links
  // share a number the first match wins, and a file found in neither place gives an empty string.
  const ModelOutcome now = Observe(dir);
  for (const auto& [name, number] : now.Dir) {
    if (number == inode) return dir + "/" + name;
  }
  for (const auto& [name, number] : now.Staging) {
    if (number == inode) return dir + "/" + kStaging + "/" + name;
  }
  return "";
}

// Uses lstat, so a symbolic link gives its own inode and not that of its target. A path that
// cannot be read gives 0.
std::uint64_t InodeOf(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0
             ? static_cast<std::uint64_t>(info.st_ino)
             : 0;
}

// One row of the table. DirName matters as much as the planted entries, since the new names are
// built from it: DOCS gives DOCS_1.txt. Plant gets the directory and its parent, the place for
// entries that must lie outside the directory. A row without After has no checks beyond
// RunAndCheck.
struct NameCase {
  const char* What;
  std::string DirName;
  std::function<void(const std::string& dir, const std::string& root)> Plant;
  // Further checks after the run, given the inodes of the planted files.
  std::function<void(const std::string& dir)> After = nullptr;
};

}  // namespace

class Names : public Faults {
 protected:
  // Removes the parent of dir and not just dir, so files planted beside it, such as outside.txt,
  // go too. Checks that read the directory must come before this call.
  void Done(const std::string& dir) {
    std::filesystem::remove_all(dir.substr(0, dir.rfind('/')));
  }
};

TEST_F(Names, HostileAndOddEntries) {
  // Declared before the table because the lambdas of the read-only case hold references to it.
  std::map<std::string, std::uint64_t>
      inodes;  // planted path -> inode, for the checks after
  auto remember = [&inodes](const std::string& path) {
    inodes[path] = InodeOf(path);
  };
  // 255 bytes is the longest a single name may be on the usual Linux filesystems.
  const std::string long_name(255, 'n');
  const NameCase cases[] = {
      {"spaces", "DOCS",
       [](const std::string& d, const std::string&) {
         Files(d, {"a file.txt", " leading.txt", "trailing .txt",
                   "many   spaces", "     "});
       }},
      {"leading dashes", "DOCS",
       [](const std::string& d, const std::string&) {
         Files(d, {"-rf", "--help.txt", "-", "-n.-e"});
       }},
      {"UTF-8 names", "DOCS",
       [](const std::string& d, const std::string&) {
         // The literal is split because a hex escape takes in every hex digit that follows: joined
         // up, the e of "e.txt" would become part of \x9f.
         Files(d, {"F\xc3\xbc\xc3\x9f"
                   "e.txt",
                   "\xe6\x97\xa5\xe6\x9c\xac.\xe3\x83\x86",
                   "emoji \xf0\x9f\x98\x80.png", "ext.\xc3\xa9t\xc3\xa9"});
       }},
      {"bytes that are not UTF-8", "DOCS",
       [](const std::string& d, const std::string&) {
         // None of the first three names is valid UTF-8: \xff and \xfe occur nowhere in it, and
         // \xe9 and \xc3 start longer sequences that the next character does not continue. The
         // other two hold control characters.
         Files(d, {"\xff\xfe.bin", "caf\xe9.txt", "\xc3(.dat", "tab\there",
                   "bell\a.\x7f"});
       }},
      {"255-byte names and names at the path limit", "DOCS",
       [&long_name](const std::string& d, const std::string&) {
         // The 1 is for the backslash between directory and name. With a Z: path of 45 characters
         // room is 209: the name of f's makes a path of exactly 255, the one of g's is one too
         // long, and 205 h's with ".ext" fit exactly again. The subtraction is unsigned, so the
         // directory's Z: path must stay well below 255.
         const std::size_t room =
             255 - ZPath(d).size() - 1;  // the longest name a path can carry
         Files(d, {long_name, std::string(251, 'm') + ".txt",
                   "x." + std::string(253, 'e'), std::string(room, 'f'),
                   std::string(room + 1, 'g'),
                   std::string(room - 4, 'h') + ".ext", "short.txt"});
       }},
      {"names the program cannot carry", "DOCS",
       [](const std::string& d, const std::string&) {
         // In DOS text CR and LF end a line and \x1a ends the file, while a backslash separates
         // directories in a path. ok.txt is the ordinary name among them, so the run still has a
         // file to rename.
         Files(d, {"cr\rname", "lf\nname.txt", "ctrlz\x1aname", "back\\slash",
                   "ok.txt", "trailing\r", "\n"});
       }},
      {"names that differ only in case", "DOCS",
       [](const std::string& d, const std::string&) {
         // The last two names differ from the new name DOCS_1.txt only in case, so on a
         // case-sensitive host they are files of their own beside it.
         Files(d, {"a.txt", "A.txt", "A.TXT", "a.TXT", "docs_1.txt",
                   "DOCS_1.TXT"});
       }},
      {"fifo and socket", "DOCS",
       [](const std::string& d, const std::string&) {
         Files(d, {"a.txt", "b.txt"});
         MakeFifo(d + "/pipe");
         MakeSocket(d + "/sock");
         MakeFifo(d +
                  "/DOCS_3.txt");  // would be a new name if fifos were listed
       }},
      {"symbolic links", "DOCS",
       [](const std::string& d, const std::string& root) {
         Files(d, {"target.txt", "z.txt"});
         MakeDir(d + "/subdir");
         WriteFile(root + "/outside.txt", "outside");
         // A relative target is resolved from the link's own directory, so this link points at a
         // file that is itself up for renaming.
         MakeSymlink("target.txt", d + "/to-file.txt");
         MakeSymlink("subdir", d + "/to-dir");
         MakeSymlink("nowhere", d + "/dangling.txt");
         MakeSymlink(root + "/outside.txt", d + "/to-outside");
         // The link names itself, so following it fails with ELOOP while lstat still works.
         MakeSymlink("loop", d + "/loop");
       }},
      {"dots", "DOCS",
       [](const std::string& d, const std::string&) {
         Files(d, {".hidden", "..double", "trailing.", "a.b.c", "noext", "...",
                   ". x", "x..y"});
       }},
      {"hard links", "DOCS",
       [](const std::string& d, const std::string&) {
         Files(d, {"one.txt", "solo.txt"});
         // Two names of one inode in the same directory, while the second name of solo.txt lies in
         // a subdirectory.
         MakeHardLink(d + "/one.txt", d + "/two.txt");
         MakeDir(d + "/sub");
         MakeHardLink(d + "/solo.txt", d + "/sub/solo-too.txt");
       }},
      {"read-only files", "DOCS",
       [&remember](const std::string& d, const std::string&) {
         Files(d, {"ro.txt", "owner-ro.txt", "ro-exec", "rw.txt"});
         // The modes are set after the contents are written, since an ordinary user could not open
         // these files for writing afterwards.
         Chmod(d + "/ro.txt", 0444);
         Chmod(d + "/owner-ro.txt", 0400);
         Chmod(d + "/ro-exec", 0555);
         Chmod(d + "/rw.txt", 0640);
         for (const char* name :
              {"/ro.txt", "/owner-ro.txt", "/ro-exec", "/rw.txt"}) {
           remember(d + name);
         }
       },
       [&inodes](const std::string& d) {
         // Only the owner's write permission is given back.
         const std::pair<const char*, mode_t> modes[] = {
             {"/ro.txt", 0644},
             {"/owner-ro.txt", 0600},
             {"/ro-exec", 0755},
             {"/rw.txt", 0640}};
         for (const auto& [name, mode] : modes) {
           // The expected mode is the planted one with 0200 added: 0444 becomes 0644, 0400 becomes
           // 0600, 0555 becomes 0755, and 0640 has the bit already. The lookup goes by inode
           // because the old names may be gone; at() throws for a path that was not remembered.
           EXPECT_EQ(ModeOf(NameOfInode(d, inodes.at(d + name))), mode) << name;
         }
       }},
      {"the program's name, the work files' and the staging directory's names",
       "DOCS",
       [](const std::string& d, const std::string&) {
         // Besides the work files' own names this plants near misses: the program's name in lower
         // case and with a further extension, and the staging directory's name in lower case and
         // with .txt added.
         Files(d, {"VELMOR.EXE", "velmor.exe", "VELMOR.EXE.bak", kListName,
                   kReadOnlyListName, "a.txt", "$&$qx$&$", "$&$QX$&$.txt"});
       }},
      {"a 4 GiB sparse file", "DOCS",
       [](const std::string& d, const std::string&) {
         Files(d, {"small.txt"});
         // 4 << 30 is 4294967296, whose low 32 bits are all zero, so a size cut to 32 bits would
         // look like an empty file. The next file, at 2147487744 bytes, would be negative as a
         // signed 32-bit number. The shifts are done in off_t because int would overflow.
         MakeSparse(d + "/huge.img", off_t{4} << 30);
         MakeSparse(d + "/just-over-2g.img", (off_t{1} << 31) + 4096);
       }},
      {"a subdirectory carrying a new name", "DOCS",
       [](const std::string& d, const std::string&) {
         Files(d, {"a.txt", "b.txt", "c.txt"});
         // Three .txt files call for DOCS_1.txt to DOCS_3.txt, and a directory already holds the
         // middle name. The file inside it shows whether its contents were left alone.
         MakeDir(d + "/DOCS_2.txt");
         WriteFile(d + "/DOCS_2.txt/inside", "inside");
       }},
      {"an empty file carrying a new name", "DOCS",
       [](const std::string& d, const std::string&) {
         Files(d, {"a.txt", "b.txt", "c.txt"});
         WriteFile(d + "/DOCS_1.txt", "");
       }},
      {"a dangling link carrying a new name", "DOCS",
       [](const std::string& d, const std::string&) {
         Files(d, {"a.txt", "b.txt", "c.txt"});
         // A test for existence that follows links would report this name as free, although an
         // entry holds it.
         MakeSymlink("nowhere", d + "/DOCS_3.txt");
       }},
      {"a link to a file carrying a new name", "DOCS",
       [](const std::string& d, const std::string&) {
         Files(d, {"a.txt", "b.txt", "c.txt"});
         MakeSymlink("a.txt", d + "/DOCS_2.txt");
       }},
      {"a dot directory's new name and its hidden form", ".photos",
       [](const std::string& d, const std::string&) {
         Files(d, {"a.jpg", "b.jpg", "photo_2.jpg", ".photo_2.jpg"});
       }},
      {"listed files carrying each other's new names", "DOCS",
       [](const std::string& d, const std::string&) {
         // A.txt becomes DOCS_1.txt, DOCS_1.txt becomes DOCS_2.txt, and so on.
         Files(d, {"DOCS_2.txt", "DOCS_1.txt", "A.txt", "DOCS_3"});
       }},
      {"a staging directory left empty", "DOCS",
       [](const std::string& d, const std::string&) {
         Files(d, {"a.txt", "b.txt"});
         MakeDir(d + "/" + kStaging);
         Chmod(d + "/" + kStaging, 0755);
       }},
      {"a staging directory holding a directory and an empty file", "DOCS",
       [](const std::string& d, const std::string&) {
         Files(d, {"a.txt", "b.txt"});
         MakeDir(d + "/" + kStaging);
         // The two files outside call for DOCS_1.txt and DOCS_2.txt, and both names are already
         // taken in the staging directory, by a directory and by an empty file. The link dangles,
         // as no DOCS_3.txt is planted there.
         MakeDir(d + "/" + kStaging + "/DOCS_1.txt");
         WriteFile(d + "/" + kStaging + "/DOCS_2.txt", "");
         MakeSymlink("DOCS_3.txt", d + "/" + kStaging + "/link");
       }},
      {"a UTF-8 directory name cut between characters",
       "\xc3\x84\xc3\x96\xc3\x9c\xc3\x84\xc3\x96",
       [](const std::string& d, const std::string&) {
         // The directory name is five characters of two bytes each, so a cut after an even number
         // of bytes falls between characters and one after an odd number falls inside one. Twelve
         // files need numbers of two digits, the three of the next case just one.
         FillFiles(d, 12, "f", ".txt");
       }},
      {"a UTF-8 directory name cut at a character",
       "\xc3\x84\xc3\x96\xc3\x9c\xc3\x84\xc3\x96",
       [](const std::string& d, const std::string&) {
         FillFiles(d, 3, "f", ".txt");
       }},
      {"a CJK directory name", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e",
       [](const std::string& d, const std::string&) {
         FillFiles(d, 3, "f", ".txt");
       }},
      {"a directory name that is not UTF-8", "\xe6\x97\xa5\xff\xfe\xfd\xfc\xfb",
       [](const std::string& d, const std::string&) {
         FillFiles(d, 12, "f", ".txt");
       }},
      {"a directory name with a dash and a blank", "-my docs",
       [](const std::string& d, const std::string&) {
         FillFiles(d, 3, "f", ".txt");
       }},
      {"a one-letter directory name and a hundred files", "A",
       [](const std::string& d, const std::string&) {
         // A hundred files take the number from one digit through two to three, so the length of
         // the new names changes within one run.
         FillFiles(d, 100, "f", ".txt");
       }},
      {"a long directory name and a hundred files", "PHOTOGRAPHS",
       [](const std::string& d, const std::string&) {
         FillFiles(d, 100, "f", ".jpeg");
       }},
      {"nothing to rename", "EMPTY",
       [](const std::string& d, const std::string&) {
         WriteFile(d + "/empty.txt", "");
         MakeDir(d + "/sub");
       }},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.What);
    CountCase();
    const std::string dir = CaseDir(c.DirName);
    c.Plant(dir, dir.substr(0, dir.rfind('/')));
    // The checks in After look at what this run left, so they come after it and before Done
    // deletes the directory.
    RunAndCheck(dir);
    if (c.After) c.After(dir);
    Done(dir);
  }
}

TEST_F(Names, RunsInsideTheStagingDirectoryAndInsideDriveC) {
  {
    SCOPED_TRACE("in the staging directory left by another run");
    CountCase();
    const std::string dir = CaseDir("DOCS");
    Files(dir, {"a.txt", "b.txt"});
    MakeDir(Staging(dir));
    Files(Staging(dir), {"DOCS_1.txt", "DOCS_2.txt", "left.txt"});
    // Renamed there, the staged files would get names no run knows: the
    // run stops.
    const std::string inner = Staging(dir);
    // Taken before the run and used as the expected outcome: a run that stops must leave every
    // name on its old inode.
    const ModelOutcome untouched = Observe(inner);
    const Snapshot before = Snap();
    const RunResult result = Quiet(inner);
    CheckPromise(before, Snap(), PromiseFor({inner}));
    ExpectOutcome(inner, untouched);
    ExpectStopped(result, kInsideStagingLine);
    EXPECT_TRUE(Exists(inner + "/DOCS_1.txt"));
    Done(dir);
  }
  {
    // Its work files and journal would be among the files it renames.
    SCOPED_TRACE("in the directory of the work files");
    CountCase();
    const std::string dir = CaseDir("WORK");
    Files(dir, {"a.txt", "b.txt", "c.txt"});
    Chmod(dir + "/c.txt", 0444);  // so both work files would be written
    const Snapshot before = TreeBelow(dir);
    // The same directory is passed as the second argument, which puts the work files where the
    // files to rename are. The whole tree is then compared for equality, as a stopped run may
    // leave nothing behind.
    const RunResult result = Quiet(dir, dir);
    ExpectStopped(result, kNotCreatedLine, kDriveCInsideDirLine);
    EXPECT_EQ(TreeBelow(dir), before);
    Done(dir);
  }
}

TEST_F(Names, NewNamesAtThePathLimit) {
  // Directories deep enough that the staging path and DOCS_1.txt take 255
  // characters exactly, one fewer, one more: the model tells which moves fit.
  for (const std::size_t target : {254u, 255u, 256u}) {
    SCOPED_TRACE("staging path and DOCS_1.txt of " + std::to_string(target) +
                 " characters");
    CountCase();
    std::string parent = CaseDir("deep");
    // The staging part is 20 characters and "\DOCS" is 5, so a target of 255 leaves 230 for the
    // parent.
    const std::size_t wanted =
        target - std::strlen("\\$&$QX$&$\\DOCS_1.txt") -
        std::strlen("\\DOCS");  // the Z: path of the parent
    // Adds levels of 41 characters, slash included, while the result stays below wanted; the q's
    // then fill the rest. From a Z: path of 60 it goes 101, 142, 183, 224, and five q's with their
    // slash make 230. The path from CaseDir must be shorter than wanted, or the unsigned
    // subtraction below wraps.
    while (ZPath(parent).size() + 41 < wanted) {
      parent += "/" + std::string(40, 'p');
      MakeDir(parent);
    }
    parent += "/" + std::string(wanted - ZPath(parent).size() - 1, 'q');
    MakeDir(parent);
    const std::string dir = parent + "/DOCS";
    MakeDir(dir);
    // Checks the arithmetic above before the run, since with a wrong length the case would pass or
    // fail without touching the limit.
    ASSERT_EQ(ZPath(dir).size() + std::strlen("\\$&$QX$&$\\DOCS_1.txt"),
              target);
    // The extensions spread the lengths around the target. At 255 the .txt name fits exactly,
    // .jpeg and .text come to 256, .tx to 254 and the name without an extension to 251.
    Files(dir, {"a.txt", "b.jpeg", "c", "d.tx", "e.text"});
    RunAndCheck(dir);
  }
}

TEST_F(Names, SixBlanksAreAnOrdinaryName) {
  const std::string dir = CaseDir("DOCS");
  Files(dir, {"      ", "a.txt"});
  CountCase();
  RunAndCheck(dir);
  // Checked apart from the model: the file must really have lost its old name.
  EXPECT_FALSE(Exists(dir + "/      "));
}

TEST_F(Names, PlantedEntriesThatStopTheRun) {
  // Plant gets the directory to rename in and the directory that stands for drive C, where the
  // work files belong. Message is the line the stopped run must print.
  struct StopCase {
    const char* What;
    std::function<void(const std::string& dir, const std::string& c)> Plant;
    const char* Message;
  };
  // The targets are shared by the cases, so they must lie outside everything the cleanup of a case
  // removes. Any write or move through a planted link would show up here.
  const std::string victim = root_ / "victim";
  const std::string elsewhere = root_ / "elsewhere";
  WriteFile(victim, "precious");
  MakeDir(elsewhere);
  WriteFile(elsewhere + "/DOCS_1.txt", "elsewhere");
  const StopCase cases[] = {
      {"a link to a file as the list",
       [&](const std::string&, const std::string& c) {
         MakeSymlink(victim, c + "/" + kListName);
       },
       kNotCreatedLine},
      {"a link to a file as the read-only list",
       [&](const std::string&, const std::string& c) {
         MakeSymlink(victim, c + "/" + kReadOnlyListName);
       },
       kNotCreatedLine},
      {"a dangling link as the list",
       [&](const std::string&, const std::string& c) {
         // The target does not exist: opening the list for creation through this link would make
         // the file at the far end.
         MakeSymlink(root_ / "made-through-the-link", c + "/" + kListName);
       },
       kNotCreatedLine},
      {"a fifo as the list",
       [](const std::string&, const std::string& c) {
         // Opening a fifo for writing normally blocks until a reader comes, so a run that did not
         // look first could hang here.
         MakeFifo(c + "/" + kListName);
       },
       kNotCreatedLine},
      {"a directory as the read-only list",
       [](const std::string&, const std::string& c) {
         MakeDir(c + "/" + kReadOnlyListName);
       },
       kNotCreatedLine},
      {"a link to a directory as the staging directory",
       [&](const std::string& d, const std::string&) {
         MakeSymlink(elsewhere, d + "/" + kStaging);
       },
       kStagingUnusableLine},
      {"a dangling link as the staging directory",
       [&](const std::string& d, const std::string&) {
         MakeSymlink(root_ / "nowhere", d + "/" + kStaging);
       },
       kStagingUnusableLine},
      {"a file as the staging directory",
       [](const std::string& d, const std::string&) {
         WriteFile(d + "/" + kStaging, "a file of that name");
       },
       kStagingUnusableLine},
      {"an empty file as the staging directory",
       [](const std::string& d, const std::string&) {
         WriteFile(d + "/" + kStaging, "");
       },
       kStagingUnusableLine},
      {"a fifo as the staging directory",
       [](const std::string& d, const std::string&) {
         MakeFifo(d + "/" + kStaging);
       },
       kStagingUnusableLine},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.What);
    CountCase();
    const std::string dir = CaseDir("DOCS");
    Files(dir, {"a.txt", "b.txt", "c.txt"});
    // A read-only file makes the read-only list necessary, and its mode shows whether the run
    // stopped before changing attributes.
    Chmod(dir + "/b.txt", 0444);
    c.Plant(dir, DriveC());
    // Both records are made after planting, so the planted entry counts as part of the state that
    // must survive.
    const ModelOutcome untouched = Observe(dir);
    const Snapshot before = Snap();
    const RunResult result = Quiet(dir);
    ExpectStopped(result, c.Message);
    CheckPromise(before, Snap(), PromiseFor({dir}));
    ExpectOutcome(dir, untouched);
    EXPECT_EQ(ModeOf(dir + "/b.txt"), 0444u) << "no attribute changed";
    Done(dir);
    // Drive C is shared by the cases, and a planted entry left there would stop the next run for
    // the wrong reason. remove_all deletes a symbolic link itself and not its target, so victim
    // stays for later cases.
    for (const std::string& name : ListNames(DriveC())) {
      std::filesystem::remove_all(DriveC() + "/" + name);
    }
  }
}
