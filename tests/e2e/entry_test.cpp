// The entry: help, options, the argument rule and the failure report.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

#include "tests/e2e/e2e.h"

// Drives the built program from outside and judges it by its output, its exit status and what it
// leaves on disk. A test fills a directory from WorkDir and starts the program there: Velmor and
// RunVelmor for a plain run, OnTerminal for a terminal, RunShell for a shell line, and Spawned
// where the test must act while the program still runs. DriveC() is the drive the fixture offers
// for work files and undo history, so a command that should do nothing must leave it empty. With
// Spawned the order counts: wait for a known line, act, then call Finish.
TEST_F(EndToEnd, HelpScreenWaitsForEnterAndTouchesNothing) {
  const std::string dir = WorkDir("DOCS");
  WriteFile(dir + "/a.txt", "a");
  // The second form shows that a word after "/?" is ignored; the third has the quote characters
  // inside the argument itself.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"/?"}, {"/?", "/q"}, {"\"/?\""}}) {
    // Enter, an input that ends at once and a line of text must each end the wait, or the run
    // would hang.
    for (const std::string input : {"\n", "", "some words\r\n"}) {
      const RunResult result = Velmor(dir, arguments, input);
      EXPECT_EQ(result.Output, HelpScreen()) << arguments[0];
      EXPECT_EQ(result.ExitCode, 0);
    }
  }
  // Checked once after all nine runs (three forms by three inputs), since they share the directory
  // and a change made by one would still show.
  EXPECT_EQ(ListNames(dir), (std::vector<std::string>{"a.txt"}));
  EXPECT_TRUE(ListNames(DriveC()).empty());
}

// Every known form of the first argument does what it names, and so does
// --dry-run --undo; every other argument, of whatever kind, and any
// argument after a Unix option's command, is refused on standard error with
// status 2 and changes nothing: not the directory, not drive C:, and not even
// the default drive C: under HOME.
TEST_F(EndToEnd, TheFirstArgumentIsAKnownFormOrRefused) {
  // Also picks how the output is compared: whole for kNone, by its start for kRenames.
  enum class Effect { kNone, kRenames };
  // The rows below are brace-initialised by position, so the order of these fields must not
  // change.
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string output;  // all of standard output, or its start for a run
    // Compared whole in every row, so "" demands a silent standard error.
    std::string errors;
    Effect effect;
  };
  // Fixed for every row, because each directory is called DOCS and holds one file: the directory's
  // name gives the prefix, numbering starts at 1 and the extension stays. The subdirectory photos
  // is not counted.
  const std::string dry_run =
      PlainText({"a.txt -> DOCS_1.txt",
                 "Files to rename: 1, read-only files to release: 0."});
  const std::string banner = Screen(BannerLines());
  const std::string quiet = Screen({kQuietLine, kDoneLine});
  const std::string kEmpty = "\"\" (an empty argument)";
  // Builds the row for a refusal. The message names the argument refused, which is the first
  // unless echoed says otherwise: {"--undo", "x"} must name x, while {"--append", "--undo"} names
  // --append. Give echoed too where the message shows the argument in another form, as a tab
  // becomes \x09.
  const auto refused = [](std::vector<std::string> arguments,
                          std::string echoed = "") {
    // An empty echoed means "not given", which is why the rows that refuse an empty argument pass
    // kEmpty.
    if (echoed.empty()) echoed = arguments[0];
    return Case{arguments, 2, "", UnknownOptionText(echoed), Effect::kNone};
  };
  const std::vector<Case> cases = {
      // The known forms.
      {{}, 0, banner, "", Effect::kRenames},
      {{""}, 0, banner, "", Effect::kRenames},
      {{"\"\""}, 0, banner, "", Effect::kRenames},
      {{"/q"}, 0, quiet, "", Effect::kRenames},
      {{"/Q"}, 0, quiet, "", Effect::kRenames},
      {{"\"/q\""}, 0, quiet, "", Effect::kRenames},
      {{"/q", "more", "words"}, 0, quiet, "", Effect::kRenames},
      {{"/Q", "--dry-run"}, 0, quiet, "", Effect::kRenames},
      {{"/q", ""}, 0, quiet, "", Effect::kRenames},
      {{"--quiet"}, 0, quiet, "", Effect::kRenames},
      refused({"--quiet", "x"}, "x"),
      refused({"--quiet", "/q"}, "/q"),
      refused({"--quiet", "--dry-run"}, "--dry-run"),
      refused({"--Quiet"}),
      // The modifiers are carried out (with no numbered entry an append is
      // a plain run); after "/q" a plain quiet run ignores them.
      {{"/q", "--append"}, 0, quiet, "", Effect::kRenames},
      {{"/q", "--group"}, 0, quiet, "", Effect::kRenames},
      {{"--append"}, 0, banner, "", Effect::kRenames},
      {{"--widen", "--append"}, 0, banner, "", Effect::kRenames},
      {{"--append", "/q"}, 0, quiet, "", Effect::kRenames},
      {{"--append", "--quiet"}, 0, quiet, "", Effect::kRenames},
      {{"--append", "--dry-run"},
       0,
       PlainText({"a.txt -> DOCS_1.txt",
                  "Files to rename: 1, read-only files to release: 0.",
                  "Files that keep their numbers: 0."}),
       "",
       Effect::kNone},
      {{"--append", "--group"}, 0, banner, "", Effect::kRenames},
      {{"--group", "--widen", "--append", "--dry-run"},
       0,
       PlainText({"a.txt -> DOCS_1.txt",
                  "Files to rename: 1, read-only files to release: 0.",
                  "Files that keep their numbers: 0."}),
       "",
       Effect::kNone},
      refused({"--append", "--undo"}),
      refused({"--undo", "--widen", "--append"}, "--widen"),
      refused({"--append", "--help"}),
      refused({"--append", "--append"}, "--append"),
      refused({"--recursive", "--recursive"}, "--recursive"),
      refused({"--recursive", "--version"}, "--recursive"),
      refused({"--json", "--help"}, "--json"),
      refused({"--version", "--json"}, "--json"),
      refused({"--json", "--json"}, "--json"),
      {{"--order=natural"}, 0, banner, "", Effect::kRenames},
      {{"--order=mtime"}, 0, banner, "", Effect::kRenames},
      {{"--group"}, 0, banner, "", Effect::kRenames},
      {{"--group", "--order=natural", "--quiet"},
       0,
       quiet,
       "",
       Effect::kRenames},
      {{"--order=mtime", "--dry-run", "--group"},
       0,
       dry_run,
       "",
       Effect::kNone},
      refused({"--undo", "--group"}, "--group"),
      refused({"--group", "--group"}, "--group"),
      refused({"--widen"}),
      {{"--dry-run"}, 0, dry_run, "", Effect::kNone},
      {{"--help"}, 0, PlainText(UsageLines()), "", Effect::kNone},
      {{"--version"}, 0, "velmor 0.9.1\n", "", Effect::kNone},
      // Slash forms.
      refused({"/x"}),
      refused({"/h"}),
      refused({"/H"}),
      refused({"/?x"}),
      refused({"/? "}),
      refused({"/q "}),
      refused({"/qq"}),
      refused({"/dry-run"}),
      refused({"/"}),
      // Dash forms.
      refused({"-?"}),
      refused({"-q"}),
      refused({"-"}),
      refused({"--"}),
      refused({"--HELP"}),
      refused({"--dry"}),
      refused({"--dry-runx"}),
      refused({"--help=all"}),
      refused({"--version "}),
      refused({"--undo="}),
      refused({"--UNDO"}),
      // After --undo, only --dry-run.
      {{"--undo"}, 0, PlainText({kNothingToUndoLine}), "", Effect::kNone},
      {{"--undo", "--dry-run"},
       0,
       PlainText({kNothingToUndoLine}),
       "",
       Effect::kNone},
      refused({"--undo", "x"}, "x"),
      refused({"--undo", "/q"}, "/q"),
      refused({"--undo", "--undo"}, "--undo"),
      refused({"--undo", "--dry-run "}, "--dry-run "),
      refused({"--undo", "--dry-run", "x"}, "x"),
      // --dry-run --undo is the same command; after any other Unix option,
      // nothing.
      {{"--dry-run", "--undo"},
       0,
       PlainText({kNothingToUndoLine}),
       "",
       Effect::kNone},
      refused({"--dry-run", "--undo", "--undo"}, "--undo"),
      refused({"--dry-run", "x"}, "x"),
      refused({"--dry-run", "/q"}, "/q"),
      refused({"--dry-run", "--dry-run"}, "--dry-run"),
      refused({"--help", "x"}, "x"),
      refused({"--version", "--help"}, "--help"),
      // An empty argument (a variable that expanded to nothing) stands
      // alone or is refused: it never ends the command line.
      refused({"", "--dry-run"}, kEmpty),
      refused({"\"\"", "--dry-run"}, kEmpty),
      refused({"", "--undo"}, kEmpty),
      refused({"", ""}, kEmpty),
      refused({"--undo", "", "--dry-run"}, kEmpty),
      refused({"--dry-run", ""}, kEmpty),
      refused({"--undo", "--dry-run", ""}, kEmpty),
      refused({"--version", ""}, kEmpty),
      // Plain words, also before a known form.
      refused({"help"}),
      refused({"nothing-here"}),
      refused({"x", "/q"}),
      // Paths: a file, a directory, the directory itself, a pattern.
      refused({"a.txt"}),
      refused({"photos"}),
      refused({root_.path()}),
      refused({"."}),
      refused({"*"}),
      // Blanks.
      refused({" "}),
      refused({"  /q"}),
      refused({"\t"}, "\\x09"),
      // Bytes that are not UTF-8, and control bytes, which are escaped.
      refused({"caf\xe9"}),
      refused({"\xff\xfe"}),
      refused({"-\x1b[2J\r\x7f"}, "-\\x1B[2J\\x0D\\x7F"),
  };
  // The index gives each row its own base directory (case0, case1 and so on), so the rows may
  // stand in any order. In a shared one, the first renaming row would leave the next without
  // a.txt.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    // The row without arguments has no element 0 to read, and other rows hold control bytes that
    // would garble the failure message.
    const std::string shown =
        c.arguments.empty() ? "(none)" : Printable(c.arguments[0]);
    const std::string base = WorkDir("case" + std::to_string(i));
    // The last part of the path must be DOCS, since the new names take their prefix from it; the
    // case number therefore goes into the parent.
    const std::string dir = base + "/DOCS";
    const std::string home = base + "/home";
    MakeDir(dir);
    MakeDir(home);
    WriteFile(dir + "/a.txt", "a");
    // Gives the argument "photos" a real directory to name, and shows that a run leaves a
    // subdirectory's name alone.
    MakeDir(dir + "/photos");
    // DriveC stays unset so that the program falls back on its default under Home. If it were set,
    // the check for an empty home would prove nothing.
    RunOptions options;
    options.Cwd = dir;
    options.Home = home;
    options.Arguments = c.arguments;
    const RunResult result = RunVelmor(options);
    EXPECT_EQ(result.ExitCode, c.status) << shown;
    EXPECT_EQ(result.Errors, c.errors) << shown;
    if (c.effect == Effect::kNone) {
      EXPECT_EQ(result.Output, c.output) << shown;
      EXPECT_EQ(ListNames(dir), (std::vector<std::string>{"a.txt", "photos"}))
          << shown;
      // The name alone would not show a file that was rewritten in place.
      EXPECT_EQ(ReadFile(dir + "/a.txt"), "a") << shown;
      EXPECT_TRUE(ListNames(home).empty())
          << shown << ": the default drive C: is not even made";
    } else {
      EXPECT_TRUE(result.Output.starts_with(c.output))
          << shown << "\n"
          << Printable(result.Output);
      EXPECT_EQ(ListNames(dir),
                (std::vector<std::string>{"DOCS_1.txt", "photos"}))
          << shown;
    }
  }
  // No row was pointed at this drive, so anything found here came from a run that ignored its own
  // home.
  EXPECT_TRUE(ListNames(DriveC()).empty());
}

// --help and --version are for Unix users: on a terminal too they write
// plain lines, never clear the screen and never wait for input.
TEST_F(EndToEnd, TheUnixOptionsNeverWaitOnATerminal) {
  const std::string dir = WorkDir("DOCS");
  WriteFile(dir + "/a.txt", "a");
  const struct {
    std::string argument;
    std::vector<std::string> lines;
  } cases[] = {
      {"--help", UsageLines()},
      {"--version", {"velmor 0.9.1"}},
  };
  for (const auto& c : cases) {
    // The width here and the one given to RenderScreen must agree, or long lines would wrap at
    // different columns.
    const RunResult result = OnTerminal(dir, {c.argument}, 80);
    EXPECT_EQ(result.ExitCode, 0) << c.argument;
    // Terminal control sequences begin with the escape byte, so its absence rules them all out at
    // once.
    EXPECT_EQ(result.Output.find('\x1b'), std::string::npos)
        << c.argument << ": no screen cleared, no cursor moved";
    // Rows left blank at the bottom of the screen are not output. The test for an empty vector
    // comes first, so a wholly blank screen never reaches back() on nothing.
    std::vector<std::string> rows = RenderScreen(result.Output, 80);
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    EXPECT_EQ(rows, c.lines) << c.argument;
  }
  EXPECT_EQ(ListNames(dir), (std::vector<std::string>{"a.txt"}));
  EXPECT_TRUE(ListNames(DriveC()).empty());
}

// With nothing to rename the run still prints its full transcript, and the empty drive C: shows
// that it records no undo journal either.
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
  // The help screen's prompt holds the program at a known point. A signal sent earlier could
  // arrive before the program is ready to report it.
  ASSERT_TRUE(velmor.WaitForOutput(kPressEnterLine));
  velmor.Signal(SIGSEGV);
  const RunResult result = velmor.Finish();
  EXPECT_EQ(result.ExitCode, 0);
  // "continue..." is 11 characters long, so the report starts right after the prompt.
  const std::string report =
      result.Output.substr(result.Output.find("continue...") + 11);
  // MatchesRegex must match the whole text, so nothing may follow the last line. The address
  // differs between runs and may have 8 or 16 digits; the spelling "occured" is the program's own
  // and must match as it stands.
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
  // The test plays the other run by locking the drive's directory itself. O_CLOEXEC matters: a
  // flock lock belongs to the open file, so a child that inherited the descriptor would keep the
  // lock alive after the close below.
  const int held = open(DriveC().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Must be held before the program starts. A failed open is caught here as well, because flock
  // refuses a descriptor of -1.
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  RunOptions options;
  options.Cwd = dir;
  options.DriveC = DriveC();
  options.Arguments = {"/q"};
  Spawned velmor(options);
  // Only once this line is out has the program reached the lock, so only then does the listing
  // below mean anything.
  ASSERT_TRUE(velmor.WaitForOutput(std::string(kWaitingLine) + "\r\n"));
  EXPECT_EQ(ListNames(dir), (std::vector<std::string>{"a.txt"}))
      << "nothing done while waiting";
  // Closing the one descriptor releases the lock. It has to come before Finish, which would
  // otherwise wait for a program that is itself waiting.
  close(held);
  const RunResult result = velmor.Finish();
  EXPECT_EQ(result.Output, Screen({kQuietLine, kWaitingLine, kDoneLine}));
  EXPECT_EQ(ListNames(dir), (std::vector<std::string>{"DOCS_1.txt"}));
}

TEST_F(EndToEnd, APipeClosedEarlyDoesNotStopTheRun) {
  const std::string dir = WorkDir("MANY");
  for (int i = 0; i < 300; ++i)
    WriteFile(dir + "/f" + std::to_string(i) + ".dat", "x");
  // The first reader leaves after three lines and the second reads nothing; the second run also
  // starts from names that are already numbered.
  const RunResult result =
      RunShell(dir, "\"$VELMOR\" | head -n 3; \"$VELMOR\" | true", DriveC());
  EXPECT_EQ(result.ExitCode, 0);
  // These are the three lines head let through; what the second run wrote went to true, which
  // prints nothing.
  EXPECT_EQ(TranscriptLines(result.Output).size(), 3u);
  const std::vector<std::string> names = ListNames(dir);
  ASSERT_EQ(names.size(), 300u);
  // Numbers are padded to the width of the count: 300 files need three digits, so the sorted
  // listing runs from 001 to 300.
  EXPECT_EQ(names.front(), "MANY_001.dat");
  EXPECT_EQ(names.back(), "MANY_300.dat");
  // Looks for work files alone, since runs that rename rightly leave their undo history on this
  // drive.
  EXPECT_TRUE(WorkFilesOn(DriveC()).empty());
}

// AddressSanitizer reserves far more memory than the limit allows.
#if !defined(__SANITIZE_ADDRESS__)
TEST_F(EndToEnd, AHeapFailureWritesTheFailureReport) {
  const std::string dir = WorkDir("BIG");
  // Each name has 27 fixed characters and up to five digits, so the names alone come to 1,908,890
  // bytes, more than the 1,843,200 that a limit of 1800 KiB allows.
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
  // The 60,000 files and the staging directory, which is made before the listing runs out of
  // memory.
  EXPECT_EQ(ListNames(dir).size(), 60001u)
      << "nothing moved; the staging directory stays";
}
#endif
