// Moves that fail: one move of pass 1 or of pass 2 fails with a host error
// and the run goes on. A file whose pass-1 move failed keeps its old name;
// one whose pass-2 move failed stays staged under its new name, and the run
// says so. Errors that mean "no RENAME_NOREPLACE here" make the move take
// the link fallback instead, so it still happens.
#include <filesystem>
#include <string>
#include <vector>

#include "tests/faults/faults.h"

namespace {

constexpr int kFiles = 6;

struct FailingMove {
  const char* Error;
  bool Fails;  // false: the error only sends the move to the fallback
};

const FailingMove kErrors[] = {
    {"EIO", true},     {"EACCES", true},       {"EPERM", true},
    {"EXDEV", true},   {"ENOSPC", true},       {"EROFS", true},
    {"EBUSY", true},   {"ENOENT", true},       {"EEXIST", true},
    {"EMLINK", true},  {"ENAMETOOLONG", true}, {"EINVAL", false},
    {"ENOSYS", false}, {"EOPNOTSUPP", false},
};

}  // namespace

class FailingMoves : public TracedFaults {
 protected:
  std::string Prepare() {
    const std::string dir = CaseDir("PICS");
    FillFiles(dir, kFiles, "holiday-", ".jpg");
    return dir;
  }

  // Injects error into the given renameat2 calls; predicted with the moves
  // of pass 1 and pass 2 that are to fail.
  void FailAndCheck(const std::string& error, const std::string& when,
                    std::set<int> pass1, std::set<int> pass2) {
    CountCase();
    const std::string dir = Prepare();
    ModelRun model = ReadModel(dir);
    model.FailPass1 = pass1;
    model.FailPass2 = pass2;
    const ModelOutcome predicted = Predict(model);
    const Snapshot before = Snap();
    const TracedRun run =
        Traced(dir, {{{"renameat2", "error=" + error, when}}});
    EXPECT_GE(run.Injected, 1);
    CheckPromise(before, Snap(), PromiseFor({dir}));
    ExpectOutcome(dir, predicted);
    ExpectQuietRun(run.Result, predicted.StagingLeft);
    std::filesystem::remove_all(dir.substr(0, dir.rfind('/')));
  }
};

TEST_F(FailingMoves, OneMoveOfPassOneFails) {
  for (const FailingMove& error : kErrors) {
    for (const int move : {1, 3, kFiles}) {
      SCOPED_TRACE(std::string(error.Error) + " at move " +
                   std::to_string(move) + " of pass 1");
      std::set<int> fails;
      if (error.Fails) fails.insert(move);
      FailAndCheck(error.Error, std::to_string(move), fails, {});
    }
  }
}

TEST_F(FailingMoves, OneMoveOfPassTwoFails) {
  for (const FailingMove& error : kErrors) {
    for (const int move : {1, 4, kFiles}) {
      SCOPED_TRACE(std::string(error.Error) + " at move " +
                   std::to_string(move) + " of pass 2");
      std::set<int> fails;
      if (error.Fails) fails.insert(move);
      FailAndCheck(error.Error, std::to_string(kFiles + move), {}, fails);
    }
  }
}

TEST_F(FailingMoves, TheFailedFilesAreWhereTheyWere) {
  // The model aside: the file of move 2 keeps its old name, the file of
  // pass 2's move 5 waits in the staging directory under its new name.
  CountCase();
  const std::string dir = Prepare();
  const Snapshot before = Snap();
  const TracedRun run = Traced(dir, {{{"renameat2", "error=EIO", "2"}}});
  CheckPromise(before, Snap(), PromiseFor({dir}));
  ExpectQuietRun(run.Result, false);
  EXPECT_TRUE(Exists(dir + "/holiday-002.jpg"));
  EXPECT_FALSE(Exists(dir + "/PICS_2.jpg"))
      << "the index of the failed move is used up";
  EXPECT_TRUE(Exists(dir + "/PICS_3.jpg"));

  CountCase();
  const std::string second = Prepare();
  const std::string content = ReadFile(second + "/holiday-005.jpg");
  const Snapshot before_second = Snap();
  const TracedRun failed_back = Traced(
      second, {{{"renameat2", "error=EIO", std::to_string(kFiles + 5)}}});
  CheckPromise(before_second, Snap(), PromiseFor({second}));
  ExpectQuietRun(failed_back.Result, true);
  EXPECT_EQ(ListNames(Staging(second)),
            (std::vector<std::string>{"PICS_5.jpg"}));
  EXPECT_EQ(ReadFile(Staging(second) + "/PICS_5.jpg"), content);
}

TEST_F(FailingMoves, EveryMoveOfAPassFails) {
  std::set<int> all;
  for (int move = 1; move <= kFiles; ++move) all.insert(move);
  {
    SCOPED_TRACE("every move of pass 1");
    FailAndCheck("EIO", "1.." + std::to_string(kFiles), all, {});
  }
  {
    SCOPED_TRACE("every move of pass 2");
    FailAndCheck("EIO", std::to_string(kFiles + 1) + "+", {}, all);
  }
  {
    SCOPED_TRACE("every other move of both passes");
    FailAndCheck("EACCES", "1+2", {1, 3, 5}, {1, 3, 5});
  }
}
