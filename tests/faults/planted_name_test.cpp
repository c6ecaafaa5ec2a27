// Another program creates a file under the very name a move is held at
// (strace delays the call) and goes to. In a run, on a file system without
// RENAME_NOREPLACE and with one immutable file among the user's: that file
// must not make the run move the next files by a check before a plain
// rename, which would replace the other program's file. In an undo, whose
// files go straight back to their old names: the other program's file
// stays, and the undo's file stays under its new name.
#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/faults/faults.h"
#include "tests/support/journal.h"

namespace {

constexpr char kPlanted[] = "written by another program";

// The pid of the velmor process working in dir, or 0.
int VelmorIn(const std::string& dir) {
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return 0;
  int found = 0;
  while (const dirent* entry = readdir(proc)) {
    const std::string pid = entry->d_name;
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code error;
    if (ReadFile("/proc/" + pid + "/comm") == "velmor\n" &&
        std::filesystem::read_symlink("/proc/" + pid + "/cwd", error) == dir) {
      found = std::stoi(pid);
      break;
    }
  }
  closedir(proc);
  return found;
}

// The name a link or rename call that process is held at moves to (its
// fourth argument), or empty.
std::string HeldMoveTarget(int pid) {
  std::ifstream syscall("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  unsigned long args[4] = {};
  syscall >> number >> std::hex >> args[0] >> args[1] >> args[2] >> args[3];
  if (!syscall || (number != SYS_linkat && number != SYS_renameat &&
                   number != SYS_renameat2)) {
    return "";
  }
  const int mem =
      open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY);
  if (mem < 0) return "";
  char name[4096] = {};
  const ssize_t got =
      pread(mem, name, sizeof name - 1, static_cast<off_t>(args[3]));
  close(mem);
  return got > 0 ? std::string(name) : "";
}

}  // namespace

class PlantedName : public TracedFaults {
 protected:
  // Until done, creates path with kPlanted once the velmor working in dir
  // is held at a move to name; whether it did.
  static void PlantWhenHeld(const std::string& dir, const std::string& name,
                            const std::string& path,
                            const std::atomic<bool>& done,
                            std::atomic<bool>& planted) {
    while (!done && !planted) {
      const int pid = VelmorIn(dir);
      const std::string held = pid == 0 ? "" : HeldMoveTarget(pid);
      if (held == name || held.ends_with("/" + name)) {
        const int fd =
            open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
          planted = write(fd, kPlanted, sizeof kPlanted - 1) ==
                    static_cast<ssize_t>(sizeof kPlanted - 1);
          close(fd);
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
};

TEST_F(PlantedName, AnotherProgramsFileIsNeverReplacedAfterAnImmutableFile) {
#if !defined(SYS_linkat) || !defined(SYS_renameat) || !defined(SYS_renameat2)
  GTEST_SKIP() << "this host has no linkat or renameat system call to watch";
#else
  CountCase();
  const std::string dir = WorkDir("DOCS");
  FillFiles(dir, 12, "letter", ".txt");
  FileFlags flags;
  std::string why;
  if (!flags.Set(dir, "letter003.txt", 'i', why)) GTEST_SKIP() << why;
  std::multiset<std::string> contents = ContentsWithStaging(dir);
  contents.insert(kPlanted);
  // letter004.txt goes to DOCS_04.txt in the staging directory, the name
  // the other program creates.
  const std::string target = "DOCS_04.txt";
  const std::string planted_at = Staging(dir) + "/" + target;
  std::atomic<bool> done = false;
  std::atomic<bool> planted = false;
  std::thread other(
      [&] { PlantWhenHeld(dir, target, planted_at, done, planted); });
  // renameat2 refused, as sshfs and NFS do. letter004.txt's move is held:
  // by link it is the run's fifth link (after the scratch file's, for the
  // immutable file); by a check and a plain rename, the third rename (after
  // the journal's and the immutable file's).
  const TracedRun run =
      Traced(dir, {{{"renameat2", "error=EINVAL", ""},
                    {"link,linkat", "delay_enter=400000", "5"},
                    {"rename,renameat", "delay_enter=400000", "3"}}});
  done = true;
  other.join();
  ASSERT_TRUE(planted) << "the other program found no move to " << target;
  EXPECT_EQ(ContentsWithStaging(dir), contents)
      << "a file was replaced or lost";
  EXPECT_EQ(ReadFile(dir + "/letter003.txt"), "letter003.txt content ###");
  EXPECT_EQ(ReadFile(dir + "/letter004.txt"), "letter004.txt content ####")
      << "its name was taken: it stays";
  EXPECT_EQ(ReadFile(dir + "/DOCS_04.txt"), kPlanted)
      << "the other program's file, relisted from the staging directory";
  for (const int kept : {1, 2, 5, 12}) {
    char name[16];
    std::snprintf(name, sizeof name, "DOCS_%02d.txt", kept);
    EXPECT_TRUE(Exists(dir + "/" + name)) << name;
  }
  ExpectQuietRun(run.Result, false);
  // Each move made by link takes its old name aside with a plain rename:
  // 10 of pass 1, 11 of pass 2 (the planted file's among them).
  EXPECT_EQ(CallsTo(run, "rename,renameat"), 10 + 11)
      << "no move by a plain rename, and the journal is appended";
#endif
}

TEST_F(PlantedName, AnOldNameTakenDuringTheUndoIsNeverReplaced) {
#if !defined(SYS_linkat) || !defined(SYS_renameat) || !defined(SYS_renameat2)
  GTEST_SKIP() << "this host has no linkat or renameat system call to watch";
#else
  struct Case {
    const char* What;
    std::vector<Injection> Moves;  // each held, so the name can be taken
  } const cases[] = {
      {"the no-replace rename", {{"renameat2", "delay_enter=200000", ""}}},
      {"link and unlink, where the flag is refused",
       {{"renameat2", "error=EINVAL", ""},
        {"link,linkat", "delay_enter=200000", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    CountCase();
    const std::string dir = CaseDir("DOCS");
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
      WriteFile(dir + "/" + name, std::string("was ") + name);
    }
    ExpectQuietRun(Quiet(dir), false);
    std::atomic<bool> done = false;
    std::atomic<bool> planted = false;
    std::thread other(
        [&] { PlantWhenHeld(dir, "b.txt", dir + "/b.txt", done, planted); });
    const TracedRun undo = Traced(dir, {c.Moves, {}, "--undo"});
    done = true;
    other.join();
    ASSERT_TRUE(planted) << "the other program found no move to b.txt";
    EXPECT_EQ(ReadFile(dir + "/b.txt"), kPlanted);
    EXPECT_EQ(ReadFile(dir + "/DOCS_2.txt"), "was b.txt");
    EXPECT_EQ(ReadFile(dir + "/a.txt"), "was a.txt");
    EXPECT_EQ(ReadFile(dir + "/c.txt"), "was c.txt");
    EXPECT_EQ(undo.Result.ExitCode, 1);
    const std::vector<std::string> lines = PlainLines(undo.Result.Output);
    ASSERT_GE(lines.size(), 3u) << undo.Result.Output;
    EXPECT_EQ(lines[lines.size() - 3],
              "b.txt not restored: the name is taken; the file stays as "
              "DOCS_2.txt.");
    EXPECT_EQ(lines[lines.size() - 2], kUndoKeptLine);
    EXPECT_EQ(lines.back(), "Files restored: 2, files left: 1.");
    EXPECT_FALSE(Exists(Staging(dir)));
    EXPECT_TRUE(JournalKept(DriveC(), dir));

    // Once the way is clear, the next undo brings the last file back.
    std::filesystem::remove(dir + "/b.txt");
    EXPECT_EQ(Velmor(dir, {"--undo"}).ExitCode, 0);
    EXPECT_EQ(ReadFile(dir + "/b.txt"), "was b.txt");
    EXPECT_FALSE(JournalKept(DriveC(), dir));
  }
#endif
}
