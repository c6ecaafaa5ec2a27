// The built velmor run as a user runs it, the one way every suite starts it.
//
//   RunVelmor    runs it to the end on pipes, or on a terminal of a given
//                width (RunOptions::TerminalWidth), optionally under a
//                wrapper such as strace; returns what it wrote
//   RunOn        the same, a command line in a directory on a drive C:
//   RunShell     a shell command line with $VELMOR set to the binary
//   Spawned      a run in the background, to be watched and signalled
//   TranscriptLines, RenderScreen
//                what a pipe's transcript and a terminal's screen show
#ifndef VELMOR_TESTS_SUPPORT_LAUNCH_H_
#define VELMOR_TESTS_SUPPORT_LAUNCH_H_

#include <string>
#include <string_view>
#include <vector>

struct RunResult {
  std::string Output;
  std::string Errors;  // standard error, kept apart on pipes (RunVelmor)
  int ExitCode = -1;
};

struct RunOptions {
  std::string Cwd;
  std::vector<std::string> Arguments;
  std::string DriveC;  // VELMOR_DRIVE_C; empty leaves it unset
  // When given, HOME, with XDG_STATE_HOME unset: the default drive C: lies
  // below it.
  std::string Home;
  std::string Input;  // written to standard input (then closed on pipes)
  // Above 0: standard input and output are a terminal of this many columns
  // (and 40 rows) instead of pipes, standard error too.
  int TerminalWidth = 0;
  // A command line that runs velmor (such as strace and its options),
  // looked up in PATH; velmor and its arguments follow it.
  std::vector<std::string> Wrapper;
};

// The path of the built binary under test.
const char* VelmorBinary();

// Runs the built velmor and collects its output.
RunResult RunVelmor(const RunOptions& options);

// The binary with arguments in cwd, on drive_c, to its end.
RunResult RunOn(const std::string& drive_c, const std::string& cwd,
                std::vector<std::string> arguments);

// Runs command under sh -c in cwd, with VELMOR set to the built binary and
// VELMOR_DRIVE_C to drive_c; returns what it writes to standard output.
RunResult RunShell(const std::string& cwd, const std::string& command,
                   const std::string& drive_c);

// A velmor started in the background, to be watched and signalled.
class Spawned {
 public:
  explicit Spawned(const RunOptions& options);  // standard input stays open
  ~Spawned();
  Spawned(const Spawned&) = delete;
  Spawned& operator=(const Spawned&) = delete;
  // Reads output until it holds text or the process ends; true if it does.
  bool WaitForOutput(std::string_view text);
  void Signal(int signal_number);
  void CloseInput();
  RunResult Finish();  // reads to the end and reaps the process

 private:
  int pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string seen_;
};

// The transcript a run writes into a pipe, as lines without their CR LF.
std::vector<std::string> TranscriptLines(const std::string& output);

// The output of a Unix option (--dry-run, --help), as lines without their
// LF.
std::vector<std::string> PlainLines(const std::string& output);

// The screen a terminal shows after bytes: printable characters, CR, LF,
// and the sequences the console sends (clear screen, cursor to a column).
std::vector<std::string> RenderScreen(const std::string& bytes, int width);

// text in single quotes for sh.
std::string ShellQuote(std::string_view text);

#endif  // VELMOR_TESTS_SUPPORT_LAUNCH_H_
