// The fault suite's shared parts: snapshots of a whole tree, the one check
// of the promise every case ends with, a small model of the names a run
// gives, velmor run under strace with faults injected, and the figures the
// suite reports.
#ifndef VELMOR_TESTS_FAULTS_FAULTS_H_
#define VELMOR_TESTS_FAULTS_FAULTS_H_

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/test_dir.h"

inline constexpr char kListName[] = "$$prot$$.txt";
inline constexpr char kReadOnlyListName[] = "$$read$$.txt";
inline constexpr char kQuietLine[] = " VELMOR is working...";
inline constexpr char kDoneLine[] = " Done";
inline constexpr char kFilesRemainLine[] = "Files remain in $&$QX$&$.";
inline constexpr char kWaitingLine[] =
    "Waiting for another VELMOR run to finish...";
inline constexpr char kNotCreatedLine[] =
    "Work files cannot be created on drive C:. PROGRAM STOPPED!";
inline constexpr char kNotWrittenLine[] =
    "Work files cannot be written on drive C:. PROGRAM STOPPED!";
inline constexpr char kStagingUnusableLine[] =
    "Staging directory $&$QX$&$ cannot be used. PROGRAM STOPPED!";

// ---------------------------------------------------------------------------
// Snapshots

// One entry of a tree, as lstat and the content show it.
struct Node {
  mode_t Type = 0;  // S_IFREG, S_IFDIR, S_IFLNK, ...
  std::uint64_t Device = 0;
  std::uint64_t Inode = 0;
  std::uint64_t Size = 0;
  mode_t Mode = 0;           // permission bits
  std::uint64_t Digest = 0;  // regular files: FNV-1a of the content
  std::string Target;        // symbolic links
  bool operator==(const Node&) const = default;
};

// Absolute path -> node, for root and everything below it (links are not
// followed, fifos and sockets never opened).
using Snapshot = std::map<std::string, Node>;
Snapshot TakeSnapshot(const std::string& root);

// FNV-1a of the content of a regular file; holes of a sparse file are read
// as the zeros they stand for without reading them byte by byte.
std::uint64_t ContentDigest(const std::string& path);

// ---------------------------------------------------------------------------
// The promise

struct Promise {
  // The directories velmor ran in; their regular files and those of their
  // staging directories may change names, nothing else may change.
  std::vector<std::string> Dirs;
  std::string DriveC;
  // A killed run leaves its work files on C:; otherwise none may remain.
  bool WorkFilesMayRemain = false;
  // A fallback move killed between link and unlink leaves a file a second
  // name; that loses nothing.
  bool ExtraNamesAllowed = false;
};

// Every regular file that was in a directory or its staging directory is
// still there, in one of the two, with its content, known by its inode; no
// file replaced; nothing new and nothing else changed anywhere in the tree,
// besides the staging directories themselves and the work files on C:.
// Every broken promise is a test failure; returns their count.
int CheckPromise(const Snapshot& before, const Snapshot& after,
                 const Promise& promise);

// ---------------------------------------------------------------------------
// The model of a run

// What a run does to one directory, worked out without the program: the
// listed names in byte order, the index width, the cut directory name, and
// each move of both passes (a move fails where its target is taken, its
// path does not fit in 255 characters, or a fault is injected into it).
struct ModelEntry {
  bool Listable = false;  // a regular file that is not empty
  std::uint64_t Inode = 0;
};
using ModelDir = std::map<std::string, ModelEntry>;

struct ModelRun {
  std::string DirPath;  // real host path of the directory
  std::string
      DriveC;  // real host path of drive C:, when the directory is on it
  ModelDir Dir;
  ModelDir Staging;
  bool StagingExists = false;
  std::set<int> FailPass1;  // 1-based moves of pass 1 that fail
  std::set<int> FailPass2;  // 1-based moves of pass 2 that fail
};

struct ModelOutcome {
  std::map<std::string, std::uint64_t> Dir;      // name -> inode
  std::map<std::string, std::uint64_t> Staging;  // name -> inode
  bool StagingLeft = false;                      // "Files remain ..."
  int Listed = 0;
  int Moved1 = 0;  // moves pass 1 tries
  int Moved2 = 0;  // moves pass 2 tries
  // The moves, as (pass, move), whose paths fit and so reach the host's
  // rename call, in the order of the calls.
  std::vector<std::pair<int, int>> HostMoves;
};

bool IsValidUtf8Model(std::string_view text);
bool ListableName(std::string_view name);  // not hidden, no CR LF ^Z or "\"
int WidthOf(int count);
std::string CutDirName(std::string_view dir_name, int width);
std::string NewName(std::string_view cut, int index, int width,
                    std::string_view old_name);

// The directory as it stands, ready for Predict.
ModelRun ReadModel(const std::string& dir);
ModelOutcome Predict(const ModelRun& run);

// The directory and its staging directory as they stand, in the form of an
// outcome, so a prediction compares with what a run did.
ModelOutcome Observe(const std::string& dir);

// Adds failures where the directory differs from the prediction.
void ExpectOutcome(const std::string& dir, const ModelOutcome& predicted);

// ---------------------------------------------------------------------------
// Runs

// Checks a quiet run's transcript: it began, said whether files remain,
// and ended with " Done"; the read-only line and the waiting line may
// stand in between.
void ExpectQuietRun(const RunResult& result, bool files_remain);

// A run that stopped with message before it moved anything.
void ExpectStopped(const RunResult& result, const std::string& message);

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
  std::map<std::string, int> Calls;  // traced calls by name
};

// Runs the built velmor (arguments, /q by default) in dir under strace with
// the injections; paths, when given, limit tracing to calls on them (-P).
struct TraceOptions {
  TraceOptions(std::vector<Injection> injections,
               std::vector<std::string> paths = {},
               std::string arguments = "/q")
      : Injections(std::move(injections)),
        Paths(std::move(paths)),
        Arguments(std::move(arguments)) {}
  std::vector<Injection> Injections;
  std::vector<std::string> Paths;
  std::string Arguments = "/q";
};

std::string ShellQuote(std::string_view text);

// How often a traced run made any of the calls, given as "a,b".
int CallsTo(const TracedRun& run, const std::string& calls);

// ---------------------------------------------------------------------------
// Figures

struct Figures {
  long Cases = 0;         // scenarios tried
  long Runs = 0;          // velmor runs
  long Kills = 0;         // runs ended by an injected SIGKILL
  long Faults = 0;        // syscalls failed by injection
  long FilesChecked = 0;  // files checked by CheckPromise, summed over checks
  long Broken = 0;        // broken promises (lost, changed, replaced, new)
  void Add(const Figures& other);
  std::string Text() const;
};

// The counts of the test that is running and of the whole process.
Figures& TestFigures();
Figures& ProcessFigures();

// ---------------------------------------------------------------------------
// The fixture

class Faults : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string DriveC() const { return root_ / "C"; }
  // A fresh directory named name under the test's root (real path).
  std::string WorkDir(const std::string& name);
  std::string Staging(const std::string& dir) const {
    return dir + "/" + kStaging;
  }
  Snapshot Snap() const { return TakeSnapshot(root_.path()); }
  Promise PromiseFor(std::vector<std::string> dirs) const;

  // velmor /q in dir, as a user runs it; drive_c, when given, instead of
  // the test's drive C:.
  RunResult Quiet(const std::string& dir, const std::string& drive_c = "");
  TracedRun Traced(const std::string& dir, const TraceOptions& options);

  // The usual case: predict, run quietly, check the promise, the names and
  // the transcript. Returns the outcome.
  ModelOutcome RunAndCheck(const std::string& dir);

  // Mounts a tmpfs with options at dir (made if missing); false with a
  // reason when this host cannot (not root, no CAP_SYS_ADMIN).
  bool MountTmpfs(const std::string& dir, const std::string& options,
                  std::string& why);

  void CountCase() { ++TestFigures().Cases; }

  // A path outside the test's root, for traces and other notes of the
  // test itself that the promise is not to see.
  std::string Scratch(const std::string& name) const { return traces_ / name; }

  TempDir root_;

 private:
  TempDir traces_;
  int trace_number_ = 0;
  std::vector<std::string> mounts_;
};

// Fills a directory of the given number of files, each named after its
// index and with content of its own; returns their names.
std::vector<std::string> FillFiles(const std::string& dir, int count,
                                   const std::string& stem = "file",
                                   const std::string& extension = ".txt");

#endif  // VELMOR_TESTS_FAULTS_FAULTS_H_
