// The built velmor run as a user runs it.
#include "tests/support/launch.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <utility>

namespace {

// What the child does once its standard streams are in place: the
// directory, the environment, then velmor (or sh -c with a command).
[[noreturn]] void BecomeVelmor(const RunOptions& options,
                               const char* shell_command) {
  // This runs in the forked child, so each failure leaves by _exit: a return or exit would carry
  // on the test program a second time or flush its buffers twice. The test sees such a failure as
  // exit code 127.
  if (!options.Cwd.empty() && chdir(options.Cwd.c_str()) != 0) _exit(127);
  // An empty DriveC takes the variable away, so that a value from the tester's own environment
  // does not reach the run.
  if (options.DriveC.empty()) {
    unsetenv("VELMOR_DRIVE_C");
  } else {
    setenv("VELMOR_DRIVE_C", options.DriveC.c_str(), 1);
  }
  if (!options.Home.empty()) {
    setenv("HOME", options.Home.c_str(), 1);
    unsetenv("XDG_STATE_HOME");
  }
  // Lets a shell command call the binary as "$VELMOR". With a command, Wrapper and Arguments are
  // not used.
  setenv("VELMOR", VELMOR_BINARY, 1);
  if (shell_command != nullptr) {
    execl("/bin/sh", "sh", "-c", shell_command, static_cast<char*>(nullptr));
    _exit(127);
  }
  // The pointers lead into options, which lives until exec replaces the process. The wrapper comes
  // first: {"strace", "-f"} with the argument "/q" runs strace -f, the binary, /q, and execvp
  // looks for strace in PATH.
  std::vector<char*> argv;
  for (const std::string& part : options.Wrapper)
    argv.push_back(const_cast<char*>(part.c_str()));
  argv.push_back(const_cast<char*>(VELMOR_BINARY));
  for (const std::string& argument : options.Arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  _exit(127);
}

// Starts the child on a new terminal; input and output are the terminal's
// master side.
pid_t StartOnTerminal(const RunOptions& options, const char* shell_command,
                      int& input, int& output) {
  winsize size{};
  size.ws_row = 40;
  size.ws_col = static_cast<unsigned short>(options.TerminalWidth);
  int master = -1;
  // In the child forkpty makes the terminal standard input, output and error at once, so there is
  // no separate stream of errors to hand back.
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) throw std::runtime_error("forkpty");
  if (pid == 0) BecomeVelmor(options, shell_command);
  output = master;
  // Closing the input must not hang up the terminal, so it is a second
  // descriptor of the same side.
  input = dup(master);
  return pid;
}

// Starts the child with pipes on both ends; with errors, standard error
// too gets a pipe of its own (else it is the test's).
pid_t Start(const RunOptions& options, const char* shell_command, int& input,
            int& output, int* errors = nullptr) {
  if (options.TerminalWidth > 0)
    return StartOnTerminal(options, shell_command, input, output);
  // The -1 pair marks an error pipe that was not asked for; the closing loop in the child skips
  // it.
  int to_child[2], from_child[2], errors_from_child[2] = {-1, -1};
  if (pipe(to_child) != 0 || pipe(from_child) != 0 ||
      (errors != nullptr && pipe(errors_from_child) != 0))
    throw std::runtime_error("pipe");
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    dup2(to_child[0], STDIN_FILENO);
    dup2(from_child[1], STDOUT_FILENO);
    if (errors != nullptr) dup2(errors_from_child[1], STDERR_FILENO);
    // The child must not keep the originals: with to_child[1] still open in it, it would never see
    // the end of its own input.
    for (const int fd : {to_child[0], to_child[1], from_child[0], from_child[1],
                         errors_from_child[0], errors_from_child[1]}) {
      if (fd >= 0) close(fd);
    }
    BecomeVelmor(options, shell_command);
  }
  // The test's copies of the child's ends have to go too; while from_child[1] stays open here,
  // reading the output never comes to an end.
  close(to_child[0]);
  close(from_child[1]);
  input = to_child[1];
  output = from_child[0];
  if (errors != nullptr) {
    close(errors_from_child[1]);
    *errors = errors_from_child[0];
  }
  return pid;
}

int Reap(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal is reported as a shell does it: SIGKILL, 9, gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Reads until the end of a pipe, or the EIO of a terminal whose last
// process has gone.
void ReadToEnd(int fd, std::string& output) {
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    output.append(buffer, static_cast<std::size_t>(got));
  }
}

// Reads output and errors (when open) until both end, whichever the child
// writes to, so that neither pipe fills while the other is read.
void ReadBothToEnd(int output, int errors, RunResult& result) {
  // On a terminal errors is -1; poll passes over it, and the loop ends with output alone.
  pollfd fds[2] = {{output, POLLIN, 0}, {errors, POLLIN, 0}};
  std::string* into[2] = {&result.Output, &result.Errors};
  char buffer[65536];
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // Any event leads to a read, not just POLLIN: a closed pipe may report only POLLHUP, and the
      // read then finds the end. Waiting for POLLIN would loop without end.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        fds[i].fd = -1;  // poll skips a negative descriptor
        continue;
      }
      into[i]->append(buffer, static_cast<std::size_t>(got));
    }
  }
}

RunResult RunToEnd(const RunOptions& options, const char* shell_command) {
  int input, output, errors = -1;
  const pid_t pid = Start(options, shell_command, input, output, &errors);
  if (!options.Input.empty()) {
    [[maybe_unused]] const ssize_t ignored =
        write(input, options.Input.data(), options.Input.size());
  }
  // Closing after the input is what shows a child on a pipe the end of it, so a run that reads to
  // the end can finish.
  close(input);
  RunResult result;
  ReadBothToEnd(output, errors, result);
  close(output);
  if (errors >= 0) close(errors);
  // Reaped after both streams have ended: a child blocked on a full pipe would never exit if it
  // were waited for first.
  result.ExitCode = Reap(pid);
  return result;
}

}  // namespace

const char* VelmorBinary() { return VELMOR_BINARY; }

RunResult RunVelmor(const RunOptions& options) {
  return RunToEnd(options, nullptr);
}

RunResult RunOn(const std::string& drive_c, const std::string& cwd,
                std::vector<std::string> arguments) {
  RunOptions options;
  options.Cwd = cwd;
  options.DriveC = drive_c;
  options.Arguments = std::move(arguments);
  return RunToEnd(options, nullptr);
}

RunResult RunShell(const std::string& cwd, const std::string& command,
                   const std::string& drive_c) {
  RunOptions options;
  options.Cwd = cwd;
  options.DriveC = drive_c;
  return RunToEnd(options, command.c_str());
}

Spawned::Spawned(const RunOptions& options) {
  // No error pipe is asked for, so without a terminal standard error goes where the test's own
  // goes. options.Input is not written here.
  pid_ = Start(options, nullptr, input_, output_);
}

Spawned::~Spawned() {
  if (pid_ > 0) {
    // SIGKILL cannot be caught or held off, so a test that gives up early does not hang in Finish,
    // which then reaps the child.
    kill(pid_, SIGKILL);
    Finish();
  }
}

bool Spawned::WaitForOutput(std::string_view text) {
  char buffer[4096];
  // The search covers all that was read so far, so text that came earlier, or in two pieces, is
  // found. There is no time limit; false means the output ended or could not be read.
  while (seen_.find(text) == std::string::npos) {
    const ssize_t got = read(output_, buffer, sizeof buffer);
    if (got <= 0) return false;
    seen_.append(buffer, static_cast<std::size_t>(got));
  }
  return true;
}

void Spawned::Signal(int signal_number) { kill(pid_, signal_number); }

void Spawned::CloseInput() {
  if (input_ >= 0) close(input_);
  // Finish calls this again, and a second close could hit a descriptor opened since under the same
  // number.
  input_ = -1;
}

RunResult Spawned::Finish() {
  CloseInput();
  RunResult result;
  // Adds to what WaitForOutput already took, so Output holds the whole run from its start.
  ReadToEnd(output_, seen_);
  close(output_);
  result.Output = seen_;
  result.ExitCode = Reap(pid_);
  // Tells the destructor that there is nothing left to kill or reap. Call Finish once, as it
  // closes output_.
  pid_ = -1;
  return result;
}

namespace {

// output cut at every line_end; an unended last line counts too.
std::vector<std::string> SplitLines(const std::string& output,
                                    std::string_view line_end) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Empty lines are kept and an end at the very end adds none: "a\n\nb\n" gives "a", "" and "b".
  // line_end must not be empty, or start would not move on.
  for (std::size_t end;
       (end = output.find(line_end, start)) != std::string::npos;
       start = end + line_end.size()) {
    lines.push_back(output.substr(start, end - start));
  }
  if (start < output.size()) lines.push_back(output.substr(start));
  return lines;
}

}  // namespace

std::vector<std::string> TranscriptLines(const std::string& output) {
  // A terminal in its usual mode sends a line feed as "\r\n", so a lone "\n" does not cut a line
  // here.
  return SplitLines(output, "\r\n");
}

std::vector<std::string> PlainLines(const std::string& output) {
  return SplitLines(output, "\n");
}

std::vector<std::string> RenderScreen(const std::string& bytes, int width) {
  std::vector<std::string> rows(1);
  std::size_t row = 0, column = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      // Moves down and keeps the column; going back to the left edge is left to "\r". The row
      // grows by one at a time, so one new row is enough.
      if (++row == rows.size()) rows.emplace_back();
    } else if (c == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      std::size_t end = i + 2;
      while (end < bytes.size() &&
             (isdigit(static_cast<unsigned char>(bytes[end])) ||
              bytes[end] == ';')) {
        ++end;
      }
      const std::string arguments = bytes.substr(i + 2, end - i - 2);
      // A sequence cut off by the end of bytes gets '?', which matches no command, and i = end
      // then ends the loop. Commands other than G, H and J are skipped without a trace.
      const char command = end < bytes.size() ? bytes[end] : '?';
      // Columns count from 1 in the sequence and from 0 here: ESC[5G sets 4. The number must be
      // given, as stoi throws on an empty string.
      if (command == 'G')
        column = static_cast<std::size_t>(std::stoi(arguments)) - 1;
      if (command == 'H') row = column = 0;
      // Blanks the rows but keeps their number, so row still points at one of them.
      if (command == 'J') rows.assign(rows.size(), "");
      i = end;
    } else {
      if (column >= static_cast<std::size_t>(width))
        continue;  // no wrap needed here
      std::string& line = rows[row];
      // Fills the gap after a jump to the right: writing at column 5 of "ab" first makes it six
      // wide with blanks. One byte counts as one column.
      if (line.size() <= column) line.resize(column + 1, ' ');
      line[column++] = c;
    }
  }
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

std::string ShellQuote(std::string_view text) {
  // Inside single quotes the shell takes everything as it stands except the quote itself, which is
  // closed, escaped and opened again: it's becomes 'it'\''s'. Empty text gives '', still one
  // argument.
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}
