// The fault suite's own parts: velmor run under strace with faults
// injected, a fixture that mounts small file systems and reports each test's
// figures, and directories filled for the cases. The snapshots, the promise,
// the model of a run and the figures are the tests' shared support.
#ifndef VELMOR_TESTS_FAULTS_FAULTS_H_
#define VELMOR_TESTS_FAULTS_FAULTS_H_

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/fixture.h"
#include "tests/support/model.h"

// ---------------------------------------------------------------------------
// Runs under strace

// One strace injection: syscall, action ("signal=SIGKILL", "error=EIO") and
// the calls it hits ("3", "1+", "" for every call).
struct Injection {
  std::string Syscall;
  std::string Action;
  std::string When;
};

struct TracedRun {
  RunResult Result;
  bool Killed = false;
  int Injected = 0;                  // calls strace tampered with
  int Signalled = 0;                 // signals strace sent at a call
  std::map<std::string, int> Calls;  // traced calls by name
};

// Runs the built velmor (arguments, /q by default) in dir under strace with
// the injections; paths, when given, limit tracing to calls on them (-P).
struct TraceOptions {
  TraceOptions(std::vector<Injection> injections,
               std::vector<std::string> paths = {},
               std::string arguments = "/q", std::string user = "")
      : Injections(std::move(injections)),
        Paths(std::move(paths)),
        Arguments(std::move(arguments)),
        User(std::move(user)) {}
  std::vector<Injection> Injections;
  std::vector<std::string> Paths;
  std::string Arguments = "/q";
  std::string User;  // velmor runs as this user when given (strace -u)
};

// How often a traced run made any of the calls, given as "a,b".
int CallsTo(const TracedRun& run, const std::string& calls);

// Whether sign holds within 30 s, asked every 2 ms: a traced run held back
// by a delay has reached the point a test acts at.
bool HoldsWithin30s(const std::function<bool()>& sign);

// Every name the C library may give a job's call: a newer one may make the
// same change with a newer call (glibc 2.39 and later change a mode, not
// following a link, with fchmodat2; older ones with chmod on /proc/self/fd;
// the undo changes a mode on a handle it checked, with fchmod). Strace
// counts each name on its own.
inline constexpr char kModeCalls[] = "chmod,fchmod,fchmodat,fchmodat2";
inline constexpr char kOpenCalls[] = "open,openat,openat2";

// ---------------------------------------------------------------------------
// The fixture

class Faults : public VelmorTest {
 protected:
  // Unmounts what the test mounted and prints the test's figures.
  void TearDown() override;

  TracedRun Traced(const std::string& dir, const TraceOptions& options);

  // The usual case: predict, run quietly, check the promise, the names and
  // the transcript. Returns the outcome. The journal of the run before in
  // dir, or the one given to Journaled, is the interrupted run the run
  // finishes where it finds one of its files staged. With modifiers, the
  // run is velmor with them and --quiet.
  ModelOutcome RunAndCheck(const std::string& dir,
                           const std::vector<std::string>& modifiers = {});

  // What a run in dir that RunAndCheck did not see (one killed) journaled.
  void Journaled(const std::string& dir, std::vector<ModelRename> renames) {
    journaled_[dir] = std::move(renames);
  }

  // Mounts a tmpfs with options at dir (made if missing); false with a
  // reason when this host cannot (not root, no CAP_SYS_ADMIN).
  bool MountTmpfs(const std::string& dir, const std::string& options,
                  std::string& why);

  void CountCase() { ++TestFigures().Cases; }

  // A directory of its own for each case: the empty directory name below
  // a fresh case-<n> of the test's root.
  std::string CaseDir(const std::string& name) {
    const std::string dir =
        WorkDir("case-" + std::to_string(++case_number_)) + "/" + name;
    MakeDir(dir);
    return dir;
  }

  // The paths (-P) that trace the calls on name, an entry of drive C: that
  // velmor opens below drive C:'s handle: strace matches its path on the
  // calls on its own handle, and the name as given on the calls that name
  // it below a directory's handle (never joined to the directory's path).
  std::vector<std::string> OnDriveC(const std::string& name) const {
    return {DriveC() + "/" + name, name};
  }

  // A path outside the test's root, for traces and other notes of the
  // test itself that the promise is not to see.
  std::string Scratch(const std::string& name) const { return traces_ / name; }

 private:
  TempDir traces_;
  int trace_number_ = 0;
  int case_number_ = 0;
  std::vector<std::string> mounts_;
  std::map<std::string, std::vector<ModelRename>> journaled_;
};

// Whether /usr/bin/strace can trace here: a fresh machine lacks it, and a
// container may forbid tracing.
bool StraceRuns();
inline constexpr char kNoStrace[] =
    "strace is not installed or cannot trace here";

// The cases that watch or inject system calls through strace: skipped,
// naming strace, where it cannot run.
class TracedFaults : public Faults {
 protected:
  void SetUp() override;
};

// Fills a directory of the given number of files, each named after its
// index and with content of its own; returns their names.
std::vector<std::string> FillFiles(const std::string& dir, int count,
                                   const std::string& stem = "file",
                                   const std::string& extension = ".txt");

#endif  // VELMOR_TESTS_FAULTS_FAULTS_H_
