// Test fixtures: real temporary directories and the built binary run as a
// user runs it.
#ifndef VELMOR_TESTS_TEST_DIR_H_
#define VELMOR_TESTS_TEST_DIR_H_

#include <sys/types.h>

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// A fresh directory under $TMPDIR (or /tmp), removed with all it holds.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(std::string_view name) const;

 private:
  std::string path_;
};

void WriteFile(const std::string& path, std::string_view content);
std::string ReadFile(const std::string& path);
void MakeDir(const std::string& path);
void MakeSymlink(const std::string& target, const std::string& path);
void MakeFifo(const std::string& path);
mode_t ModeOf(const std::string& path);  // permission bits, links not followed
bool Exists(const std::string& path);    // links not followed

// Names in dir, in byte order, without "." and "..".
std::vector<std::string> ListNames(const std::string& dir);

// Name -> content of every regular file in dir (not descending).
std::map<std::string, std::string> RegularFiles(const std::string& dir);

// Every file's content, in dir and in its staging directory, as a multiset;
// comparing two of them shows whether any file was lost or changed.
std::multiset<std::string> ContentsWithStaging(const std::string& dir);

inline constexpr char kStaging[] = "$&$QX$&$";

struct RunResult {
  std::string Output;
  int ExitCode = -1;
};

struct RunOptions {
  std::string Cwd;
  std::vector<std::string> Arguments;
  std::string DriveC;  // VELMOR_DRIVE_C; empty leaves it unset
  std::string Input;   // written to standard input, then closed
};

// Runs the built velmor and collects its standard output.
RunResult RunVelmor(const RunOptions& options);

// Runs command under sh -c in cwd, with VELMOR set to the built binary and
// VELMOR_DRIVE_C to drive_c; returns what it writes to standard output.
RunResult RunShell(const std::string& cwd, const std::string& command,
                   const std::string& drive_c);

// A velmor started in the background, to be watched and signalled.
class Spawned {
 public:
  explicit Spawned(const RunOptions& options);  // standard input stays open
  ~Spawned();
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

// The OS/2 form of an absolute host path, on drive Z:.
std::string ZPath(const std::string& host);

struct ShortText;
ShortText Z(const std::string& host);
#endif  // VELMOR_TESTS_TEST_DIR_H_
