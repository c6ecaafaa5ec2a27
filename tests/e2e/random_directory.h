// Random directories for the preview checks: random names (many of them
// new names of the run, in either case, some around the path-length limit),
// every kind of entry, leftovers of an interrupted run, work files, the
// journal directory and its history on drive C: in every state, and runs
// inside drive C: itself. Entries a file system refuses (a fifo or a link on
// FAT, a name it cannot store) are left out. For the numbering modifiers,
// names whose numbers and companions decide an order or a group, and
// modification times that tie to the second or to the nanosecond.
#ifndef VELMOR_TESTS_E2E_RANDOM_DIRECTORY_H_
#define VELMOR_TESTS_E2E_RANDOM_DIRECTORY_H_

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/model.h"

class RandomDirectory {
 public:
  RandomDirectory(unsigned seed, const std::string& root,
                  bool for_modifiers = false)
      : rng_(seed), root_(root), for_modifiers_(for_modifiers) {}

  // Makes the directory, its drive C: and its leftovers under root; the
  // directory to run in and drive C: come back. False when the file system
  // refuses the directory itself.
  bool Make(std::string& dir, std::string& drive_c) {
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
    if (!Try([&] { MakeDir(dir); })) return false;
    if (drive_c != dir && where != 1) MakeDir(drive_c);
    const int count = Below(for_modifiers_ ? 16 : 10);
    for (int i = 0; i < count; ++i) Plant(dir, RandomName(count));
    PlantStaging(dir + "/" + kStaging, count);
    if (where != 1) PlantWorkFiles(drive_c);
    PlantLongNames(dir);
    if (where != 1) Try([&] { PlantJournal(drive_c); });
    return true;
  }

 private:
  template <typename Action>
  static bool Try(Action action) {
    try {
      action();
      return true;
    } catch (const std::runtime_error&) {
      return false;
    }
  }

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
    // Numbers of other lengths, leading zeros, dots, companions, sidecars
    // with and without their image, keys that differ in case.
    static const char* const kNumbered[] = {
        "IMG_2.CR2",     "IMG_2.JPG",    "IMG_10.CR2",    "IMG_10.jpg",
        "IMG_02.JPG",    "IMG_2",        "IMG_2.",        "IMG_2.CR2.xmp",
        "IMG_2.JPG.xmp", "IMG_2.xmp",    "img_2.cr2",     "IMG_2-edit.jpg",
        "file.pdf",      "file (1).pdf", "file (10).pdf", "v1.9.tar",
        "v1.10.tar",     "v1.9.1.tar",   "a.txt.bak"};
    if (for_modifiers_ && Below(2) == 0) return Pick(kNumbered);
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
    Try([&] { PlantAt(path); });
  }

  void PlantAt(const std::string& path) {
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
    if (for_modifiers_) PlantTime(path);
  }

  // One of few times, so that some tie; a link keeps its target's.
  void PlantTime(const std::string& path) {
    static const timespec kTimes[] = {{1000000000, 0},
                                      {1000000000, 1},
                                      {1500000000, 0},
                                      {1500000000, 999999999}};
    const timespec& time = kTimes[Below(4)];
    const timespec times[2] = {time, time};
    utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
  }

  void PlantStaging(const std::string& staging, int count) {
    bool made = false;
    Try([&] { made = PlantStagingEntry(staging); });
    if (!made) return;
    const int leftovers = Below(5);
    for (int i = 0; i < leftovers; ++i) Plant(staging, RandomName(count));
  }

  // True when it made a staging directory to hold leftovers.
  bool PlantStagingEntry(const std::string& staging) {
    switch (Below(16)) {
      case 0:
        WriteFile(staging, "a file in the way");
        return false;
      case 1:
        MakeSymlink(".", staging);
        return false;
      case 2:
      case 3:
      case 4:
      case 5:
        MakeDir(staging);
        return true;
      default:
        return false;
    }
  }

  void PlantWorkFiles(const std::string& drive_c) {
    for (const char* name : {kListName, kReadOnlyListName}) {
      const std::string path = drive_c + "/" + name;
      if (Exists(path)) continue;
      const int state = Below(40);
      Try([&] { PlantWorkFile(path, state); });
    }
  }

  void PlantWorkFile(const std::string& path, int state) {
    if (state < 12) {
      WriteFile(path, "left by a stopped run\r\n");
    } else if (state == 12) {
      MakeFifo(path);
    } else if (state == 13) {
      MakeDir(path);
    } else if (state < 17 && !first_file_.empty()) {
      // a second name of a user's file (a hard-link backup of C:)
      [[maybe_unused]] const int ignored =
          link(first_file_.c_str(), path.c_str());
    }
  }

  // Files whose paths, as velmor writes them ("Z:\..." with backslashes),
  // are one short of, at and one beyond the 255 characters a path may
  // have; in the staging directory the first two no longer fit either.
  void PlantLongNames(const std::string& dir) {
    if (Below(4) != 0) return;
    const int fits = 255 - 3 - static_cast<int>(dir.size());
    for (int length = fits - 10; length <= fits + 1; ++length) {
      if (length < 1 || length > 255 || Below(3) == 0) continue;
      Plant(dir, std::string(static_cast<std::size_t>(length), 'L'));
    }
  }

  // Whatever can stand under the journal directory's name on drive C:.
  void PlantJournal(const std::string& drive_c) {
    const std::string journals = drive_c + "/" + kJournalDir;
    if (Exists(journals)) return;
    switch (Below(24)) {
      case 0:
        WriteFile(journals, "a file in the way");
        break;
      case 1:
        MakeSymlink(".", journals);
        break;
      case 2:
        MakeFifo(journals);
        break;
      case 3:
        MakeDir(journals);
        chmod(journals.c_str(), 0777);  // others may write to it
        break;
      case 4:
        MakeDir(journals);
        chmod(journals.c_str(), 0770);
        break;
      case 5:
        MakeDir(journals);
        if (geteuid() == 0) {
          [[maybe_unused]] const int ignored =
              chown(journals.c_str(), 65534, 65534);
        }
        break;
      case 6:
      case 7:
      case 8:
      case 9:
      case 10:
      case 11:
        MakeDir(journals);
        chmod(journals.c_str(), 0700);
        PlantHistory(journals + "/history");
        if (Below(4) == 0) PlantAt(journals + "/history.new");
        break;
      default:
        break;
    }
  }

  // Whatever can stand under the history's name.
  void PlantHistory(const std::string& history) {
    // An empty history as velmor makes it: its magic, its compacted size.
    const std::string empty("velmorH1\x10\0\0\0\0\0\0\0", 16);
    switch (Below(11)) {
      case 0:
        WriteFile(history, "not a history, but long enough to be read");
        break;
      case 1:
        WriteFile(history, "short");  // a history cut short when made
        chmod(history.c_str(), 0600);
        break;
      case 2:
        MakeSymlink(Below(2) == 0 ? "nowhere" : "../..", history);
        break;
      case 3:
        MakeFifo(history);
        break;
      case 4:
        MakeDir(history);
        break;
      case 5:
        if (!first_file_.empty()) {
          [[maybe_unused]] const int ignored =
              link(first_file_.c_str(), history.c_str());
        }
        break;
      case 6:
        WriteFile(history, empty);
        chmod(history.c_str(), 0666);
        break;
      case 7:
        WriteFile(history, empty);
        chmod(history.c_str(), 0600);
        if (geteuid() == 0) {
          [[maybe_unused]] const int ignored =
              chown(history.c_str(), 65534, 65534);
        }
        break;
      default:
        WriteFile(history, empty + "RUNL torn");
        chmod(history.c_str(), 0600);
        break;
    }
  }

  std::string Content() { return "content " + std::to_string(++contents_); }

  std::mt19937 rng_;
  std::string root_;
  bool for_modifiers_ = false;
  std::string dir_name_;
  std::string first_file_;  // a file with content, to link from drive C:
  int contents_ = 0;
};

// The numbering modifiers and their combinations, in either order, that the
// random directories made for modifiers are checked under.
inline const std::vector<std::vector<std::string>>& NumberingModifiers() {
  static const std::vector<std::vector<std::string>> combinations = {
      {"--order=natural"},
      {"--order=mtime"},
      {"--group"},
      {"--order=natural", "--group"},
      {"--group", "--order=mtime"},
  };
  return combinations;
}

#endif  // VELMOR_TESTS_E2E_RANDOM_DIRECTORY_H_
