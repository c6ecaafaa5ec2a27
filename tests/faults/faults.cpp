// The fault suite's own parts.
#include "tests/faults/faults.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <set>
#include <sstream>
#include <thread>

// The lambda initialises a function-local static, so strace is tried once per process and later
// calls reuse the answer. A missing binary (-1) and a strace that cannot trace (0) both come out
// as false.
bool StraceRuns() {
  static const int works = [] {
    if (access("/usr/bin/strace", X_OK) != 0) return -1;
    // Being executable is not enough: a container may forbid ptrace, so strace is made to trace a
    // trivial command.
    return std::system(
               "/usr/bin/strace -f -o /dev/null true >/dev/null 2>&1") == 0
               ? 1
               : 0;
  }();
  return works == 1;
}

namespace {

class PrintTotals : public testing::Environment {
 public:
  void TearDown() override {
    std::cout << "[ figures  ] all tests of this process: "
              << ProcessFigures().Text() << std::endl;
  }
};

// The initialiser runs before main, which registers the environment ahead of RUN_ALL_TESTS.
// googletest owns and deletes the object; the pointer only gives the registration a place to
// stand.
[[maybe_unused]] testing::Environment* const print_totals =
    testing::AddGlobalTestEnvironment(new PrintTotals);

}  // namespace

namespace {

// The names of calls as strace is to take them: each with a "?", so that a
// call newer than this strace (fchmodat2 to strace 6.1) traces and injects
// nothing instead of stopping strace. The C library that is there makes
// only calls its strace knows; a test counts or checks what was hit.
std::string ForAnyStrace(const std::string& calls) {
  // For example, "link,linkat" becomes "?link,?linkat".
  std::string qualified;
  std::istringstream names(calls);
  for (std::string name; std::getline(names, name, ',');)
    qualified += (qualified.empty() ? "?" : ",?") + name;
  return qualified;
}

}  // namespace

// Sums the counts of a comma-separated list: with 3 link and 2 linkat calls, "link,linkat" gives
// 5. Names go without the "?" of ForAnyStrace, and a call the trace lacks counts as 0.
int CallsTo(const TracedRun& run, const std::string& calls) {
  int count = 0;
  std::istringstream names(calls);
  for (std::string name; std::getline(names, name, ',');) {
    const auto it = run.Calls.find(name);
    if (it != run.Calls.end()) count += it->second;
  }
  return count;
}

// Polls sign about every 2 ms. It is asked at least once, and the deadline is looked at only
// between calls, so a sign that blocks can outlast the 30 seconds.
bool HoldsWithin30s(const std::function<bool()>& sign) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!sign()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// ---------------------------------------------------------------------------
// The fixture

void Faults::TearDown() {
  // Last mounted goes first, since a later mount may lie inside an earlier one. A busy mount is
  // detached lazily instead.
  for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it) {
    if (umount2(it->c_str(), 0) != 0) umount2(it->c_str(), MNT_DETACH);
  }
  mounts_.clear();
  const testing::TestInfo* info =
      testing::UnitTest::GetInstance()->current_test_info();
  std::cout << "[ figures  ] " << info->test_suite_name() << "." << info->name()
            << ": " << TestFigures().Text() << std::endl;
  ProcessFigures().Add(TestFigures());
}

void TracedFaults::SetUp() {
  // GTEST_SKIP returns from here, so the base SetUp is not run, yet googletest still calls
  // TearDown.
  if (!StraceRuns()) GTEST_SKIP() << kNoStrace;
  Faults::SetUp();
}

TracedRun Faults::Traced(const std::string& dir, const TraceOptions& options) {
  TracedRun traced;
  if (!StraceRuns()) {
    ADD_FAILURE() << "/usr/bin/strace cannot trace here";
    return traced;
  }
  // The number grows with each run, so a test that traces several times keeps each trace apart.
  const std::string trace =
      traces_ / ("trace-" + std::to_string(++trace_number_));
  std::set<std::string> traced_calls = {
      "renameat2", "rename",   "renameat", "link",    "linkat",
      "unlink",    "unlinkat", "mkdir",    "mkdirat", "rmdir"};
  // Calls outside the trace set leave no line, and the counts below are taken from lines, so the
  // injected calls must be in it too.
  for (const Injection& injection : options.Injections)
    traced_calls.insert(injection.Syscall);
  std::string set;
  for (const std::string& call : traced_calls)
    set += (set.empty() ? "" : ",") + ForAnyStrace(call);
  // LeakSanitizer cannot work under a tracer; a signal that kills must not
  // leave a core file in the directory.
  std::string command =
      "ulimit -c 0; ASAN_OPTIONS=detect_leaks=0 exec /usr/bin/strace -f -o " +
      ShellQuote(trace) + " -e trace=" + set;
  for (const std::string& path : options.Paths)
    command += " -P " + ShellQuote(path);
  // {"link,linkat", "error=EPERM", "6"} becomes inject=?link,?linkat:error=EPERM:when=6. With an
  // empty When the action applies to every matching call.
  for (const Injection& injection : options.Injections) {
    command += " -e inject=" + ForAnyStrace(injection.Syscall) + ":" +
               injection.Action;
    if (!injection.When.empty()) command += ":when=" + injection.When;
  }
  if (!options.User.empty()) command += " -u " + ShellQuote(options.User);
  // Another user may not reach the built binary (a checkout in /root, mode
  // 0700): that user runs a copy that every user can reach.
  TempDir reachable;
  // Left for the shell to expand, unlike the copied program's path, which is quoted here. The copy
  // lives in reachable, which must stay in scope until the run is over.
  std::string program = "\"$VELMOR\"";
  if (!options.User.empty()) {
    program = reachable / "velmor";
    std::filesystem::copy_file(VelmorBinary(), program);
    chmod(reachable.path().c_str(), 0755);
    chmod(program.c_str(), 0755);
    program = ShellQuote(program);
  }
  // Arguments go in unquoted, so the shell splits them; a caller must quote what needs it.
  command += " " + program + " " + options.Arguments;
  ++TestFigures().Runs;
  traced.Result = RunShell(dir, command, DriveC());
  std::istringstream lines(ReadFile(trace));
  for (std::string line; std::getline(lines, line);) {
    if (line.find("+++ killed by SIGKILL") != std::string::npos)
      traced.Killed = true;
    if (line.find("(INJECTED") != std::string::npos) ++traced.Injected;
    if (line.find(" --- SIG") != std::string::npos &&
        line.find("si_code=SI_KERNEL") != std::string::npos) {
      ++traced.Signalled;
    }
    // With -f and -o each line starts with a process id: "4711 link(..." yields "link". Exit lines
    // have no parenthesis and are passed over.
    std::size_t at = line.find_first_not_of("0123456789");
    if (at == std::string::npos) continue;
    at = line.find_first_not_of(' ', at);
    if (at == std::string::npos) continue;
    const std::size_t paren = line.find('(', at);
    if (paren == std::string::npos) continue;
    const std::string name = line.substr(at, paren - at);
    // Rejects what is not a call's name, such as "<... link resumed>" before "(INJECTED)", so a
    // call split over two lines counts once.
    if (!name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
          return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
        })) {
      ++traced.Calls[name];
    }
  }
  if (traced.Killed) ++TestFigures().Kills;
  TestFigures().Faults += traced.Injected;
  return traced;
}

// Predicts the outcome from the directory as it stands, then runs velmor and compares. The
// snapshot and the model must both be taken before the run changes anything.
ModelOutcome Faults::RunAndCheck(const std::string& dir,
                                 const std::vector<std::string>& modifiers) {
  const Snapshot before = Snap();
  ModelRun model = ReadModel(dir);
  // The renames predicted for the previous run on this directory, empty the first time. They must
  // be read before this run's prediction replaces them below.
  model.Interrupted = journaled_[dir];
  model.Modifiers = modifiers;
  const ModelOutcome predicted = Predict(model);
  journaled_[dir] = predicted.Renames;
  std::vector<std::string> arguments = modifiers;
  arguments.push_back("--quiet");
  const RunResult result =
      modifiers.empty() ? Quiet(dir) : Velmor(dir, arguments);
  if (std::getenv("VELMOR_FAULTS_SHOW") != nullptr) {
    std::cout << "[ outcome  ] \"" << Printable(dir) << "\":";
    for (const auto& [name, inode] : predicted.Dir)
      std::cout << " \"" << Printable(name) << "\"";
    std::cout << " | staged:";
    for (const auto& [name, inode] : predicted.Staging)
      std::cout << " \"" << Printable(name) << "\"";
    std::cout << std::endl;
  }
  CheckPromise(before, Snap(), PromiseFor({dir}));
  ExpectOutcome(dir, predicted);
  ExpectQuietRun(result, predicted.StagingLeft);
  return predicted;
}

bool Faults::MountTmpfs(const std::string& dir, const std::string& options,
                        std::string& why) {
  if (geteuid() != 0) {
    why = "mounting a tmpfs needs root";
    return false;
  }
  if (!Exists(dir)) MakeDir(dir);
  if (mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) != 0) {
    why = std::string("mount of a tmpfs failed (no CAP_SYS_ADMIN?): ") +
          std::strerror(errno);
    return false;
  }
  // Recorded only once mounted, so TearDown unmounts nothing that failed to mount.
  mounts_.push_back(dir);
  return true;
}

// With stem "letter" and extension ".txt", file 5 is letter005.txt holding "letter005.txt content
// #####". Each content differs, so a mixed-up file shows, and the zero padding keeps name order
// equal to number order up to 999.
std::vector<std::string> FillFiles(const std::string& dir, int count,
                                   const std::string& stem,
                                   const std::string& extension) {
  std::vector<std::string> names;
  for (int i = 1; i <= count; ++i) {
    char number[16];
    std::snprintf(number, sizeof number, "%03d", i);
    const std::string name = stem + number + extension;
    WriteFile(
        dir + "/" + name,
        name + " content " + std::string(static_cast<std::size_t>(i), '#'));
    names.push_back(name);
  }
  return names;
}
