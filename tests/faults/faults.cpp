// The fault suite's shared parts.
#include "tests/faults/faults.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <stdexcept>

namespace {

constexpr std::uint64_t kFnvOffset = 14695981039346656037ull;
constexpr std::uint64_t kFnvPrime = 1099511628211ull;

std::uint64_t Fnv(std::uint64_t hash, const void* bytes, std::size_t count) {
  const auto* p = static_cast<const unsigned char*>(bytes);
  for (std::size_t i = 0; i < count; ++i) {
    hash ^= p[i];
    hash *= kFnvPrime;
  }
  return hash;
}

std::uint64_t FnvNumber(std::uint64_t hash, std::uint64_t number) {
  return Fnv(hash, &number, sizeof number);
}

// A name as a message can show it: control bytes and bytes above 0x7e as
// \xNN.
std::string Printable(std::string_view text) {
  std::string shown;
  for (const char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u > 0x7e || c == '\\') {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", u);
      shown += hex;
    } else {
      shown += c;
    }
  }
  return shown;
}

std::string ParentOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string RealPath(const std::string& path) {
  char real[PATH_MAX];
  if (realpath(path.c_str(), real) == nullptr)
    throw std::runtime_error("realpath " + path);
  return real;
}

void Walk(const std::string& path, Snapshot& snapshot) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) return;
  Node node;
  node.Type = info.st_mode & S_IFMT;
  node.Device = static_cast<std::uint64_t>(info.st_dev);
  node.Inode = static_cast<std::uint64_t>(info.st_ino);
  node.Size =
      S_ISDIR(info.st_mode) ? 0 : static_cast<std::uint64_t>(info.st_size);
  node.Mode = info.st_mode & 07777;
  if (S_ISREG(info.st_mode)) node.Digest = ContentDigest(path);
  if (S_ISLNK(info.st_mode)) {
    char target[PATH_MAX];
    const ssize_t length = readlink(path.c_str(), target, sizeof target);
    if (length >= 0)
      node.Target.assign(target, static_cast<std::size_t>(length));
  }
  snapshot[path] = node;
  if (!S_ISDIR(info.st_mode)) return;
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> names;
  while (const dirent* item = readdir(dir)) {
    const std::string_view name = item->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  closedir(dir);
  for (const std::string& name : names) Walk(path + "/" + name, snapshot);
}

bool IsContinuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

ModelDir ReadEntries(const std::string& dir, bool skip_staging) {
  ModelDir entries;
  for (const std::string& name : ListNames(dir)) {
    struct stat info;
    if (lstat((dir + "/" + name).c_str(), &info) != 0) continue;
    if (skip_staging && name == kStaging && S_ISDIR(info.st_mode)) continue;
    entries[name] = ModelEntry{S_ISREG(info.st_mode) && info.st_size > 0,
                               static_cast<std::uint64_t>(info.st_ino)};
  }
  return entries;
}

// Names the enumeration delivers at all: none holding CR, LF, Ctrl-Z or a
// backslash.
bool CarriedName(std::string_view name) {
  return name.find_first_of("\r\n\x1a\\") == std::string_view::npos;
}

std::string DescribeDifference(
    const std::map<std::string, std::uint64_t>& predicted,
    const std::map<std::string, std::uint64_t>& observed) {
  std::ostringstream text;
  for (const auto& [name, inode] : predicted) {
    const auto it = observed.find(name);
    if (it == observed.end()) {
      text << "\n  missing: \"" << Printable(name) << "\" (inode " << inode
           << ")";
    } else if (it->second != inode) {
      text << "\n  other file: \"" << Printable(name) << "\" inode "
           << it->second << ", predicted " << inode;
    }
  }
  for (const auto& [name, inode] : observed) {
    if (predicted.count(name) == 0) {
      text << "\n  unexpected: \"" << Printable(name) << "\" (inode " << inode
           << ")";
    }
  }
  return text.str();
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool StraceRuns() {
  static const int works = [] {
    if (access("/usr/bin/strace", X_OK) != 0) return -1;
    return std::system(
               "/usr/bin/strace -f -o /dev/null true >/dev/null 2>&1") == 0
               ? 1
               : 0;
  }();
  return works == 1;
}

class PrintTotals : public testing::Environment {
 public:
  void TearDown() override {
    std::cout << "[ figures  ] all tests of this process: "
              << ProcessFigures().Text() << std::endl;
  }
};

[[maybe_unused]] testing::Environment* const print_totals =
    testing::AddGlobalTestEnvironment(new PrintTotals);

}  // namespace

// ---------------------------------------------------------------------------
// Snapshots

std::uint64_t ContentDigest(const std::string& path) {
  const int fd =
      open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat info;
  fstat(fd, &info);
  const off_t size = info.st_size;
  std::uint64_t hash = kFnvOffset;
  std::vector<char> buffer(1 << 16);
  off_t data = 0;
  while (data < size) {
    off_t start = lseek(fd, data, SEEK_DATA);
    if (start < 0 && errno == ENXIO) break;  // only a hole is left
    if (start < 0) start = data;             // no hole support: all is data
    off_t end = lseek(fd, start, SEEK_HOLE);
    if (end < 0) end = size;
    hash = FnvNumber(hash, static_cast<std::uint64_t>(start));
    for (off_t at = start; at < end;) {
      const std::size_t want = static_cast<std::size_t>(
          std::min<off_t>(end - at, static_cast<off_t>(buffer.size())));
      const ssize_t got = pread(fd, buffer.data(), want, at);
      if (got <= 0) break;
      hash = Fnv(hash, buffer.data(), static_cast<std::size_t>(got));
      at += got;
    }
    data = end;
  }
  close(fd);
  return FnvNumber(hash, static_cast<std::uint64_t>(size));
}

Snapshot TakeSnapshot(const std::string& root) {
  Snapshot snapshot;
  Walk(root, snapshot);
  return snapshot;
}

// ---------------------------------------------------------------------------
// The promise

int CheckPromise(const Snapshot& before, const Snapshot& after,
                 const Promise& promise) {
  int broken = 0;
  auto fail = [&broken](const std::string& what) {
    ++broken;
    ADD_FAILURE() << "promise broken: " << what;
  };
  std::set<std::string> movable_parents;
  std::set<std::string> staging_dirs;
  for (const std::string& dir : promise.Dirs) {
    movable_parents.insert(dir);
    movable_parents.insert(dir + "/" + kStaging);
    staging_dirs.insert(dir + "/" + kStaging);
  }
  const auto movable = [&](const std::string& path, const Node& node) {
    return node.Type == S_IFREG && movable_parents.count(ParentOf(path)) > 0;
  };
  const auto staging_dir = [&](const std::string& path, const Node& node) {
    return node.Type == S_IFDIR && staging_dirs.count(path) > 0;
  };
  const auto work_file = [&](const std::string& path, const Node& node) {
    const std::string name = BaseOf(path);
    return node.Type == S_IFREG && ParentOf(path) == promise.DriveC &&
           (name == kListName || name == kReadOnlyListName);
  };

  struct Names {
    std::uint64_t Digest = 0;
    std::vector<std::string> Paths;
  };
  using Id = std::pair<std::uint64_t, std::uint64_t>;
  std::map<Id, Names> moved_before, moved_after;
  long files = 0;

  for (const auto& [path, node] : before) {
    if (node.Type == S_IFREG) ++files;
    if (movable(path, node)) {
      Names& names = moved_before[{node.Device, node.Inode}];
      names.Digest = node.Digest;
      names.Paths.push_back(path);
      continue;
    }
    if (staging_dir(path, node) || work_file(path, node)) continue;
    const auto it = after.find(path);
    if (it == after.end()) {
      fail("gone: \"" + Printable(path) + "\"");
      continue;
    }
    const Node& now = it->second;
    const bool same = now.Type == node.Type && now.Device == node.Device &&
                      now.Inode == node.Inode && now.Target == node.Target &&
                      now.Mode == node.Mode &&
                      (node.Type != S_IFREG ||
                       (now.Digest == node.Digest && now.Size == node.Size));
    if (!same) fail("changed or replaced: \"" + Printable(path) + "\"");
  }
  for (const auto& [path, node] : after) {
    if (movable(path, node)) {
      Names& names = moved_after[{node.Device, node.Inode}];
      names.Digest = node.Digest;
      names.Paths.push_back(path);
      continue;
    }
    const auto it = before.find(path);
    if (it != before.end() && !movable(path, it->second))
      continue;  // compared above
    if (staging_dir(path, node)) {
      if (it == before.end() && node.Mode != 0700) {
        fail("staging directory made with mode other than 0700: \"" +
             Printable(path) + "\"");
      }
      continue;
    }
    if (work_file(path, node)) {
      if (!promise.WorkFilesMayRemain)
        fail("work file left on C: \"" + Printable(path) + "\"");
      continue;
    }
    fail("new entry: \"" + Printable(path) + "\"");
  }
  for (const auto& [id, names] : moved_before) {
    const auto it = moved_after.find(id);
    if (it == moved_after.end()) {
      fail("lost: \"" + Printable(names.Paths.front()) + "\"");
      continue;
    }
    if (it->second.Digest != names.Digest) {
      fail("content changed: \"" + Printable(names.Paths.front()) +
           "\" now \"" + Printable(it->second.Paths.front()) + "\"");
    }
    if (it->second.Paths.size() < names.Paths.size()) {
      fail("a name of \"" + Printable(names.Paths.front()) + "\" is gone");
    } else if (it->second.Paths.size() > names.Paths.size() &&
               !promise.ExtraNamesAllowed) {
      fail("a second name for \"" + Printable(names.Paths.front()) + "\": \"" +
           Printable(it->second.Paths.back()) + "\"");
    }
  }
  for (const auto& [id, names] : moved_after) {
    if (moved_before.count(id) == 0) {
      fail("a file that was not there: \"" + Printable(names.Paths.front()) +
           "\"");
    }
  }
  TestFigures().FilesChecked += files;
  TestFigures().Broken += broken;
  return broken;
}

// ---------------------------------------------------------------------------
// The model

bool IsValidUtf8Model(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    std::size_t length;
    std::uint32_t code;
    if (lead < 0x80) {
      ++i;
      continue;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2, code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3, code = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4, code = lead & 0x07u;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if (!IsContinuation(text[i + k])) return false;
      code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
    }
    if ((length == 3 && code < 0x800) || (length == 4 && code < 0x10000) ||
        code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

bool ListableName(std::string_view name) {
  return !name.empty() && name.front() != '.' && CarriedName(name) &&
         name != "VELMOR.EXE";
}

int WidthOf(int count) {
  int width = 1;
  for (int limit = 10; count >= limit && width < 5; limit *= 10) ++width;
  return width;
}

std::string CutDirName(std::string_view dir_name, int width) {
  const std::size_t budget = static_cast<std::size_t>(7 - width);
  if (dir_name.size() <= budget) return std::string(dir_name);
  std::size_t keep = budget;
  if (IsValidUtf8Model(dir_name)) {
    while (keep > 0 && IsContinuation(dir_name[keep])) --keep;
  }
  return std::string(dir_name.substr(0, keep));
}

std::string NewName(std::string_view cut, int index, int width,
                    std::string_view old_name) {
  std::string digits = std::to_string(index);
  if (digits.size() < static_cast<std::size_t>(width)) {
    digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
  }
  const std::size_t dot = old_name.rfind('.');
  const std::string_view extension = dot == std::string_view::npos
                                         ? std::string_view()
                                         : old_name.substr(dot + 1);
  return std::string(cut) + "_" + digits + "." + std::string(extension);
}

ModelRun ReadModel(const std::string& dir) {
  ModelRun run;
  run.DirPath = RealPath(dir);
  run.Dir = ReadEntries(dir, true);
  struct stat info;
  const std::string staging = dir + "/" + kStaging;
  run.StagingExists =
      lstat(staging.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  if (run.StagingExists) run.Staging = ReadEntries(staging, false);
  return run;
}

ModelOutcome Predict(const ModelRun& run) {
  ModelDir dir = run.Dir;
  ModelDir staging = run.Staging;
  // The directory as the run names it: on C: when C:'s directory holds it.
  std::string os2_path = ZPath(run.DirPath);
  if (!run.DriveC.empty() && (run.DirPath == run.DriveC ||
                              run.DirPath.starts_with(run.DriveC + "/"))) {
    os2_path = "C:" + ZPath(run.DirPath.substr(run.DriveC.size())).substr(2);
    if (os2_path == "C:") os2_path = "C:\\";
  }
  const std::string dir_name = os2_path.substr(os2_path.rfind('\\') + 1);
  const std::size_t dir_path = os2_path.size();
  const std::size_t staging_path = dir_path + 1 + std::strlen(kStaging);
  const auto fits = [](std::size_t prefix, const std::string& name) {
    return prefix + 1 + name.size() <= 255;
  };

  std::vector<std::string> listed;
  for (const auto& [name, entry] : dir) {
    if (entry.Listable && ListableName(name))
      listed.push_back(name);  // in byte order
  }
  ModelOutcome outcome;
  outcome.Listed = static_cast<int>(listed.size());
  const int width = WidthOf(outcome.Listed);
  const std::string cut = CutDirName(dir_name, width);
  for (int index = 1; index <= outcome.Listed; ++index) {
    const std::string& name = listed[static_cast<std::size_t>(index - 1)];
    const std::string new_name = NewName(cut, index, width, name);
    ++outcome.Moved1;
    if (!fits(dir_path, name) || !fits(staging_path, new_name)) continue;
    outcome.HostMoves.emplace_back(1, index);
    if (run.FailPass1.count(index) > 0 || staging.count(new_name) > 0) continue;
    staging[new_name] = dir[name];
    dir.erase(name);
  }
  std::vector<std::string> staged;
  for (const auto& [name, entry] : staging) {
    if (entry.Listable && CarriedName(name)) staged.push_back(name);
  }
  for (const std::string& name : staged) {
    // Pass 2 ends after as many moves as pass 1 listed files, if it listed any.
    if (outcome.Listed != 0 && outcome.Moved2 == outcome.Listed) break;
    ++outcome.Moved2;
    if (!fits(staging_path, name) || !fits(dir_path, name)) continue;
    outcome.HostMoves.emplace_back(2, outcome.Moved2);
    if (run.FailPass2.count(outcome.Moved2) > 0 || dir.count(name) > 0)
      continue;
    dir[name] = staging[name];
    staging.erase(name);
  }
  for (const auto& [name, entry] : dir) outcome.Dir[name] = entry.Inode;
  for (const auto& [name, entry] : staging) outcome.Staging[name] = entry.Inode;
  outcome.StagingLeft = !staging.empty();
  return outcome;
}

ModelOutcome Observe(const std::string& dir) {
  const ModelRun now = ReadModel(dir);
  ModelOutcome outcome;
  for (const auto& [name, entry] : now.Dir) outcome.Dir[name] = entry.Inode;
  for (const auto& [name, entry] : now.Staging)
    outcome.Staging[name] = entry.Inode;
  outcome.StagingLeft = now.StagingExists;
  return outcome;
}

void ExpectOutcome(const std::string& dir, const ModelOutcome& predicted) {
  const ModelOutcome observed = Observe(dir);
  EXPECT_TRUE(observed.Dir == predicted.Dir)
      << "the directory differs from the model:"
      << DescribeDifference(predicted.Dir, observed.Dir);
  EXPECT_TRUE(observed.Staging == predicted.Staging)
      << "the staging directory differs from the model:"
      << DescribeDifference(predicted.Staging, observed.Staging);
  EXPECT_EQ(observed.StagingLeft, predicted.StagingLeft)
      << "staging directory left";
}

// ---------------------------------------------------------------------------
// Runs

void ExpectQuietRun(const RunResult& result, bool files_remain) {
  EXPECT_EQ(result.ExitCode, 0);
  const std::vector<std::string> lines = TranscriptLines(result.Output);
  ASSERT_GE(lines.size(), 2u) << Printable(result.Output);
  EXPECT_EQ(lines.front(), kQuietLine);
  EXPECT_EQ(lines.back(), kDoneLine) << Printable(result.Output);
  EXPECT_TRUE(result.Output.ends_with("\r\n"));
  bool remain = false;
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    if (lines[i] == kFilesRemainLine) {
      remain = true;
    } else {
      EXPECT_TRUE(lines[i] == kWaitingLine ||
                  StartsWith(lines[i], " ReadOnly file(s) found"))
          << "unexpected line: " << Printable(lines[i]);
    }
  }
  EXPECT_EQ(remain, files_remain) << Printable(result.Output);
}

void ExpectStopped(const RunResult& result, const std::string& message) {
  EXPECT_EQ(result.ExitCode, 0);
  std::vector<std::string> lines = TranscriptLines(result.Output);
  lines.erase(std::remove(lines.begin(), lines.end(), kWaitingLine),
              lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{kQuietLine, message}))
      << Printable(result.Output);
}

std::string ShellQuote(std::string_view text) {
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

int CallsTo(const TracedRun& run, const std::string& calls) {
  int count = 0;
  std::istringstream names(calls);
  for (std::string name; std::getline(names, name, ',');) {
    const auto it = run.Calls.find(name);
    if (it != run.Calls.end()) count += it->second;
  }
  return count;
}

// ---------------------------------------------------------------------------
// Figures

void Figures::Add(const Figures& other) {
  Cases += other.Cases;
  Runs += other.Runs;
  Kills += other.Kills;
  Faults += other.Faults;
  FilesChecked += other.FilesChecked;
  Broken += other.Broken;
}

std::string Figures::Text() const {
  std::ostringstream text;
  text << "cases=" << Cases << " runs=" << Runs << " kills=" << Kills
       << " injected-faults=" << Faults << " files-checked=" << FilesChecked
       << " broken-promises=" << Broken;
  return text.str();
}

Figures& TestFigures() {
  static Figures figures;
  return figures;
}

Figures& ProcessFigures() {
  static Figures figures;
  return figures;
}

// ---------------------------------------------------------------------------
// The fixture

void Faults::SetUp() {
  TestFigures() = Figures{};
  MakeDir(DriveC());
}

void Faults::TearDown() {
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

std::string Faults::WorkDir(const std::string& name) {
  const std::string dir = root_ / name;
  MakeDir(dir);
  return RealPath(dir);
}

Promise Faults::PromiseFor(std::vector<std::string> dirs) const {
  Promise promise;
  promise.Dirs = std::move(dirs);
  promise.DriveC = DriveC();
  return promise;
}

RunResult Faults::Quiet(const std::string& dir, const std::string& drive_c) {
  RunOptions options;
  options.Cwd = dir;
  options.DriveC = drive_c.empty() ? DriveC() : drive_c;
  options.Arguments = {"/q"};
  ++TestFigures().Runs;
  return RunVelmor(options);
}

TracedRun Faults::Traced(const std::string& dir, const TraceOptions& options) {
  TracedRun traced;
  if (!StraceRuns()) {
    ADD_FAILURE() << "/usr/bin/strace cannot trace here";
    return traced;
  }
  const std::string trace =
      traces_ / ("trace-" + std::to_string(++trace_number_));
  std::set<std::string> traced_calls = {
      "renameat2", "rename",   "renameat", "link",    "linkat",
      "unlink",    "unlinkat", "mkdir",    "mkdirat", "rmdir"};
  for (const Injection& injection : options.Injections)
    traced_calls.insert(injection.Syscall);
  std::string set;
  for (const std::string& call : traced_calls)
    set += (set.empty() ? "" : ",") + call;
  // LeakSanitizer cannot work under a tracer; a signal that kills must not
  // leave a core file in the directory.
  std::string command =
      "ulimit -c 0; ASAN_OPTIONS=detect_leaks=0 exec /usr/bin/strace -f -o " +
      ShellQuote(trace) + " -e trace=" + set;
  for (const std::string& path : options.Paths)
    command += " -P " + ShellQuote(path);
  for (const Injection& injection : options.Injections) {
    command += " -e inject=" + injection.Syscall + ":" + injection.Action;
    if (!injection.When.empty()) command += ":when=" + injection.When;
  }
  command += " \"$VELMOR\" " + options.Arguments;
  ++TestFigures().Runs;
  traced.Result = RunShell(dir, command, DriveC());
  std::istringstream lines(ReadFile(trace));
  for (std::string line; std::getline(lines, line);) {
    if (line.find("+++ killed by SIGKILL") != std::string::npos)
      traced.Killed = true;
    if (line.find("(INJECTED") != std::string::npos) ++traced.Injected;
    std::size_t at = line.find_first_not_of("0123456789");
    if (at == std::string::npos) continue;
    at = line.find_first_not_of(' ', at);
    if (at == std::string::npos) continue;
    const std::size_t paren = line.find('(', at);
    if (paren == std::string::npos) continue;
    const std::string name = line.substr(at, paren - at);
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

ModelOutcome Faults::RunAndCheck(const std::string& dir) {
  const Snapshot before = Snap();
  const ModelOutcome predicted = Predict(ReadModel(dir));
  const RunResult result = Quiet(dir);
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
  mounts_.push_back(dir);
  return true;
}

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
