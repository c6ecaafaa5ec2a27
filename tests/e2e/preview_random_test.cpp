// The preview against the run on random directories: random names (many of
// them new names of the run, in either case), every kind of entry, leftovers
// of an interrupted run, work files on drive C: in every state, and runs
// inside drive C: itself. Fixed seeds, so a failure names the directory
// that shows it.
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/e2e.h"
#include "tests/support/model.h"
#include "tests/support/preview_check.h"

namespace {

constexpr int kSeeds = 300;

class RandomDirectory {
 public:
  RandomDirectory(unsigned seed, const std::string& root)
      : rng_(seed), root_(root) {}

  // Makes the directory, its drive C: and its leftovers under root; the
  // directory to run in and drive C: come back.
  void Make(std::string& dir, std::string& drive_c) {
    static const char* const kDirNames[] = {
        "CASE",          "PHOTOS",        "A",   "\xc3\xa9t\xc3\xa9",
        "dir.with.dots", "LONGDIRECTORY", ".hid"};
    dir_name_ = Pick(kDirNames);
    const int where = Below(20);
    if (where == 0) {  // the run's directory is drive C:'s
      dir_name_ = "C";
      dir = root_ + "/C";
      drive_c = dir;
    } else {
      dir = root_ + "/" + dir_name_;
      drive_c = where == 1 ? root_ + "/no-drive" : root_ + "/C";
    }
    MakeDir(dir);
    if (drive_c != dir && where != 1) MakeDir(drive_c);
    const int count = Below(10);
    for (int i = 0; i < count; ++i) Plant(dir, RandomName(count));
    PlantStaging(dir + "/" + kStaging, count);
    if (where != 1) PlantWorkFiles(drive_c);
  }

 private:
  int Below(int n) {
    return static_cast<int>(rng_() % static_cast<unsigned>(n));
  }
  template <std::size_t N>
  const char* Pick(const char* const (&items)[N]) {
    return items[Below(static_cast<int>(N))];
  }

  // A name of the kind a run meets: plain, or a new name of this run (for
  // either index width), sometimes with the case of its letters swapped.
  std::string RandomName(int count) {
    static const char* const kPlain[] = {
        "a.txt",        "B.TXT",        "c",
        "x.y.z",        "\xc3\xa9.jpg", "zz",
        ".dot",         "a b.d",        "\xc3\x89t\xc3\xa9_1.jpg",
        "photos_1.jpg", "README",       "$$read$$.txt"};
    if (Below(2) == 0) return Pick(kPlain);
    static const char* const kExtensions[] = {"x.txt", "x.TXT", "x.jpg", "x"};
    const int width = Below(2) + 1;
    std::string name = NewName(CutDirName(dir_name_, width),
                               Below(count + 3) + 1, width, Pick(kExtensions));
    if (Below(3) == 0) {
      for (char& c : name) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) c ^= 0x20;
      }
    }
    return name;
  }

  void Plant(const std::string& dir, const std::string& name) {
    const std::string path = dir + "/" + name;
    if (name == kStaging || Exists(path)) return;
    switch (Below(10)) {
      case 0:
        WriteFile(path, "");
        break;
      case 1:
        MakeDir(path);
        break;
      case 2:
        MakeSymlink(Below(2) == 0 ? "nowhere" : "a.txt", path);
        break;
      case 3:
        MakeFifo(path);
        break;
      case 4:
        WriteFile(path, Content());
        chmod(path.c_str(), 0444);
        break;
      default:
        WriteFile(path, Content());
        if (first_file_.empty()) first_file_ = path;
        break;
    }
  }

  void PlantStaging(const std::string& staging, int count) {
    switch (Below(16)) {
      case 0:
        WriteFile(staging, "a file in the way");
        return;
      case 1:
        MakeSymlink(".", staging);
        return;
      case 2:
      case 3:
      case 4:
      case 5:
        MakeDir(staging);
        break;
      default:
        return;
    }
    const int leftovers = Below(5);
    for (int i = 0; i < leftovers; ++i) Plant(staging, RandomName(count));
  }

  void PlantWorkFiles(const std::string& drive_c) {
    for (const char* name : {kListName, kReadOnlyListName}) {
      const std::string path = drive_c + "/" + name;
      if (Exists(path)) continue;
      const int state = Below(40);
      if (state < 12) {
        WriteFile(path, "left by a stopped run\r\n");
      } else if (state == 12) {
        MakeFifo(path);
      } else if (state == 13) {
        MakeDir(path);
      } else if (state < 17 && !first_file_.empty()) {
        // a second name of a user's file (a hard-link backup of C:)
        link(first_file_.c_str(), path.c_str());
      }
    }
  }

  std::string Content() { return "content " + std::to_string(++contents_); }

  std::mt19937 rng_;
  std::string root_;
  std::string dir_name_;
  std::string first_file_;  // a file with content, to link from drive C:
  int contents_ = 0;
};

}  // namespace

TEST_F(EndToEnd, ThePreviewSaysWhatTheRunDoesOnRandomDirectories) {
  int failed = 0;
  for (unsigned seed = 1; seed <= kSeeds && failed < 3; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const std::string root = root_ / ("seed" + std::to_string(seed));
    MakeDir(root);
    std::string dir, drive_c;
    RandomDirectory(seed, root).Make(dir, drive_c);
    const int before = testing::UnitTest::GetInstance()
                           ->current_test_info()
                           ->result()
                           ->total_part_count();
    ExpectPreviewHolds(dir, drive_c, root);
    if (testing::UnitTest::GetInstance()
            ->current_test_info()
            ->result()
            ->total_part_count() != before) {
      ++failed;
    }
  }
}
