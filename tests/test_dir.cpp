// Test fixtures.
#include "tests/test_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/short_text.h"
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base ? base : "/tmp") +
                        "/velmor-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Give back write permission that a test took away, so all can go.
  for (auto it = fs::recursive_directory_iterator(path_, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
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
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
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
  if (mkfifo(path.c_str(), 0644) != 0) throw std::runtime_error("mkfifo " + path);
}

mode_t ModeOf(const std::string& path) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

bool Exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

std::vector<std::string> ListNames(const std::string& dir) {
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
    if (lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
      files[name] = ReadFile(path);
    }
  }
  return files;
}

std::multiset<std::string> ContentsWithStaging(const std::string& dir) {
  std::multiset<std::string> contents;
  for (const std::string& where : {dir, dir + "/" + kStaging}) {
    for (const auto& [name, content] : RegularFiles(where)) {
      contents.insert(content);
    }
  }
  return contents;
}

RunResult RunVelmor(const RunOptions& options) {
  int to_child[2], from_child[2];
  if (pipe(to_child) != 0 || pipe(from_child) != 0) throw std::runtime_error("pipe");
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(to_child[0], STDIN_FILENO);
    dup2(from_child[1], STDOUT_FILENO);
    close(to_child[0]);
    close(to_child[1]);
    close(from_child[0]);
    close(from_child[1]);
    if (!options.Cwd.empty() && chdir(options.Cwd.c_str()) != 0) _exit(127);
    if (options.DriveC.empty()) {
      unsetenv("VELMOR_DRIVE_C");
    } else {
      setenv("VELMOR_DRIVE_C", options.DriveC.c_str(), 1);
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
  close(to_child[0]);
  close(from_child[1]);
  if (!options.Input.empty()) {
    [[maybe_unused]] const ssize_t ignored =
        write(to_child[1], options.Input.data(), options.Input.size());
  }
  close(to_child[1]);
  RunResult result;
  char buffer[65536];
  for (ssize_t got; (got = read(from_child[0], buffer, sizeof buffer)) > 0;) {
    result.Output.append(buffer, static_cast<std::size_t>(got));
  }
  close(from_child[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

std::vector<std::string> TranscriptLines(const std::string& output) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = output.find("\r\n", start)) != std::string::npos;
       start = end + 2) {
    lines.push_back(output.substr(start, end - start));
  }
  if (start < output.size()) lines.push_back(output.substr(start));
  return lines;
}

std::string ZPath(const std::string& host) {
  std::string path = "Z:" + host;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

ShortText Z(const std::string& host) { return MakeText(ZPath(host)); }
