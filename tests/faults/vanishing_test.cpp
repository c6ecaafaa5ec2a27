// A file that vanishes after the scan, while a run holds back (strace
// delays its reading of the list): before the journal is written, or
// between the journal and pass 1. The journal and pass 1 use up its index
// alike, so every other file gets the name the journal gives it, and
// --undo brings those back (and, where the journal names the gone file,
// says it is left).
#include <gmock/gmock.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/faults/faults.h"

namespace {

bool HoldsWithin30s(const std::function<bool()>& sign) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!sign()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace

class Vanishing : public TracedFaults {};

TEST_F(Vanishing, TheJournalAndPassOneAgreeOnEveryOtherName) {
  struct Case {
    const char* What;
    const char* HeldRead;  // which opening of the list is held back
    bool InJournal;        // the journal is whole once it is held
  } const cases[] = {
      {"before the journal", "2", false},
      {"between the journal and pass 1", "3", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    CountCase();
    const std::string dir = CaseDir("DOCS");
    const std::vector<std::string> names = FillFiles(dir, 3, "f", ".txt");
    const std::map<std::string, std::string> contents = RegularFiles(dir);
    const std::string list = DriveC() + "/" + kListName;
    // The history made afresh shows when a journal is begun.
    std::filesystem::remove_all(DriveC() + "/" + kJournalDir);

    RunOptions options;
    options.Cwd = dir;
    options.DriveC = DriveC();
    options.Arguments = {"/q"};
    const std::string held =
        std::string("inject=openat:delay_enter=3000000:when=") + c.HeldRead;
    options.Wrapper = {"strace", "-f", "-o",           "/dev/null", "-P",
                       list,     "-e", "trace=openat", "-e",        held};
    Spawned run(options);
    ++TestFigures().Runs;
    ASSERT_TRUE(HoldsWithin30s([&] {
      return c.InJournal ? JournalKept(DriveC(), dir)
                         : Exists(HistoryPath(DriveC()));
    }));
    const std::string gone = names[1];
    unlink((dir + "/" + gone).c_str());
    ExpectQuietRun(run.Finish(), false);

    EXPECT_EQ(RegularFiles(dir), (std::map<std::string, std::string>{
                                     {"DOCS_1.txt", contents.at(names[0])},
                                     {"DOCS_3.txt", contents.at(names[2])}}));

    const RunResult undo = Velmor(dir, {"--undo"});
    EXPECT_EQ(RegularFiles(dir), (std::map<std::string, std::string>{
                                     {names[0], contents.at(names[0])},
                                     {names[2], contents.at(names[2])}}));
    EXPECT_THAT(
        undo.Output,
        testing::HasSubstr(c.InJournal ? "Files restored: 2, files left: 1."
                                       : "Files restored: 2, files left: 0."));
    EXPECT_EQ(undo.ExitCode, c.InJournal ? 1 : 0);
  }
}
