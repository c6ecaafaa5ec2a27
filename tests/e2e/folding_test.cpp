// Directories that fold letter case, on real file systems: FAT32 (fusefat)
// and exFAT (exfat-fuse on a loop device), made fresh in a small image for
// each test and mounted as root; skipped, naming what is missing, where that
// cannot be done. Both number a file anew for each case variant of its name,
// so the preview cannot match answers by identity alone there.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/queries.h"
#include "platform/short_text.h"
#include "tests/e2e/e2e.h"
#include "tests/e2e/random_directory.h"
#include "tests/support/preview_check.h"

namespace {

struct Folding {
  const char* Name;
  const char* Tools[2];   // needed on PATH
  const char* MakeImage;  // sh: $1 is the image
  const char* Mount;      // sh: $1 image, $2 mount point; prints the loop
                          // device to forget, if any
};

// A test's parameter shown by its name, not by the bytes of its pointers.
void PrintTo(const Folding& folding, std::ostream* out) {
  *out << folding.Name;
}

const Folding kFoldings[] = {
    {"fat32",
     {"mkfs.vfat", "fusefat"},
     "mkfs.vfat -F 32 \"$1\"",
     "fusefat -o rw+ \"$1\" \"$2\""},
    {"exfat",
     {"mkfs.exfat", "mount.exfat-fuse"},
     "mkfs.exfat \"$1\"",
     "loop=$(losetup -f --show \"$1\") && echo \"$loop\" && "
     "mount.exfat-fuse -o umask=077 \"$loop\" \"$2\""},
};

bool Shell(const std::string& script, std::string* output = nullptr) {
  const std::string command = "sh -c '" + script + "' sh";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return false;
  char buffer[256];
  std::string text;
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
  if (output != nullptr) *output = text;
  return pclose(pipe) == 0;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

class FoldingTest : public EndToEnd,
                    public testing::WithParamInterface<Folding> {
 protected:
  void SetUp() override {
    EndToEnd::SetUp();
    const Folding& folding = GetParam();
    if (geteuid() != 0) GTEST_SKIP() << "needs root to mount";
    if (access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "no /dev/fuse";
    for (const char* tool : folding.Tools) {
      if (!Shell(std::string("command -v ") + tool + " >/dev/null")) {
        GTEST_SKIP() << tool << " missing";
      }
    }
    const std::string image = root_ / "image";
    mount_ = root_ / "mnt";
    MakeDir(mount_);
    const std::string args = " " + Quoted(image) + " " + Quoted(mount_);
    ASSERT_TRUE(Shell("truncate -s 40M " + Quoted(image) + " && set -- " +
                      args + " && " + folding.MakeImage + " >/dev/null 2>&1"))
        << "cannot make the image";
    std::string loop;
    const bool mounted = Shell(
        "set -- " + args + " && " + folding.Mount + " 2>/dev/null", &loop);
    // A loop device is let go in TearDown even when the mount failed.
    loop_ = loop.substr(0, loop.find('\n'));
    if (loop_.rfind("/dev/", 0) != 0) loop_.clear();
    if (!mounted) GTEST_SKIP() << "cannot mount " << folding.Name;
    mounted_ = true;
    fixed_dir_mode_ = FixedDirMode(mount_);
    drive_c_ = mount_ + "/C";
    MakeDir(drive_c_);
  }

  void TearDown() override {
    if (mounted_)
      Shell("umount " + Quoted(mount_) + " || umount -l " + Quoted(mount_));
    if (!loop_.empty()) Shell("losetup -d " + Quoted(loop_));
  }

  std::string mount_, loop_, drive_c_;
  bool mounted_ = false;
  int fixed_dir_mode_ = -1;  // the one mode a disk without modes shows
};

}  // namespace

TEST_P(FoldingTest, TheProbeTellsAFoldingDirectory) {
  const auto folding_of = [](const std::string& dir) {
    CaseFolding folding = CaseFolding::kExact;
    EXPECT_EQ(DosQueryCaseFolding(Z(dir), folding), 0u) << dir;
    return folding;
  };
  const std::string empty = mount_ + "/Empty";
  MakeDir(empty);
  EXPECT_EQ(folding_of(empty), CaseFolding::kFolds) << "by its own name";
  const std::string unnamed = mount_ + "/2024";
  MakeDir(unnamed);
  EXPECT_EQ(folding_of(unnamed), CaseFolding::kExact) << "nothing to probe";
  WriteFile(unnamed + "/Photo.jpg", "p");
  EXPECT_EQ(folding_of(unnamed), CaseFolding::kFolds) << "by a file";
  MakeDir(unnamed + "/Sub");
  EXPECT_EQ(folding_of(unnamed), CaseFolding::kFolds) << "by a directory";
  const std::string exact = WorkDir("EXACT");
  WriteFile(exact + "/Photo.jpg", "p");
  WriteFile(exact + "/pHOTO.JPG", "its own entry");
  EXPECT_EQ(folding_of(exact), CaseFolding::kExact);
  EXPECT_EQ(folding_of(WorkDir("Exact")), CaseFolding::kExact);
}

// What a directory drops from a name's end, told by looking alone: the
// answer is what storing such a name does there, and the probe leaves the
// directory as it was. A name with the dot that is an entry of its own
// tells nothing.
TEST_P(FoldingTest, TheProbeTellsWhatADirectoryDropsFromANameEnd) {
  const auto drop_of = [](const std::string& dir) {
    TrailingDrop drop;
    const std::vector<std::string> before = ListNames(dir);
    EXPECT_EQ(DosQueryTrailingDrop(Z(dir), drop), 0u) << dir;
    EXPECT_EQ(ListNames(dir), before) << "the probe changes nothing";
    return std::pair(drop.Dots, drop.Blanks);
  };
  const std::string dir = mount_ + "/Tails";
  MakeDir(dir);
  EXPECT_EQ(drop_of(dir), std::pair(false, false)) << "no entries";
  WriteFile(dir + "/dot.", "d");
  WriteFile(dir + "/blank ", "b");
  const std::vector<std::string> stored = ListNames(dir);
  const auto holds = [&](const char* name) {
    return std::find(stored.begin(), stored.end(), name) != stored.end();
  };
  EXPECT_EQ(drop_of(dir), std::pair(!holds("dot."), !holds("blank ")));
  const std::string exact = WorkDir("EXACT");
  WriteFile(exact + "/x", "x");
  WriteFile(exact + "/x.", "its own entry");
  WriteFile(exact + "/X ", "its own entry, up to case");
  EXPECT_EQ(drop_of(exact), std::pair(false, false));
}

// New names and leftovers' names that equal, up to case, the old name of a
// file the run moves away, or of an entry that really stands in the way.
TEST_P(FoldingTest, ThePreviewSaysWhatTheRunDoes) {
  struct Case {
    const char* dir;
    std::vector<std::pair<std::string, std::string>> files;  // name, content
    std::vector<std::string> dirs;
    std::vector<std::pair<std::string, std::string>> leftovers;
    const char* said;  // a line the preview must show, or nullptr
  };
  const Case cases[] = {
      {"PHOTOS", {{"photos_1.jpg", "one"}, {"b.jpg", "two"}}, {}, {}, nullptr},
      {"PHOTOS",
       {{"photos_1.jpg", "one"}, {"a.jpg", "two"}},
       {},
       {{"photos_2.JPG", "left"}},
       "photos_1.jpg keeps its name: PHOTOS_2.jpg is taken in $&$QX$&$."},
      {"PHOTOS",
       {{"a.jpg", "one"}, {"b.jpg", "two"}},
       {"photos_2.JPG"},
       {},
       "b.jpg stays in $&$QX$&$ as PHOTOS_2.jpg: a directory has that name "
       "here."},
      {"PHOTOS",
       {{"a.jpg", "one"}, {"b.jpg", "two"}, {"photos_1.JPG", ""}},
       {},
       {},
       "a.jpg stays in $&$QX$&$ as PHOTOS_1.jpg: an empty file has that name "
       "here."},
      // A dot directory's new names are not hidden: the hidden name the
      // prefix once gave stands in no one's way.
      {".cfg",
       {{"a.txt", "one"}, {".CFG_1.txt", "hidden"}},
       {},
       {},
       "a.txt -> cfg_1.txt"},
      {"\xc3\x89T\xc3\x89",
       {{"\xc3\xa9t\xc3\xa9_1.jpg", "summer"}, {"b.jpg", "two"}},
       {},
       {},
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir + std::string(" ") + c.files.front().first);
    const std::string dir = mount_ + "/" + c.dir;
    Shell("rm -rf " + Quoted(dir));
    try {
      MakeDir(dir);
      for (const auto& [name, content] : c.files)
        WriteFile(dir + "/" + name, content);
      for (const std::string& name : c.dirs) MakeDir(dir + "/" + name);
      if (!c.leftovers.empty()) MakeDir(dir + "/" + kStaging);
      for (const auto& [name, content] : c.leftovers) {
        WriteFile(dir + "/" + kStaging + "/" + name, content);
      }
    } catch (const std::runtime_error& refused) {
      // FAT through fusefat stores no name beyond ASCII.
      std::cout << "[ SKIPPED  ] " << GetParam().Name
                << " refuses: " << refused.what() << "\n";
      continue;
    }
    if (c.said != nullptr) {
      RunOptions options;
      options.Cwd = dir;
      options.DriveC = drive_c_;
      options.Arguments = {"--dry-run"};
      const std::string output = RunVelmor(options).Output;
      EXPECT_NE(output.find(c.said), std::string::npos) << output;
    }
    ExpectPreviewHolds(dir, drive_c_, mount_, {"", fixed_dir_mode_});
  }
}

TEST_P(FoldingTest, ThePreviewSaysWhatTheRunDoesOnRandomDirectories) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const std::string root = mount_ + "/s" + std::to_string(seed);
    MakeDir(root);
    std::string dir, drive_c;
    if (!RandomDirectory(seed, root).Make(dir, drive_c)) continue;
    ExpectPreviewHolds(dir, drive_c, root, {"", fixed_dir_mode_});
    if (HasFailure()) break;
  }
}

// The numbering modifiers on a disk that folds letter case: companions and
// keys in other letters, names the disk compares alike.
TEST_P(FoldingTest, ThePreviewSaysWhatTheRunDoesWithEachModifier) {
  const std::vector<std::vector<std::string>>& combinations =
      NumberingModifiers();
  for (unsigned seed = 1; seed <= 40; ++seed) {
    const std::vector<std::string>& modifiers =
        combinations[seed % combinations.size()];
    SCOPED_TRACE("seed " + std::to_string(seed) + " " + modifiers.front());
    const std::string root = mount_ + "/m" + std::to_string(seed);
    MakeDir(root);
    std::string dir, drive_c;
    if (!RandomDirectory(seed, root, true).Make(dir, drive_c)) continue;
    ExpectPreviewHolds(dir, drive_c, root, {"", fixed_dir_mode_}, modifiers);
    if (HasFailure()) break;
  }
}

INSTANTIATE_TEST_SUITE_P(FileSystems, FoldingTest, testing::ValuesIn(kFoldings),
                         [](const testing::TestParamInfo<Folding>& info) {
                           return std::string(info.param.Name);
                         });
