// Files that refuse a move for themselves: immutable and append-only files
// (chattr +i, +a), which no call may rename or link, on any file system
// that keeps those flags. Such a file keeps its name and content; every
// other file is renamed as in a normal run, the next ones too, and nothing
// is replaced. The portable build starts its moves at link, whose refusal
// of one such file is not the file system's: the files after it are still
// moved by link, never by a check before a plain rename.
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
