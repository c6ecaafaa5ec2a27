// A file that changes after the scan, while a run holds back (strace
// delays it): removed, saved anew by rename, replaced by a directory, a
// link or a fifo, or emptied, before the journal is written or between the
// journal and pass 1. Pass 1 moves exactly the files the journal holds,
// each only while it is still the file journaled: the changed one keeps
// its name and the run says so, every other file gets the name the journal
// gives it, and --undo brings those back and never touches the changed one.
#include <gmock/gmock.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/faults/faults.h"

namespace {

// What stands at path, and a file's content.
std::string KindAt(const std::string& path) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) return "nothing";
  if (S_ISDIR(info.st_mode)) return "a directory";
  if (S_ISLNK(info.st_mode)) return "a link";
  if (S_ISFIFO(info.st_mode)) return "a fifo";
  return "a file: " + ReadFile(path);
}

using Action = void (*)(const std::string& path);

void Remove(const std::string& p) { unlink(p.c_str()); }
void SaveByRename(const std::string& p) {
  WriteFile(p + ".new", "saved");
  rename((p + ".new").c_str(), p.c_str());
}
void PutDirectory(const std::string& p) {
  unlink(p.c_str());
  MakeDir(p);
}
void PutLink(const std::string& p) {
  unlink(p.c_str());
  MakeSymlink("f001.txt", p);
}
void PutFifo(const std::string& p) {
  unlink(p.c_str());
  MakeFifo(p);
}
void Empty(const std::string& p) { truncate(p.c_str(), 0); }

}  // namespace

class Vanishing : public TracedFaults {};

TEST_F(Vanishing, PassOneMovesOnlyTheFilesTheJournalHolds) {
  // Each run is held twice: as the journal's history is opened (its first
  // opening, right after the listing), and after the journal's one flush,
  // when it is whole. The journal holds each file as the listing saw it.
  struct Case {
    const char* What;
    Action BeforeJournal;  // done while the first hold lasts, if any
    Action AfterJournal;   // done while the second hold lasts, if any
    const char* After;     // KindAt the changed name after run and undo
  } const cases[] = {
      {"removed before the journal", Remove, nullptr, "nothing"},
      {"absent while the journal is written, then saved back", Remove,
       SaveByRename, "a file: saved"},
      {"a directory before the journal", PutDirectory, nullptr, "a directory"},
      {"a link before the journal", PutLink, nullptr, "a link"},
      {"a fifo before the journal", PutFifo, nullptr, "a fifo"},
      {"emptied before the journal", Empty, nullptr, "a file: "},
      {"removed after the journal", nullptr, Remove, "nothing"},
      {"saved by rename after the journal", nullptr, SaveByRename,
       "a file: saved"},
      {"a directory after the journal", nullptr, PutDirectory, "a directory"},
      {"a link after the journal", nullptr, PutLink, "a link"},
      {"a fifo after the journal", nullptr, PutFifo, "a fifo"},
      {"emptied after the journal", nullptr, Empty, "a file: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    CountCase();
    const std::string dir = CaseDir("DOCS");
    const std::vector<std::string> names = FillFiles(dir, 3, "f", ".txt");
    const std::map<std::string, std::string> contents = RegularFiles(dir);
    // The history made afresh shows when a journal is begun.
    ForgetHistory();

    RunOptions options;
    options.Cwd = dir;
    options.DriveC = DriveC();
    options.Arguments = {"/q"};
    options.Wrapper = {"strace", "-f",
                       "-o",     "/dev/null",
                       "-P",     DriveC() + "/" + kListName,
                       "-P",     kListName,
                       "-P",     HistoryPath(DriveC()),
                       "-e",     "trace=openat,fdatasync",
                       "-e",     "inject=openat:delay_exit=1000000:when=2",
                       "-e",     "inject=fdatasync:delay_exit=1000000:when=1"};
    Spawned run(options);
    ++TestFigures().Runs;
    const std::string changed = dir + "/" + names[1];
    ASSERT_TRUE(HoldsWithin30s([&] { return Exists(HistoryPath(DriveC())); }));
    if (c.BeforeJournal != nullptr) c.BeforeJournal(changed);
    ASSERT_TRUE(HoldsWithin30s([&] { return JournalKept(DriveC(), dir); }));
    if (c.AfterJournal != nullptr) c.AfterJournal(changed);
    const RunResult result = run.Finish();
    EXPECT_EQ(result.Output,
              Screen({kQuietLine,
                      names[1] + " keeps its name: it is no longer the file "
                                 "with content that was listed.",
                      kDoneLine}));
    EXPECT_EQ(KindAt(changed), c.After);
    EXPECT_EQ(KindAt(dir + "/DOCS_1.txt"), "a file: " + contents.at(names[0]));
    EXPECT_EQ(KindAt(dir + "/DOCS_2.txt"), "nothing");
    EXPECT_EQ(KindAt(dir + "/DOCS_3.txt"), "a file: " + contents.at(names[2]));
    EXPECT_FALSE(Exists(Staging(dir)));

    // The undo never touches what stands under the changed name. The
    // journal holds what the listing saw: the changed file is in it too.
    const RunResult undo = Velmor(dir, {"--undo"});
    EXPECT_EQ(KindAt(dir + "/" + names[0]), "a file: " + contents.at(names[0]));
    EXPECT_EQ(KindAt(dir + "/" + names[2]), "a file: " + contents.at(names[2]));
    EXPECT_EQ(KindAt(changed), c.After);
    EXPECT_EQ(ListNames(dir).size(),
              c.After == std::string("nothing") ? 2u : 3u);
    EXPECT_THAT(undo.Output,
                testing::HasSubstr("Files in the undo journal ...         3"));
  }
}
