// The base fixture of the suites that run the built binary.
#include "tests/support/fixture.h"

#include <filesystem>
#include <utility>

void VelmorTest::SetUp() {
  TestFigures() = Figures{};
  MakeDir(DriveC());
}

std::string VelmorTest::WorkDir(const std::string& name) {
  const std::string dir = root_ / name;
  MakeDir(dir);
  return dir;
}

RunResult VelmorTest::Velmor(const std::string& cwd,
                             std::vector<std::string> arguments,
                             const std::string& input) {
  RunOptions options;
  options.Cwd = cwd;
  options.Arguments = std::move(arguments);
  options.DriveC = DriveC();
  options.Input = input;
  return RunVelmor(options);
}

void VelmorTest::ExpectUndoRefused(const std::string& dir,
                                   const std::string& line) {
  // Taken once, before the loop, so the dry run and the real undo are both held against the same
  // first state.
  const Snapshot before = TreeBelow(dir);
  // The dry run goes first, before the real undo has had a chance to move anything; the empty
  // string stands for a plain --undo and is not passed on as an argument.
  for (const char* second : {"--dry-run", ""}) {
    std::vector<std::string> arguments = {"--undo"};
    if (*second != '\0') arguments.push_back(second);
    const RunResult undo = Velmor(dir, arguments);
    EXPECT_EQ(undo.Output, PlainText({line})) << second;
    EXPECT_EQ(undo.ExitCode, 1) << second;
    EXPECT_EQ(TreeBelow(dir), before) << "nothing changed " << second;
    EXPECT_FALSE(Exists(Staging(dir))) << second;
  }
}

RunResult VelmorTest::Quiet(const std::string& dir,
                            const std::string& drive_c) {
  RunOptions options;
  options.Cwd = dir;
  options.DriveC = drive_c.empty() ? DriveC() : drive_c;
  options.Arguments = {"/q"};
  // Counted before the run, so one that throws is in the figures too; Velmor and OnTerminal leave
  // this count alone.
  ++TestFigures().Runs;
  return RunVelmor(options);
}

RunResult VelmorTest::OnTerminal(const std::string& cwd,
                                 std::vector<std::string> arguments, int width,
                                 const std::string& input,
                                 std::vector<std::string> wrapper) {
  RunOptions options;
  options.Cwd = cwd;
  options.Arguments = std::move(arguments);
  options.DriveC = DriveC();
  options.Input = input;
  // A width above zero is what makes the launcher open a terminal; with 0 the run would get pipes.
  // On a terminal standard error arrives in Output, and Errors stays empty.
  options.TerminalWidth = width;
  options.Wrapper = std::move(wrapper);
  return RunVelmor(options);
}

Promise VelmorTest::PromiseFor(std::vector<std::string> dirs) const {
  Promise promise;
  promise.Dirs = std::move(dirs);
  promise.DriveC = DriveC();
  return promise;
}

void VelmorTest::ForgetHistory() const {
  // remove_all takes a missing path as nothing to do, so this also works before the first run.
  std::filesystem::remove_all(DriveC() + "/" + kJournalDir);
}
