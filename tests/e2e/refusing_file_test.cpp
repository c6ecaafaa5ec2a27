// Files that refuse a move for themselves: immutable and append-only files
// (chattr +i, +a), which no call may rename or link, on any file system
// that keeps those flags. Such a file keeps its name and content; every
// other file is renamed as in a normal run, the next ones too, and a taken
// name keeps its entry. The portable build meets the refusal at link (the
// fault suite shows that the files after it are still moved by link, not
// by a check before a plain rename). An undo treats such a file as one
// whose move failed.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/e2e.h"
#include "tests/support/model.h"

namespace {

struct Refusing {
  const char* What;
  std::vector<std::pair<int, char>> Flags;  // pass 1's move, chattr flag
};

const Refusing kCases[] = {
    {"an immutable first file", {{1, 'i'}}},
    {"an append-only file in the middle", {{4, 'a'}}},
    {"immutable and append-only files, the last among them",
     {{2, 'i'}, {5, 'a'}, {8, 'i'}}},
};

std::string LetterName(int index) {
  return "letter" + std::to_string(index) + ".txt";
}

}  // namespace

TEST_F(EndToEnd, AFileThatRefusesToMoveKeepsItsNameAndNothingIsReplaced) {
  int case_number = 0;
  for (const Refusing& refusing : kCases) {
    SCOPED_TRACE(refusing.What);
    // Eight letters, new names DOCS_1.txt to DOCS_8.txt; DOCS_6.txt is
    // taken by an empty file, which must keep its place and content.
    const std::string dir =
        WorkDir("case" + std::to_string(++case_number)) + "/DOCS";
    MakeDir(dir);
    for (int i = 1; i <= 8; ++i) {
      WriteFile(dir + "/" + LetterName(i),
                "letter number " + std::to_string(i));
    }
    WriteFile(dir + "/DOCS_6.txt", "");
    FileFlags flags;
    ModelRun model = ReadModel(dir);
    for (const auto& [move, flag] : refusing.Flags) {
      std::string why;
      if (!flags.Set(dir, LetterName(move), flag, why)) GTEST_SKIP() << why;
      model.FailPass1.insert(move);
    }
    const ModelOutcome predicted = Predict(model);
    const Snapshot before = Snap();
    const RunResult result = Quiet(dir);
    CheckPromise(before, Snap(), PromiseFor({dir}));
    ExpectOutcome(dir, predicted);
    ExpectQuietRun(result, predicted.StagingLeft);
    EXPECT_TRUE(predicted.StagingLeft) << "letter6.txt finds DOCS_6.txt taken";
    for (const auto& [move, flag] : refusing.Flags) {
      EXPECT_EQ(ReadFile(dir + "/" + LetterName(move)),
                "letter number " + std::to_string(move));
    }
    EXPECT_EQ(ReadFile(dir + "/DOCS_6.txt"), "") << "the taken name is kept";
    EXPECT_EQ(ReadFile(Staging(dir) + "/DOCS_6.txt"), "letter number 6");
  }
}

TEST_F(EndToEnd, AnUndoLeavesAFileThatRefusesToMoveAndRestoresTheOthers) {
  // Made immutable after the run, DOCS_2.txt refuses the undo's move: it
  // stays, the undo says so and restores the others; with the flag taken
  // off, a second undo brings it back too.
  const std::string dir = WorkDir("DOCS");
  for (int i = 1; i <= 4; ++i) {
    WriteFile(dir + "/" + LetterName(i), "letter number " + std::to_string(i));
  }
  ExpectQuietRun(Quiet(dir), false);
  const Snapshot renamed = Snap();
  {
    FileFlags flags;
    std::string why;
    if (!flags.Set(dir, "DOCS_2.txt", 'i', why)) GTEST_SKIP() << why;
    const RunResult undo = Velmor(dir, {"--undo"});
    EXPECT_EQ(undo.ExitCode, 1);
    EXPECT_NE(undo.Output.find("letter2.txt not restored: a move failed; the "
                               "file stays as DOCS_2.txt.\n"),
              std::string::npos)
        << undo.Output;
    EXPECT_NE(undo.Output.find("Files restored: 3, files left: 1."),
              std::string::npos)
        << undo.Output;
    EXPECT_EQ(RegularFiles(dir), (std::map<std::string, std::string>{
                                     {"DOCS_2.txt", "letter number 2"},
                                     {"letter1.txt", "letter number 1"},
                                     {"letter3.txt", "letter number 3"},
                                     {"letter4.txt", "letter number 4"}}));
    EXPECT_FALSE(Exists(Staging(dir)));
    CheckPromise(renamed, Snap(), PromiseFor({dir}));
  }
  const RunResult again = Velmor(dir, {"--undo"});
  EXPECT_EQ(again.ExitCode, 0) << again.Output;
  EXPECT_EQ(ReadFile(dir + "/letter2.txt"), "letter number 2");
  EXPECT_FALSE(Exists(dir + "/DOCS_2.txt"));
}
