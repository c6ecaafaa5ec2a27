// On a terminal the console redraws the line in place; what the screen
// shows at the end must be what a pipe's transcript shows.
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "tests/e2e/e2e.h"

namespace {

// Only the end is cut: {"a", "", "b", "", ""} becomes {"a", "", "b"}, and a list of nothing but
// empty lines becomes an empty one.
std::vector<std::string> WithoutTrailingEmpty(std::vector<std::string> lines) {
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

}  // namespace

TEST_F(EndToEnd, ATerminalEndsWithTheScreenOfTheTranscript) {
  // Both names have four letters and both directories get the same files, so new names and counts
  // agree and the two outputs can be compared whole.
  const std::string on_pipe = WorkDir("PIPE");
  const std::string on_terminal = WorkDir("TERM");
  for (const std::string& dir : {on_pipe, on_terminal}) {
    for (int i = 0; i < 1500; ++i)
      WriteFile(dir + "/f" + std::to_string(i), "x");
    chmod((dir + "/f7").c_str(), 0444);
  }
  const RunResult piped = Velmor(on_pipe);
  const RunResult shown = OnTerminal(on_terminal, {}, 80);
  EXPECT_EQ(shown.ExitCode, 0);
  // ESC [ H is three bytes and ESC [ 2 J four, hence the seven.
  EXPECT_EQ(shown.Output.substr(0, 7), "\x1b[H\x1b[2J")
      << "the banner clears the screen";
  EXPECT_EQ(RenderScreen(shown.Output, 80),
            WithoutTrailingEmpty(TranscriptLines(piped.Output)));
  EXPECT_EQ(ListNames(on_terminal).size(), 1500u);
}

TEST_F(EndToEnd, ANarrowTerminalLeavesTheCursorWhereItIs) {
  const std::string dir = WorkDir("NARROW");
  for (int i = 0; i < 12; ++i) WriteFile(dir + "/f" + std::to_string(i), "x");
  const std::vector<std::string> screen =
      RenderScreen(OnTerminal(dir, {}, 50).Output, 50);
  ASSERT_GE(screen.size(), 3u);
  // The label fills 40 columns and "12Done" ends at column 46 of the 50. "Done" follows the count
  // at once, since a column further right, such as 60, does not exist here.
  EXPECT_EQ(screen[screen.size() - 2], UpTo(kLoop1Label, 40) + "12Done");
  EXPECT_EQ(screen.back(), UpTo(kLoop2Label, 40) + "12Done");
}

TEST_F(EndToEnd, TheHelpScreenOnATerminal) {
  const std::string dir = WorkDir("HELP");
  const RunResult shown = OnTerminal(dir, {"/?"}, 80, "\r");
  EXPECT_EQ(shown.ExitCode, 0);
  const std::vector<std::string> screen = RenderScreen(shown.Output, 80);
  ASSERT_FALSE(screen.empty());
  EXPECT_EQ(screen[0], std::string(79, '*'));
  EXPECT_EQ(screen[1],
            "       VELMOR - 0.9.1  OS/2  23JUN2000 - Helping Information");
  EXPECT_EQ(screen.back().substr(0, 27), kPressEnterLine);
}

TEST_F(EndToEnd, ATerminalGetsAFewRedrawsNotOneWriteANumber) {
  if (system("command -v strace >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "strace is not installed";
  const std::string dir = WorkDir("COUNT");
  for (int i = 0; i < 10000; ++i)
    WriteFile(dir + "/f" + std::to_string(i), "x");
  const std::string log = root_ / "writes.log";
  const RunResult shown =
      OnTerminal(dir, {}, 80, "",
                 {"strace", "-qq", "-e", "trace=write,writev", "-o", log});
  EXPECT_EQ(ListNames(dir).size(), 10000u);
  EXPECT_EQ(RenderScreen(shown.Output, 80),
            WithoutTrailingEmpty(RunLines(10000, 0)));
  // A C library may write a screen with write or writev.
  std::size_t writes = 0;
  const std::string trace = ReadFile(log);
  // Neither text occurs in the other, because of the "v" before the parenthesis, so no call is
  // counted twice.
  for (const char* call : {"write(1,", "writev(1,"}) {
    for (std::size_t at = 0; (at = trace.find(call, at)) != std::string::npos;
         ++at) {
      ++writes;
    }
  }
  // One write a number would be 20,000; a redraw every 1/60 s is a few dozen.
  EXPECT_GT(writes, 10u);
  EXPECT_LT(writes, 2000u);
}
