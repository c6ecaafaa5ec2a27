// Whole runs: which entries are renamed, to what, and what a run leaves.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "tests/e2e/e2e.h"

namespace {

using Files = std::map<std::string, std::string>;

}  // namespace

// Names are taken in byte order, which is also the order of the map below: '-' sorts before the
// letters, so "-dash file.txt" becomes MIXED_1.txt and velmor.exe the sixth.
TEST_F(EndToEnd, AMixedDirectoryNameByName) {
  const std::string dir = WorkDir("MIXED");
  const Files renamed = {{"-dash file.txt", "foxtrot"},
                         {"a.JPG", "alpha"},
                         {"b.txt", "bravo"},
                         {"c", "charlie"},
                         {"d.tar.gz", "delta"},
                         {"velmor.exe", "echo"}};
  for (const auto& [name, content] : renamed)
    WriteFile(dir + "/" + name, content);
  chmod((dir + "/b.txt").c_str(), 0444);
  // None of these may be renamed or use up a number. The uppercase VELMOR.EXE is passed over,
  // while the lowercase velmor.exe above is renamed like any other file.
  const Files kept = {
      {"VELMOR.EXE", "program"}, {".hidden", "hidden"}, {"empty", ""},
      {"x\ry", "carriage"},      {"x\ny", "newline"},   {"back\\slash", "bs"},
      {"z\x1az", "ctrl-z"}};
  for (const auto& [name, content] : kept) WriteFile(dir + "/" + name, content);
  MakeDir(dir + "/sub");
  WriteFile(dir + "/sub/inner.txt", "inner");
  MakeSymlink("a.JPG", dir + "/link");
  MakeSymlink("nowhere", dir + "/dangling");
  MakeFifo(dir + "/pipe");

  const RunResult result = Velmor(dir);
  EXPECT_EQ(result.Output, Screen(RunLines(6, 1)));
  EXPECT_EQ(result.ExitCode, 0);

  Files expected = kept;
  // The new extension is what follows the last dot: d.tar.gz keeps only gz. A name without a dot
  // still gets one, so "c" becomes "MIXED_4.".
  expected.insert({{"MIXED_1.txt", "foxtrot"},
                   {"MIXED_2.JPG", "alpha"},
                   {"MIXED_3.txt", "bravo"},
                   {"MIXED_4.", "charlie"},
                   {"MIXED_5.gz", "delta"},
                   {"MIXED_6.exe", "echo"}});
  EXPECT_EQ(RegularFiles(dir), expected);
  EXPECT_EQ(ModeOf(dir + "/MIXED_3.txt"), 0644u) << "read-only released";
  EXPECT_EQ(ModeOf(dir + "/MIXED_2.JPG"), 0644u);
  EXPECT_EQ(ReadFile(dir + "/sub/inner.txt"), "inner");
  // The target of "dangling" does not exist, so this holds only if Exists looks at the link
  // itself.
  for (const char* name : {"link", "dangling", "pipe", "sub"}) {
    EXPECT_TRUE(Exists(dir + "/" + name)) << name;
  }
  // The four are link, dangling, pipe and sub; a staging directory left behind would make five.
  EXPECT_EQ(ListNames(dir).size(), expected.size() + 4)
      << "no staging directory left";
  EXPECT_TRUE(WorkFilesOn(DriveC()).empty());
}

TEST_F(EndToEnd, TranscriptsOfANormalAndAQuietRun) {
  const std::string dir = WorkDir("DOCS");
  // Starting at 101 gives every number three digits, so byte order is number order and file105.doc
  // is the fifth file.
  for (int i = 1; i <= 12; ++i)
    WriteFile(dir + "/file" + std::to_string(100 + i) + ".doc", "x");
  chmod((dir + "/file105.doc").c_str(), 0400);
  EXPECT_EQ(Velmor(dir).Output, Screen(RunLines(12, 1)));
  // Twelve files need two digits, and the padding lets the new names sort as the old ones did.
  EXPECT_EQ(ListNames(dir).front(), "DOCS_01.doc");
  EXPECT_EQ(ListNames(dir).back(), "DOCS_12.doc");

  // The files already bear the names this second run gives them, so each mode can be checked under
  // the same name afterwards. Adding the owner's write bit turns 0444 into 0644 and 0555 into
  // 0755.
  chmod((dir + "/DOCS_07.doc").c_str(), 0444);
  chmod((dir + "/DOCS_08.doc").c_str(), 0555);
  EXPECT_EQ(Velmor(dir, {"/q"}).Output,
            Screen({kQuietLine, QuietReadOnlyLine(2), kDoneLine}));
  EXPECT_EQ(ModeOf(dir + "/DOCS_07.doc"), 0644u);
  EXPECT_EQ(ModeOf(dir + "/DOCS_08.doc"), 0755u)
      << "only the owner's write bit is given back";
  EXPECT_EQ(ListNames(dir).size(), 12u);
}

TEST_F(EndToEnd, ANewNameTakenInTheDirectoryKeepsItsFileStaged) {
  const std::string dir = WorkDir("DOCS");
  WriteFile(dir + "/a.txt", "a");
  WriteFile(dir + "/b.txt", "b");
  WriteFile(dir + "/c.txt", "c");
  WriteFile(dir + "/d.txt", "d");
  // Three kinds of entry hold a new name: a directory, a link to nothing and an empty file. None
  // of them is itself renamed, so the run still counts four files, a to d.
  MakeDir(dir + "/DOCS_2.txt");
  MakeSymlink("nowhere", dir + "/DOCS_3.txt");
  WriteFile(dir + "/DOCS_4.txt", "");
  std::vector<std::string> lines = RunLines(4, 0);
  lines.push_back(kFilesRemainLine);
  EXPECT_EQ(Velmor(dir).Output, Screen(lines));
  EXPECT_EQ(RegularFiles(dir),
            (Files{{"DOCS_1.txt", "a"}, {"DOCS_4.txt", ""}}));
  EXPECT_TRUE(Exists(dir + "/DOCS_2.txt"));
  EXPECT_TRUE(Exists(dir + "/DOCS_3.txt"));
  // The files wait under their new names, not their old ones, and a.txt, whose name was free, has
  // still come out.
  EXPECT_EQ(
      RegularFiles(dir + "/" + kStaging),
      (Files{{"DOCS_2.txt", "b"}, {"DOCS_3.txt", "c"}, {"DOCS_4.txt", "d"}}));
  EXPECT_TRUE(WorkFilesOn(DriveC()).empty());
}

TEST_F(EndToEnd, LeftoversOfAnInterruptedRun) {
  const std::string dir = WorkDir("DOCS");
  const std::string staging = dir + "/" + kStaging;
  MakeDir(staging);
  // This leftover holds the very name that a.txt, first in order, would get.
  WriteFile(staging + "/DOCS_1.txt", "left one");
  WriteFile(staging + "/zz.dat", "left two");
  WriteFile(dir + "/a.txt", "a");
  WriteFile(dir + "/b.txt", "b");
  // Contents are compared without their names, as a multiset, so a file lost, overwritten or
  // doubled shows up wherever it ended.
  const std::multiset<std::string> before = ContentsWithStaging(dir);

  // a.txt's new name is taken in the staging directory, so it keeps its
  // name, and the run says so; pass 2 stops after two moves and zz.dat
  // stays staged.
  EXPECT_EQ(Velmor(dir, {"/q"}).Output,
            Screen({kQuietLine,
                    "a.txt keeps its name: DOCS_1.txt is taken in $&$QX$&$.",
                    kFilesRemainLine, kDoneLine}));
  // The number refused to a.txt is not handed on: b.txt is still DOCS_2.txt. The two moves out of
  // staging are DOCS_1.txt and DOCS_2.txt, which sort before zz.dat.
  EXPECT_EQ(
      RegularFiles(dir),
      (Files{{"DOCS_1.txt", "left one"}, {"DOCS_2.txt", "b"}, {"a.txt", "a"}}));
  EXPECT_EQ(RegularFiles(staging), (Files{{"zz.dat", "left two"}}));
  EXPECT_EQ(ContentsWithStaging(dir), before);
}

// With no file in the directory to rename, pass 2 is not cut short as in the test above: all three
// leftovers return under their staged names, the hidden one too.
TEST_F(EndToEnd, LeftoversAloneAllComeBack) {
  const std::string dir = WorkDir("DOCS");
  const std::string staging = dir + "/" + kStaging;
  MakeDir(staging);
  WriteFile(staging + "/DOCS_1.txt", "one");
  WriteFile(staging + "/DOCS_2.txt", "two");
  WriteFile(staging + "/.hidden", "hidden");
  EXPECT_EQ(Velmor(dir, {"/q"}).Output, Screen({kQuietLine, kDoneLine}));
  EXPECT_EQ(RegularFiles(dir), (Files{{".hidden", "hidden"},
                                      {"DOCS_1.txt", "one"},
                                      {"DOCS_2.txt", "two"}}));
}

// A run never hides the files it renames, so the next run sees them: the
// prefix drops a dot directory's leading dots.
TEST_F(EndToEnd, ADotDirectoryGivesNamesTheNextRunSees) {
  const std::string dir = WorkDir(".photos");
  WriteFile(dir + "/a.jpg", "a");
  WriteFile(dir + "/b.jpg", "b");
  EXPECT_EQ(Velmor(dir, {"/q"}).Output, Screen({kQuietLine, kDoneLine}));
  // Besides losing its dot, ".photos" is cut to five letters, "photo".
  EXPECT_EQ(RegularFiles(dir),
            (Files{{"photo_1.jpg", "a"}, {"photo_2.jpg", "b"}}));

  // c.jpg sorts before photo_1.jpg, so it takes number 1 and pushes the others up by one. Each new
  // name but the last is then still the old name of another file, which must not be overwritten.
  WriteFile(dir + "/c.jpg", "c");
  EXPECT_EQ(Velmor(dir).Output, Screen(RunLines(3, 0)));
  EXPECT_EQ(RegularFiles(dir), (Files{{"photo_1.jpg", "c"},
                                      {"photo_2.jpg", "a"},
                                      {"photo_3.jpg", "b"}}));
  EXPECT_EQ(ListNames(dir).size(), 3u) << "nothing left staged";
  // The undo takes back the last run only: a and b return to photo_1.jpg and photo_2.jpg, not to
  // a.jpg and b.jpg.
  EXPECT_EQ(Velmor(dir, {"--undo"}).ExitCode, 0);
  EXPECT_EQ(
      RegularFiles(dir),
      (Files{{"photo_1.jpg", "a"}, {"photo_2.jpg", "b"}, {"c.jpg", "c"}}));
}

// Dots alone leave no prefix, as a root directory has none.
TEST_F(EndToEnd, ADirectoryOfDotsAloneGivesNamesWithoutPrefix) {
  const std::string dir = WorkDir("...");
  WriteFile(dir + "/a.jpg", "a");
  EXPECT_EQ(Velmor(dir, {"/q"}).Output, Screen({kQuietLine, kDoneLine}));
  // The underscore stays although nothing precedes it.
  EXPECT_EQ(RegularFiles(dir), (Files{{"_1.jpg", "a"}}));
}

TEST_F(EndToEnd, WorkFilesOfSeveralBuffers) {
  const std::string dir = WorkDir("PHOTOS");
  Files expected;
  // Each file holds its own old name as content, so the final comparison shows which file got
  // which number. The old names alone, 27 characters each, come to 54,000 bytes.
  for (int i = 1; i <= 2000; ++i) {
    char name[64];
    snprintf(name, sizeof name, "photo_2024_summer_%04d.jpeg", i);
    WriteFile(dir + "/" + name, name);
    // Four digits leave room for three letters of PHOTOS, eight characters in all before the dot.
    snprintf(name, sizeof name, "PHO_%04d.jpeg", i);
    expected[name] = "";
  }
  for (auto& [name, content] : expected) {
    char old_name[64];
    // Characters 4 to 7 of the new name are its number: "PHO_0001.jpeg" gives "0001", hence
    // photo_2024_summer_0001.jpeg.
    snprintf(old_name, sizeof old_name, "photo_2024_summer_%s.jpeg",
             name.substr(4, 4).c_str());
    content = old_name;
  }
  EXPECT_EQ(Velmor(dir, {"/q"}).Output, Screen({kQuietLine, kDoneLine}));
  EXPECT_EQ(RegularFiles(dir), expected);
}

TEST_F(EndToEnd, TheProgramIsNeverListed) {
  // A user may keep the program in the directory.
  const std::string dir = WorkDir("TOOLS");
  std::filesystem::copy_file(VelmorBinary(), dir + "/velmor");
  WriteFile(dir + "/a.txt", "a");
  // The copy in the directory has to be the program that runs, so it is started through the shell
  // by its relative path.
  const RunResult result = RunShell(dir, "./velmor /q", DriveC());
  EXPECT_EQ(result.Output, Screen({kQuietLine, kDoneLine}));
  // Were the program listed, it would sort after a.txt and become the second file renamed.
  EXPECT_EQ(ListNames(dir),
            (std::vector<std::string>{"TOOLS_1.txt", "velmor"}));
}
