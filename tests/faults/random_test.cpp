// Random directories: std::mt19937 with a fixed list of seeds makes random
// mixes of the entries of the names table (odd names, links, fifos,
// sockets, hard links, read-only and empty files, names a run will give)
// and, now and then, leftovers in the staging directory. Each seed is run
// in one of four ways: plainly and then again, with one failing move, on a
// host without RENAME_NOREPLACE, or killed at a move and then run again.
// Every run checks the promise and the names the model gives.
//
// CI runs 20 seeds; VELMOR_SOAK=1 runs 500, VELMOR_SOAK=N runs N.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tests/faults/faults.h"

namespace {

int SeedCount() {
  const char* soak = std::getenv("VELMOR_SOAK");
  if (soak == nullptr || *soak == '\0') return 20;
  const int count = std::atoi(soak);
  return count > 1 ? count : 500;
}

class Dice {
 public:
  explicit Dice(unsigned seed) : engine_(seed) {}
  int Below(int n) {
    return std::uniform_int_distribution<int>(0, n - 1)(engine_);
  }
  bool Chance(int percent) { return Below(100) < percent; }
  template <typename T>
  const T& Pick(const std::vector<T>& items) {
    return items[static_cast<std::size_t>(
        Below(static_cast<int>(items.size())))];
  }

 private:
  std::mt19937 engine_;
};

const std::vector<std::string> kDirNames = {
    "DOCS",
    "PHOTOGRAPHS",
    "Fotogra\xc4\x9f"
    "flar",
    "\xc3\x84\xc3\x96\xc3\x9c\xc3\x84\xc3\x96\xc3\x9c",
    "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e",
    "\xe6\x97\xa5\xff\xfe\xfd\xfc",
    ".dotdir",
    "my files",
    "-x",
    "a",
    "1234567890",
    "ab\xe2\x82\xac"
    "cd",
};

const std::vector<std::string> kPieces = {
    "a",
    "b",
    "Z",
    "q",
    "0",
    "7",
    " ",
    "-",
    "_",
    ".",
    ".",
    "..",
    "~",
    "$",
    "&",
    "#",
    "'",
    "\"",
    "(",
    "[",
    "*",
    "?",
    "!",
    "%",
    "\xc3\xa9",
    "\xe2\x82\xac",
    "\xf0\x9f\x98\x80",
    "\xff",
    "\xc3",
    "\x80",
    "\t",
    "\x7f",
    "file",
    "IMG",
    "txt",
};

const std::vector<std::string> kUncarried = {"\r", "\n", "\x1a", "\\"};

const std::vector<std::string> kExtensions = {
    "txt", "JPG", "gz", "", "\xc3\xa9t\xc3\xa9", "a b", "tar.gz", "x",
};

bool Usable(const std::string& name) {
  return !name.empty() && name.size() <= 255 &&
         name.find('/') == std::string::npos && name != "." && name != ".." &&
         name != kStaging && name != "      ";
}

std::string RandomName(Dice& dice) {
  std::string name;
  if (dice.Chance(5)) {
    name = std::string(static_cast<std::size_t>(150 + dice.Below(100)), 'l');
  } else {
    const int pieces = 1 + dice.Below(10);
    for (int i = 0; i < pieces; ++i) name += dice.Pick(kPieces);
  }
  if (dice.Chance(3))
    name.insert(
        static_cast<std::size_t>(dice.Below(static_cast<int>(name.size()) + 1)),
        dice.Pick(kUncarried));
  if (dice.Chance(60)) name += "." + dice.Pick(kExtensions);
  return name.substr(0, 255);
}

// One random entry named name in dir; regular files get content of their
// own, so every file is known by its digest as well as by its inode.
void MakeEntry(Dice& dice, const std::string& dir, const std::string& name,
               std::vector<std::string>& files) {
  const std::string path = dir + "/" + name;
  const int kind = dice.Below(100);
  if (kind < 62) {
    WriteFile(path, "random content " + std::to_string(dice.Below(1000000)) +
                        " " + name);
    if (dice.Chance(10)) chmod(path.c_str(), dice.Chance(50) ? 0444 : 0400);
    files.push_back(path);
  } else if (kind < 68) {
    WriteFile(path, "");
  } else if (kind < 74) {
    mkdir(path.c_str(), 0755);
    if (dice.Chance(50)) WriteFile(path + "/inner", "inner of " + name);
  } else if (kind < 80) {
    MakeSymlink(files.empty() ? "nowhere" : files.back(), path);
  } else if (kind < 85) {
    MakeSymlink("nowhere", path);
  } else if (kind < 89) {
    mkfifo(path.c_str(), 0644);
  } else if (kind < 92) {
    if (SocketPathFits(path)) MakeSocket(path);
  } else if (!files.empty()) {
    [[maybe_unused]] const int ignored =
        link(dice.Pick(files).c_str(), path.c_str());
  }
}

}  // namespace

class RandomDirectories : public TracedFaults {
 protected:
  // A random directory under a parent of its own; leftovers tells whether
  // its staging directory holds anything.
  std::string Generate(Dice& dice, unsigned seed, bool& leftovers) {
    const std::string parent = WorkDir("seed-" + std::to_string(seed));
    const std::string dir_name = dice.Pick(kDirNames);
    const std::string dir = parent + "/" + dir_name;
    MakeDir(dir);
    const int entries = dice.Chance(10) ? 90 + dice.Below(30) : dice.Below(40);
    std::vector<std::string> files;
    for (int i = 0; i < entries; ++i) {
      std::string name;
      if (dice.Chance(12)) {
        // A name a run gives, with a guess at the width.
        const int width = WidthOf(entries / 2 + dice.Below(entries + 1));
        name = NewName(CutDirName(dir_name, width), 1 + dice.Below(entries + 1),
                       width, "x." + dice.Pick(kExtensions));
      } else {
        name = RandomName(dice);
      }
      if (!Usable(name) || Exists(dir + "/" + name)) continue;
      MakeEntry(dice, dir, name, files);
    }
    leftovers = dice.Chance(30);
    if (leftovers) {
      const std::string staging = Staging(dir);
      MakeDir(staging);
      std::vector<std::string> staged;
      const int count = 1 + dice.Below(6);
      for (int i = 0; i < count; ++i) {
        const int width = WidthOf(1 + dice.Below(entries + 1));
        const std::string name =
            dice.Chance(60) ? NewName(CutDirName(dir_name, width),
                                      1 + dice.Below(entries + 1), width,
                                      "x." + dice.Pick(kExtensions))
                            : RandomName(dice);
        if (!Usable(name) || Exists(staging + "/" + name)) continue;
        MakeEntry(dice, staging, name, staged);
      }
    }
    return dir;
  }

  void RunSeed(unsigned seed) {
    CountCase();
    Dice dice(seed);
    bool leftovers = false;
    const std::string dir = Generate(dice, seed, leftovers);
    const int way = static_cast<int>(seed % 4);
    SCOPED_TRACE("seed " + std::to_string(seed) +
                 (leftovers ? ", with leftovers" : "") + ", way " +
                 std::to_string(way));
    switch (way) {
      case 0:
        RunAndCheck(dir);
        RunAndCheck(dir);  // and again, from where the first run left it
        break;
      case 1:
        OneFailingMove(dice, dir);
        break;
      case 2:
        WithoutNoReplace(dir);
        break;
      case 3:
        KilledAndRunAgain(dice, dir);
        break;
    }
    std::filesystem::remove_all(dir.substr(0, dir.rfind('/')));
  }

  void OneFailingMove(Dice& dice, const std::string& dir) {
    ModelRun model = ReadModel(dir);
    const ModelOutcome plain = Predict(model);
    if (plain.HostMoves.empty()) {
      RunAndCheck(dir);
      return;
    }
    const int call = 1 + dice.Below(static_cast<int>(plain.HostMoves.size()));
    const auto [pass, move] =
        plain.HostMoves[static_cast<std::size_t>(call - 1)];
    (pass == 1 ? model.FailPass1 : model.FailPass2).insert(move);
    const ModelOutcome predicted = Predict(model);
    const Snapshot before = Snap();
    const TracedRun run =
        Traced(dir, {{{"renameat2", "error=EIO", std::to_string(call)}}});
    EXPECT_EQ(run.Injected, 1);
    CheckPromise(before, Snap(), PromiseFor({dir}));
    ExpectOutcome(dir, predicted);
    ExpectQuietRun(run.Result, predicted.StagingLeft);
  }

  void WithoutNoReplace(const std::string& dir) {
    const ModelOutcome predicted = Predict(ReadModel(dir));
    const Snapshot before = Snap();
    const TracedRun run = Traced(dir, {{{"renameat2", "error=EINVAL", ""}}});
    if (!predicted.HostMoves.empty()) {
      EXPECT_GE(run.Injected, 1) << "no move was refused";
    }
    CheckPromise(before, Snap(), PromiseFor({dir}));
    ExpectOutcome(dir, predicted);
    ExpectQuietRun(run.Result, predicted.StagingLeft);
  }

  void KilledAndRunAgain(Dice& dice, const std::string& dir) {
    const ModelOutcome plain = Predict(ReadModel(dir));
    if (plain.HostMoves.empty()) {
      RunAndCheck(dir);
      return;
    }
    const int call = 1 + dice.Below(static_cast<int>(plain.HostMoves.size()));
    const Snapshot original = Snap();
    const TracedRun run =
        Traced(dir, {{{"renameat2", "signal=SIGKILL", std::to_string(call)}}});
    EXPECT_TRUE(run.Killed);
    Promise killed = PromiseFor({dir});
    killed.WorkFilesMayRemain = true;
    CheckPromise(original, Snap(), killed);
    Journaled(dir, plain.Renames);
    RunAndCheck(dir);
    CheckPromise(original, Snap(), PromiseFor({dir}));
  }
};

// Each numbering modifier and their combinations, held to the model's own
// orders and groups: a run, then another from where it left the directory.
TEST_F(RandomDirectories, FixedSeedsWithModifiers) {
  const std::vector<std::vector<std::string>> combinations = {
      {"--order=natural"},
      {"--order=mtime"},
      {"--group"},
      {"--group", "--order=natural"},
      {"--order=mtime", "--group"},
  };
  const int seeds = SeedCount();
  for (int seed = 1; seed <= seeds; ++seed) {
    CountCase();
    Dice dice(static_cast<unsigned>(seed));
    bool leftovers = false;
    const std::string dir =
        Generate(dice, static_cast<unsigned>(seed), leftovers);
    const std::vector<std::string>& modifiers =
        combinations[static_cast<std::size_t>(seed) % combinations.size()];
    std::string shown = "seed " + std::to_string(seed);
    for (const std::string& modifier : modifiers) shown += " " + modifier;
    SCOPED_TRACE(shown);
    RunAndCheck(dir, modifiers);
    RunAndCheck(dir, modifiers);
    std::filesystem::remove_all(dir.substr(0, dir.rfind('/')));
  }
}

TEST_F(RandomDirectories, FixedSeeds) {
  const int seeds = SeedCount();
  for (int seed = 1; seed <= seeds; ++seed)
    RunSeed(static_cast<unsigned>(seed));
}
