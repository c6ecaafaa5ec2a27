/*
 * Runs the program for the end-to-end tests and builds or decodes screen text. Velmor hands a run
 * to RunVelmor with the fixture's drive C:, while OnTerminal starts the binary itself on a
 * pseudo-terminal. The bytes OnTerminal collects can go through RenderScreen, which replays them
 * into rows to compare with expected lines.
 */
#include "tests/e2e/e2e.h"

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "screens/maker.h"

// The name matters to a test: a run names files after their directory, so DOCS leads to
// DOCS_1.txt.
std::string EndToEnd::WorkDir(const std::string& name) {
  const std::string dir = root_ / name;
  MakeDir(dir);
  return dir;
}

RunResult EndToEnd::Velmor(const std::string& cwd,
                           std::vector<std::string> arguments,
                           const std::string& input) {
  RunOptions options;
  options.Cwd = cwd;
  options.Arguments = std::move(arguments);
  options.DriveC = DriveC();
  options.Input = input;
  return RunVelmor(options);
}

std::string Screen(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

std::vector<std::string> BannerLines() {
  const std::string stars(79, '*');
  return {stars,
          std::string(" VELMOR - Version 0.9.1  OS/2  23JUN2000       ") +
              kMakerBannerCredit,
          stars,
          "     Type:   \"VELMOR /?\"   to show helping text.",
          "             \"VELMOR /q\"   to hide display massages.",
          stars,
          ""};
}

// Pads with blanks so that text appended next starts at column, counted from 1: UpTo("ab", 5) is
// four characters long. Longer text is not cut.
std::string UpTo(std::string text, std::size_t column) {
  text.resize(std::max(text.size(), column - 1), ' ');
  return text;
}

// Standard output and standard error both go to the terminal, so Output holds them mixed.
RunResult EndToEnd::OnTerminal(const std::string& cwd,
                               std::vector<std::string> arguments, int width,
                               const std::string& input,
                               std::vector<std::string> wrapper) {
  winsize size{};
  size.ws_row = 40;
  size.ws_col = static_cast<unsigned short>(width);
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  // The child leaves by _exit, so a failed chdir or exec does not run the test program's exit
  // handlers or flush its copied buffers.
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(127);
    setenv("VELMOR_DRIVE_C", DriveC().c_str(), 1);
    // A wrapper, if given, becomes the command and gets the binary as its argument.
    std::vector<char*> argv;
    for (std::string& part : wrapper) argv.push_back(part.data());
    argv.push_back(const_cast<char*>(VELMOR_BINARY));
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  if (!input.empty()) {
    [[maybe_unused]] const ssize_t ignored =
        write(master, input.data(), input.size());
  }
  RunResult result;
  char buffer[65536];
  // Reads to the end before waitpid, since a child blocked on a full terminal buffer would never
  // exit.
  for (;;) {
    const ssize_t got = read(master, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // EIO once the child has gone
    result.Output.append(buffer, static_cast<std::size_t>(got));
  }
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  // Death by a signal is told as shells tell it: SIGSEGV, 11, gives 139.
  result.ExitCode =
      WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

std::vector<std::string> RenderScreen(const std::string& bytes, int width) {
  std::vector<std::string> rows(1);
  std::size_t row = 0, column = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      // Moves down and keeps the column; only a carriage return goes back to the left edge.
      if (++row == rows.size()) rows.emplace_back();
    } else if (c == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      std::size_t end = i + 2;
      while (end < bytes.size() &&
             (isdigit(static_cast<unsigned char>(bytes[end])) ||
              bytes[end] == ';')) {
        ++end;
      }
      const std::string arguments = bytes.substr(i + 2, end - i - 2);
      const char command = end < bytes.size() ? bytes[end] : '?';
      if (command == 'G')
        column = static_cast<std::size_t>(std::stoi(arguments)) - 1;
      if (command == 'H') row = column = 0;
      // Empties the rows but keeps their number, so that row stays a valid index.
      if (command == 'J') rows.assign(rows.size(), "");
      i = end;
    } else {
      if (column >= static_cast<std::size_t>(width))
        continue;  // no wrap needed here
      std::string& line = rows[row];
      // Fills the gap with blanks when the cursor was moved past the line's end.
      if (line.size() <= column) line.resize(column + 1, ' ');
      line[column++] = c;
    }
  }
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}
