// The running program's own file is never renamed, however it was started:
// by a path, or by a name the shell found in PATH. (A copy of the program is
// another file and is renamed like any other.)
#include <filesystem>
#include <string>

#include "tests/e2e/e2e.h"

TEST_F(EndToEnd, TheProgramsOwnFileKeepsItsName) {
  struct Case {
    const char* what;
    const char* command;
  } cases[] = {
      {"started by a path", "./tool /q"},
      {"found in PATH", "PATH=\"$PWD:$PATH\" tool /q"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(root_ / "TOOLS");
    const std::string dir = WorkDir("TOOLS");
    WriteFile(dir + "/a.txt", "a");
    std::filesystem::copy_file(VelmorBinary(), dir + "/tool");
    std::filesystem::copy_file(VelmorBinary(), dir + "/copy");
    const RunResult result = RunShell(dir, c.command, DriveC());
    ExpectQuietRun(result, false);
    // a.txt and the copy are renamed, in byte order of their names.
    EXPECT_EQ(ListNames(dir),
              (std::vector<std::string>{"TOOLS_1.txt", "TOOLS_2.", "tool"}));
  }
  std::filesystem::remove_all(root_ / "TOOLS");
}
