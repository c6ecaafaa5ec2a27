// A work file forged between its writing and its reading (strace holds the
// run back at that opening): lines that name entries outside the
// directory (an absolute path, "../", "..\") never reach a move or a
// mode change, and a work file put in the written one's place is never
// read. Nothing outside the directory changes, nothing comes into it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/faults/faults.h"

namespace {

// Writes text into the file at path, keeping the file (its inode): what
// one who may write the work file could do.
void Rewrite(const std::string& path, const std::string& text) {
  const int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(write(fd, text.data(), text.size()),
            static_cast<ssize_t>(text.size()));
  close(fd);
}

// Puts a new file with text in the place of the one at path.
void Swap(const std::string& path, const std::string& text) {
  WriteFile(path + ".forged", text);
  std::filesystem::rename(path + ".forged", path);
}

}  // namespace

class WorkFileLines : public TracedFaults {};

TEST_F(WorkFileLines, NeverLeadOutOfTheDirectory) {
  enum class When { kJournal, kPassTwo, kRelease };
  struct Case {
    const char* What;
    When Held;
    bool Swapped;  // a new file in the list's place, else the same rewritten
    // The forged lines, given the absolute path of the outside directory.
    std::function<std::string(const std::string& outside)> Lines;
    const char* Stop;  // the run's stop line, or null when it ends
  } const cases[] = {
      {"absolute paths, put in the list's place before the rescan writes it",
       When::kJournal, false,
       [](const std::string& outside) {
         return outside + "/private.txt\r\n" + outside + "/locked.txt\r\n";
       },
       nullptr},
      {"../ names, read by pass 2", When::kPassTwo, false,
       [](const std::string&) {
         return std::string("../OUTSIDE/private.txt\r\n../OUTSIDE/x\r\n");
       },
       nullptr},
      {"..\\ names, read by pass 2", When::kPassTwo, false,
       [](const std::string&) {
         return std::string("..\\OUTSIDE\\private.txt\r\n..\\OUTSIDE\\x\r\n");
       },
       nullptr},
      {"read-only lines outside", When::kRelease, false,
       [](const std::string& outside) {
         return outside + "/locked.txt\r\n../OUTSIDE/locked.txt\r\n";
       },
       nullptr},
      {"a list swapped for another, before the rescan writes it",
       When::kJournal, true,
       [](const std::string&) { return std::string("a.txt\r\nb.txt\r\n"); },
       nullptr},
      {"a list swapped for another, at pass 2", When::kPassTwo, true,
       [](const std::string& outside) {
         return outside + "/private.txt\r\n../OUTSIDE/x\r\n";
       },
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    CountCase();
    const std::string dir = CaseDir("DOCS");
    WriteFile(dir + "/a.txt", "alpha");
    WriteFile(dir + "/b.txt", "bravo");
    ASSERT_EQ(chmod((dir + "/b.txt").c_str(), 0444),
              0);  // so the read-only list is read too
    const std::string outside = dir + "/../OUTSIDE";
    MakeDir(outside);
    WriteFile(outside + "/private.txt", "private");
    WriteFile(outside + "/x", "x");
    WriteFile(outside + "/locked.txt", "locked");
    ASSERT_EQ(chmod((outside + "/locked.txt").c_str(), 0444), 0);
    const Snapshot outside_before = TreeBelow(outside);
    ForgetHistory();

    const std::string name =
        c.Held == When::kRelease ? kReadOnlyListName : kListName;
    const std::string list = DriveC() + "/" + name;
    // The list's second opening is the rescan's writing and its third
    // pass 2's reading (the journal and pass 1 take the scan's plan, and
    // read no list); the read-only list's second is the release of its
    // files.
    const char* held = c.Held == When::kPassTwo ? "3" : "2";
    RunOptions options;
    options.Cwd = dir;
    options.DriveC = DriveC();
    options.Arguments = {"/q"};
    options.Wrapper = {
        "strace",
        "-f",
        "-o",
        "/dev/null",
        "-P",
        list,
        "-P",
        name,
        "-e",
        "trace=openat",
        "-e",
        std::string("inject=openat:delay_enter=3000000:when=") + held};
    Spawned run(options);
    ++TestFigures().Runs;
    ASSERT_TRUE(HoldsWithin30s([&] {
      switch (c.Held) {
        case When::kJournal:
          // Held at the rescan's rewriting: the journal is kept and the
          // list the scan wrote is already removed.
          return JournalKept(DriveC(), dir) && !Exists(list);
        case When::kPassTwo:
          return Exists(list) &&
                 ReadFile(list) == "DOCS_1.txt\r\nDOCS_2.txt\r\n";
        case When::kRelease:
          break;
      }
      return JournalKept(DriveC(), dir);
    }));
    // The list is removed just before the rescan looks at its name and then
    // makes it: a list put in place before that look would be a leftover
    // the rescan replaces. Half a second into the 3 s the making is held,
    // the run is sure to be held there.
    if (c.Held == When::kJournal) {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    const std::string forged = c.Lines(std::filesystem::canonical(outside));
    if (c.Swapped) {
      Swap(list, forged);
    } else if (c.Held == When::kJournal) {
      WriteFile(list, forged);  // in the place of the one removed
    } else {
      Rewrite(list, forged);
    }
    const RunResult result = run.Finish();

    if (c.Stop != nullptr) {
      ExpectStopped(result, c.Stop);
    } else {
      EXPECT_EQ(result.ExitCode, 0);
    }
    EXPECT_EQ(TreeBelow(outside), outside_before)
        << "nothing outside moved or changed its mode";
    EXPECT_EQ(ContentsWithStaging(dir),
              (std::multiset<std::string>{"alpha", "bravo"}))
        << "every file kept, nothing came in";
    if (c.Held == When::kJournal || c.Held == When::kPassTwo) {
      // Pass 2 moves back no file a forged list names, nor any through a
      // list the rescan did not write itself; the staged files stay in the
      // staging directory, said by the run.
      EXPECT_EQ(RegularFiles(Staging(dir)),
                (std::map<std::string, std::string>{{"DOCS_1.txt", "alpha"},
                                                    {"DOCS_2.txt", "bravo"}}))
          << "no forged line was moved";
    }
  }
}
