// The entry: help, options, the argument rule and the failure report.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

#include "tests/e2e/e2e.h"

TEST_F(EndToEnd, HelpScreenWaitsForEnterAndTouchesNothing) {
  const std::string dir = WorkDir("DOCS");
  WriteFile(dir + "/a.txt", "a");
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"/?"}, {"--help"}, {"/?", "/q"}, {"\"/?\""}}) {
    for (const std::string input : {"\n", "", "some words\r\n"}) {
      const RunResult result = Velmor(dir, arguments, input);
      EXPECT_EQ(result.Output, HelpScreen()) << arguments[0];
      EXPECT_EQ(result.ExitCode, 0);
    }
  }
  EXPECT_EQ(ListNames(dir), (std::vector<std::string>{"a.txt"}));
  EXPECT_TRUE(ListNames(DriveC()).empty());
}

TEST_F(EndToEnd, OptionsAreReadBeforeAnything) {
  const std::string dir = WorkDir("DOCS");
  WriteFile(dir + "/a.txt", "a");
  MakeDir(dir + "/photos");
  struct Case {
    std::string argument;
    std::string output;
  } cases[] = {
      {"--version", "velmor 0.9.1\r\n"},
      {"-x", "Unknown option: -x\r\n"},
      {"--dry-runx", "Unknown option: --dry-runx\r\n"},
      {"-", "Unknown option: -\r\n"},
      {"photos", "Unknown option: photos\r\n"},
      {"a.txt", "Unknown option: a.txt\r\n"},
      {dir, "Unknown option: " + dir + "\r\n"},
      {"-\x1b[2J\r\x7f", "Unknown option: -\\x1B[2J\\x0D\\x7F\r\n"},
  };
  for (const Case& c : cases) {
    const RunResult result = Velmor(dir, {c.argument, "/q"});
    EXPECT_EQ(result.Output, c.output) << c.argument;
    EXPECT_EQ(result.ExitCode, 0);
  }
  EXPECT_EQ(ListNames(dir), (std::vector<std::string>{"a.txt", "photos"}));
  EXPECT_TRUE(ListNames(DriveC()).empty()) << "nothing read or created";
}

TEST_F(EndToEnd, TheQuietTestIsExact) {
  const std::string dir = WorkDir("EMPTY");
  for (const std::string argument : {"/q", "/Q", "\"/q\""}) {
    const RunResult result = Velmor(dir, {argument});
    EXPECT_EQ(result.Output, Screen({kQuietLine, kDoneLine})) << argument;
    EXPECT_EQ(result.ExitCode, 0);
  }
  // Everything else is a normal run with the banner.
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{},
                                                    {"-?"},
                                                    {"/h"},
                                                    {"/q "},
                                                    {"/qq"},
                                                    {"nothing-here"},
                                                    {"x", "/q"},
                                                    {""}}) {
    const RunResult result = Velmor(dir, arguments);
    EXPECT_EQ(result.Output.substr(0, Screen(BannerLines()).size()),
              Screen(BannerLines()))
        << (arguments.empty() ? "(none)" : arguments[0]);
    EXPECT_EQ(result.ExitCode, 0);
  }
  EXPECT_TRUE(ListNames(dir).empty());
  EXPECT_TRUE(ListNames(DriveC()).empty());
}

TEST_F(EndToEnd, ANormalRunOfAnEmptyDirectory) {
  const std::string dir = WorkDir("EMPTY");
  const RunResult result = Velmor(dir);
  EXPECT_EQ(result.Output, Screen(RunLines(0, 0)));
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_TRUE(ListNames(dir).empty()) << "no staging directory left";
  EXPECT_TRUE(ListNames(DriveC()).empty()) << "no work file left";
}

TEST_F(EndToEnd, AProcessorExceptionWritesTheFailureReport) {
  RunOptions options;
  options.Cwd = WorkDir("DOCS");
  options.DriveC = DriveC();
  options.Arguments = {"/?"};
  Spawned velmor(options);
  ASSERT_TRUE(velmor.WaitForOutput(kPressEnterLine));
  velmor.Signal(SIGSEGV);
  const RunResult result = velmor.Finish();
  EXPECT_EQ(result.ExitCode, 0);
  const std::string report =
      result.Output.substr(result.Output.find("continue...") + 11);
  EXPECT_THAT(
      report,
      testing::MatchesRegex(
          "Exception occured: Access violation exception \\(EGPFault\\) "
          "occured\r\nat CS:EIP  =\\$[0-9A-F]{8}:\\$([0-9A-F]{8}|[0-9A-F]{16})"
          "\r\nProgram is terminated.\r\n"));
}

TEST_F(EndToEnd, AnotherRunMakesItWait) {
  const std::string dir = WorkDir("DOCS");
  WriteFile(dir + "/a.txt", "a");
  const int held = open(DriveC().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  RunOptions options;
  options.Cwd = dir;
  options.DriveC = DriveC();
  options.Arguments = {"/q"};
  Spawned velmor(options);
  ASSERT_TRUE(velmor.WaitForOutput(std::string(kWaitingLine) + "\r\n"));
  EXPECT_EQ(ListNames(dir), (std::vector<std::string>{"a.txt"}))
      << "nothing done while waiting";
  close(held);
  const RunResult result = velmor.Finish();
  EXPECT_EQ(result.Output, Screen({kQuietLine, kWaitingLine, kDoneLine}));
  EXPECT_EQ(ListNames(dir), (std::vector<std::string>{"DOCS_1.txt"}));
}

TEST_F(EndToEnd, APipeClosedEarlyDoesNotStopTheRun) {
  const std::string dir = WorkDir("MANY");
  for (int i = 0; i < 300; ++i)
    WriteFile(dir + "/f" + std::to_string(i) + ".dat", "x");
  const RunResult result =
      RunShell(dir, "\"$VELMOR\" | head -n 3; \"$VELMOR\" | true", DriveC());
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_EQ(TranscriptLines(result.Output).size(), 3u);
  const std::vector<std::string> names = ListNames(dir);
  ASSERT_EQ(names.size(), 300u);
  EXPECT_EQ(names.front(), "MANY_001.dat");
  EXPECT_EQ(names.back(), "MANY_300.dat");
  EXPECT_TRUE(ListNames(DriveC()).empty());
}

// AddressSanitizer reserves far more memory than the limit allows.
#if !defined(__SANITIZE_ADDRESS__)
TEST_F(EndToEnd, AHeapFailureWritesTheFailureReport) {
  const std::string dir = WorkDir("BIG");
  for (int i = 0; i < 60000; ++i) {
    WriteFile(dir + "/a_long_name_for_a_file_" + std::to_string(i) + ".dat",
              "x");
  }
  // The listing of the directory needs more memory than the limit leaves.
  const RunResult result =
      RunShell(dir, "ulimit -d 1800 && \"$VELMOR\" /q", DriveC());
  EXPECT_EQ(
      result.Output,
      Screen({kQuietLine, "Exception occured: Out of memory (EOutOfMemory)",
              "Program is terminated."}));
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_EQ(ListNames(dir).size(), 60001u)
      << "nothing moved; the staging directory stays";
}
#endif
