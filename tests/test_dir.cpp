// Test fixtures.
#include "tests/test_dir.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

#include "platform/short_text.h"

namespace fs = std::filesystem;

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base ? base : "/tmp") +
                        "/velmor-test-XXXXXX";
  // mkdtemp overwrites the six X's in place, so the pattern has to be a writable string. If it
  // fails, the constructor throws and the destructor does not run, so nothing is deleted under an
  // unset path.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Give back write permission that a test took away, so all can go.
  for (auto it = fs::recursive_directory_iterator(path_, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    // is_directory follows links and chmod does too, so without the is_symlink test a link could
    // change the mode of a directory outside the tree. The chmod comes before the loop's
    // increment, which is what opens the directory to descend into it.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      chmod(it->path().c_str(), 0700);
    }
  }
  fs::remove_all(path_, ignored);
}

std::string TempDir::operator/(std::string_view name) const {
  return path_ + "/" + std::string(name);
}

void WriteFile(const std::string& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  // A failed open also sets the stream's error state, so this one check covers both opening and
  // writing.
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  // An empty file puts nothing into the stream, and a missing one does the same, so both come back
  // as an empty string.
  content << in.rdbuf();
  return content.str();
}

void MakeDir(const std::string& path) {
  if (mkdir(path.c_str(), 0755) != 0) throw std::runtime_error("mkdir " + path);
}

void MakeSymlink(const std::string& target, const std::string& path) {
  if (symlink(target.c_str(), path.c_str()) != 0) {
    throw std::runtime_error("symlink " + path);
  }
}

void MakeFifo(const std::string& path) {
  if (mkfifo(path.c_str(), 0644) != 0)
    throw std::runtime_error("mkfifo " + path);
}

mode_t ModeOf(const std::string& path) {
  struct stat info;
  // A missing path gives 0, the same as a file with no permission bits; Exists tells them apart.
  if (lstat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

bool Exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

std::vector<std::string> ListNames(const std::string& dir) {
  // The host lists a directory in no fixed order; the set sorts the names. A directory that cannot
  // be opened gives an empty list.
  std::set<std::string> names;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(dir, ignored)) {
    names.insert(entry.path().filename().string());
  }
  return {names.begin(), names.end()};
}

std::map<std::string, std::string> RegularFiles(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& name : ListNames(dir)) {
    struct stat info;
    const std::string path = dir + "/" + name;
    // Links and FIFOs are passed over: ReadFile would follow the first, and block on the second
    // until a writer came.
    if (lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
      files[name] = ReadFile(path);
    }
  }
  return files;
}

std::multiset<std::string> ContentsWithStaging(const std::string& dir) {
  std::multiset<std::string> contents;
  // A staging directory that does not exist adds nothing. Two files with equal content count
  // twice, so the loss of one of them still shows.
  for (const std::string& where : {dir, dir + "/" + kStaging}) {
    for (const auto& [name, content] : RegularFiles(where)) {
      contents.insert(content);
    }
  }
  return contents;
}

namespace {

// Starts the binary (or sh -c with a command) with pipes on both ends.
pid_t Start(const RunOptions& options, const char* shell_command, int& input,
            int& output) {
  int to_child[2], from_child[2];
  if (pipe(to_child) != 0 || pipe(from_child) != 0)
    throw std::runtime_error("pipe");
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(to_child[0], STDIN_FILENO);
    dup2(from_child[1], STDOUT_FILENO);
    // The child must drop its copy of to_child[1] above all: while it held that write end, its own
    // standard input would never reach its end.
    for (const int fd :
         {to_child[0], to_child[1], from_child[0], from_child[1]}) {
      close(fd);
    }
    // _exit leaves the stdio buffers and exit handlers copied from the test process alone. A child
    // that cannot start thus shows up as exit code 127.
    if (!options.Cwd.empty() && chdir(options.Cwd.c_str()) != 0) _exit(127);
    // The variable is removed, not just left alone, so a value in the tester's own environment
    // cannot reach the child.
    if (options.DriveC.empty()) {
      unsetenv("VELMOR_DRIVE_C");
    } else {
      setenv("VELMOR_DRIVE_C", options.DriveC.c_str(), 1);
    }
    setenv("VELMOR", VELMOR_BINARY, 1);
    if (shell_command != nullptr) {
      execl("/bin/sh", "sh", "-c", shell_command, static_cast<char*>(nullptr));
      _exit(127);
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(VELMOR_BINARY));
    for (const std::string& argument : options.Arguments) {
      argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    execv(VELMOR_BINARY, argv.data());
    _exit(127);
  }
  // The parent keeps only its own two ends. With from_child[1] still open here, ReadToEnd would
  // wait forever after the child had gone.
  close(to_child[0]);
  close(from_child[1]);
  input = to_child[1];
  output = from_child[0];
  return pid;
}

int Reap(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  // Death by a signal is reported the way a shell does it: SIGKILL, number 9, gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void ReadToEnd(int fd, std::string& output) {
  char buffer[65536];
  for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) {
    output.append(buffer, static_cast<std::size_t>(got));
  }
}

RunResult RunToEnd(const RunOptions& options, const char* shell_command) {
  int input, output;
  const pid_t pid = Start(options, shell_command, input, output);
  if (!options.Input.empty()) {
    [[maybe_unused]] const ssize_t ignored =
        write(input, options.Input.data(), options.Input.size());
  }
  // Closing comes before reading, since a child that reads its input to the end would otherwise
  // wait for more while this side waits for output.
  close(input);
  RunResult result;
  ReadToEnd(output, result.Output);
  close(output);
  // Reaping waits until the output is drained; a child blocked on a full pipe would never exit.
  result.ExitCode = Reap(pid);
  return result;
}

}  // namespace

RunResult RunVelmor(const RunOptions& options) {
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
  pid_ = Start(options, nullptr, input_, output_);
}

Spawned::~Spawned() {
  // Finish sets pid_ to -1, so a finished process is not signalled again; kill with -1 would go to
  // every process the user may signal.
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    Finish();
  }
}

bool Spawned::WaitForOutput(std::string_view text) {
  char buffer[4096];
  // The search covers all output so far, so text split between two reads is found, and text that
  // came before the call matches at once.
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
  // The -1 makes a second call harmless: Finish calls this again, and by then the number could
  // belong to another open descriptor.
  input_ = -1;
}

RunResult Spawned::Finish() {
  CloseInput();
  RunResult result;
  ReadToEnd(output_, seen_);
  close(output_);
  // seen_ also holds what WaitForOutput consumed, so the result is the whole output from the
  // start.
  result.Output = seen_;
  result.ExitCode = Reap(pid_);
  pid_ = -1;
  return result;
}

std::vector<std::string> TranscriptLines(const std::string& output) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = output.find("\r\n", start)) != std::string::npos;
       start = end + 2) {
    lines.push_back(output.substr(start, end - start));
  }
  // Only an unfinished last line is added here: "a\r\nb" gives "a" and "b", while "a\r\n" gives
  // just "a" with no empty line after it.
  if (start < output.size()) lines.push_back(output.substr(start));
  return lines;
}

std::string ZPath(const std::string& host) {
  // For example, /tmp/a becomes Z:\tmp\a.
  std::string path = "Z:" + host;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

ShortText Z(const std::string& host) { return MakeText(ZPath(host)); }
