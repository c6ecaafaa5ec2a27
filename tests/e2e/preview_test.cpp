// --dry-run: the preview must say exactly what a run then does, and change
// nothing itself.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "tests/e2e/e2e.h"
#include "tests/support/preview_check.h"

namespace {

// Checks that the text of a --dry-run matches what a run does and that the preview leaves the
// directory as it was. Two tests walk tables whose entries pair a label with a function that fills
// a fresh directory, then hand that directory, drive C: and a root to ExpectPreviewHolds. The
// others compare the preview's output with literal lines, which pins down order, padding, escaping
// and wording. New names come from the last part of the directory's path, so the fixed names
// planted as obstacles only work while that part stays the same.
struct Scenario {
  const char* name;
  // Called once the directory exists and is empty; the path has no slash at its end.
  std::function<void(const std::string& dir)> make;
};

}  // namespace

TEST_F(EndToEnd, ThePreviewSaysWhatTheRunDoes) {
  // The contents differ by number, so a file can still be recognised after its name has changed.
  const auto files = [](const std::string& dir, int count) {
    for (int i = 0; i < count; ++i) {
      WriteFile(dir + "/file" + std::to_string(i) + ".txt",
                "content " + std::to_string(i));
    }
  };
  // Several leftovers can be planted one after another: the staging directory is made by the first
  // call and reused by later ones.
  const auto staged = [](const std::string& dir, const std::string& name,
                         const std::string& content) {
    if (!Exists(dir + "/" + kStaging)) MakeDir(dir + "/" + kStaging);
    WriteFile(dir + "/" + kStaging + "/" + name, content);
  };
  // The entries capture the two helpers above by reference, so the table must not outlive this
  // test's scope.
  const Scenario scenarios[] = {
      {"plain", [&](const std::string& d) { files(d, 12); }},
      {"taken here",
       [&](const std::string& d) {
         files(d, 5);
         // Three kinds of obstacle on the new names: file0.txt to file4.txt become CASE_1 to
         // CASE_5, so file1.txt meets a directory, file2.txt an empty file and file3.txt a link
         // that leads nowhere. None of the three is numbered itself.
         MakeDir(d + "/CASE_2.txt");
         WriteFile(d + "/CASE_3.txt", "");
         MakeSymlink("nowhere", d + "/CASE_4.txt");
       }},
      {"taken by a hidden file",
       [&](const std::string& d) {
         files(d, 3);
         WriteFile(d + "/.x", "hidden");
       }},
      {"leftovers",
       [&](const std::string& d) {
         files(d, 4);
         // This is the name file1.txt is due to get, already taken inside the staging directory.
         // AAA.dat and zzz.dat sort before and after the CASE_ names, so leftovers stand at both
         // ends of the order.
         staged(d, "CASE_2.txt", "old staged two");
         staged(d, "AAA.dat", "leftover a");
         staged(d, "zzz.dat", "leftover z");
         staged(d, "empty.dat", "");
       }},
      {"leftovers alone",
       [&](const std::string& d) {
         staged(d, "one.dat", "1");
         staged(d, "two.dat", "2");
         // The same name now stands in both places with different content, so the two files can be
         // told apart.
         WriteFile(d + "/two.dat", "in the way");
       }},
      {"a name that keeps its name stands in the way",
       [&](const std::string& d) {
         files(d, 3);
         WriteFile(d + "/CASE_1.txt",
                   "first");  // sorted first: becomes CASE_1 itself
         // CASE_1.txt takes number 1, which shifts the others: file0.txt is due for CASE_2.txt,
         // the name this leftover holds.
         staged(d, "CASE_2.txt", "staged");
       }},
      {"read-only files: renamed, kept, left staged, hidden, empty",
       [&](const std::string& d) {
         files(d, 4);
         // With the leftover below, this gives the read-only files different fates: file0.txt
         // finds CASE_1.txt free, file1.txt is due for the directory's name, and file2.txt for a
         // name already staged. file3.txt stays writable for contrast.
         MakeDir(d + "/CASE_2.txt");
         staged(d, "CASE_3.txt", "staged three");
         WriteFile(d + "/.hidden", "hidden");
         WriteFile(d + "/empty", "");
         for (const char* name :
              {"file0.txt", "file1.txt", "file2.txt", ".hidden", "empty"}) {
           chmod((d + "/" + name).c_str(), 0444);
         }
       }},
  };
  for (const Scenario& scenario : scenarios) {
    SCOPED_TRACE(scenario.name);
    const std::string dir = root_ / "CASE";
    // Clears what the previous scenario left, since they all reuse the name CASE that their
    // planted names depend on. On the first round there is nothing to remove, which is no error.
    std::filesystem::remove_all(dir);
    MakeDir(dir);
    scenario.make(dir);
    ExpectPreviewHolds(dir, DriveC(), root_.path());
  }
}

TEST_F(EndToEnd, ThePreviewOfAMixedDirectory) {
  const std::string dir = WorkDir("MIXED");
  WriteFile(dir + "/a.JPG", "alpha");
  WriteFile(dir + "/b.txt", "bravo");
  // Read-only and third in order, so b.txt is both the one file to release and the one whose new
  // name, MIXED_3.txt, the directory made below occupies.
  chmod((dir + "/b.txt").c_str(), 0444);
  WriteFile(dir + "/a long name with spaces.tar.gz", "charlie");
  // Holds a real escape byte; printed raw, a terminal would take the sequence as an order to clear
  // the screen. The preview must show it as the four characters \x1B.
  WriteFile(dir + "/esc\x1b[2Jape.txt", "delta");
  WriteFile(dir + "/.hidden", "h");
  WriteFile(dir + "/empty", "");
  MakeDir(dir + "/MIXED_3.txt");
  MakeSymlink("a.JPG", dir + "/link");
  const std::string escaped = "esc\\x1B[2Jape.txt";
  // The longest name sets the arrow column, here 30. Counting bytes is enough because the expected
  // names are plain ASCII.
  const int width =
      static_cast<int>(std::string("a long name with spaces.tar.gz").size());
  // Pads to the arrow column: the escaped name has 17 characters and gets 13 spaces. No name may
  // be longer than width, or the unsigned subtraction wraps around to a huge count.
  const auto pad = [&](const std::string& name) {
    return name +
           std::string(static_cast<std::size_t>(width) - name.size(), ' ');
  };
  // Sorted by name, the space in "a long name" comes before the dot in "a.JPG". The hidden file,
  // the empty one, the directory and the link get no line and use up no number.
  EXPECT_EQ(
      Velmor(dir, {"--dry-run"}).Output,
      PlainText({pad("a long name with spaces.tar.gz") + " -> MIXED_1.gz",
                 pad("a.JPG") + " -> MIXED_2.JPG",
                 pad("b.txt") + " -> MIXED_3.txt",
                 pad(escaped) + " -> MIXED_4.txt",
                 "Files to rename: 4, read-only files to release: 1.",
                 "b.txt is read-only: the run makes it writable, and it "
                 "stays so.",
                 "b.txt stays in $&$QX$&$ as MIXED_3.txt: a directory has "
                 "that name here.",
                 "Files would remain in $&$QX$&$."}));
  EXPECT_EQ(ModeOf(dir + "/b.txt"), 0444u);
  // Six files, one directory and one link, the hidden file included; a staging directory would be
  // the ninth entry.
  EXPECT_EQ(ListNames(dir).size(), 8u) << "no staging directory made";
}

TEST_F(EndToEnd, ThePreviewTakesNoLockAndNoDriveC) {
  const std::string dir = WorkDir("DOCS");
  WriteFile(dir + "/a.txt", "a");
  const std::string home = root_ / "home";
  MakeDir(home);
  // With both variables unset, only HOME is left to place the default drive C:, and it points to
  // an empty directory where anything created would show.
  const RunResult result =
      RunShell(dir,
               "unset VELMOR_DRIVE_C XDG_STATE_HOME; HOME='" + home +
                   "' \"$VELMOR\" --dry-run",
               "");
  EXPECT_EQ(result.Output,
            PlainText({"a.txt -> DOCS_1.txt",
                       "Files to rename: 1, read-only files to release: 0."}));
  EXPECT_TRUE(ListNames(home).empty())
      << "the default drive C: is not even made";
  // With nothing to rename, the count line is still printed, alone.
  const RunResult stopped = Velmor(WorkDir("EMPTY"), {"--dry-run"});
  EXPECT_EQ(stopped.Output,
            PlainText({"Files to rename: 0, read-only files to release: 0."}));
}

// The arrows line up on a terminal: names count by their display width
// (accented, combining and wide characters), a name that is not UTF-8 one
// column a byte, an escaped control byte as the four characters shown.
// Every line ends in LF alone, for the tools that read it.
TEST_F(EndToEnd, ThePreviewLinesUpByDisplayWidth) {
  const std::string dir = WorkDir("PHOTOS");
  // Listed in the order the preview numbers them, which is byte order: the plain "cafe" spelling
  // comes before the accented one.
  for (const char* name : {"abc.txt", "cafe\xcc\x81.txt", "caf\xc3\xa9.txt",
                           "tab\there.txt", "\xe5\x86\x99\xe7\x9c\x9f.jpg",
                           "\xe9t\xe9.txt", "\xf0\x9f\x93\xb7.png"}) {
    WriteFile(dir + "/" + name, "x");
  }
  const RunResult result = Velmor(dir, {"--dry-run"});
  EXPECT_EQ(result.ExitCode, 0);
  // The widest name is the tab one, 15 columns once its tab is written as four characters. So
  // abc.txt, 7 columns, gets 8 spaces and the one before the arrow; the second name has 10 bytes
  // but counts as 8 columns and gets 7 and one.
  EXPECT_EQ(result.Output,
            "abc.txt         -> PHOTOS_1.txt\n"
            "cafe\xcc\x81.txt        -> PHOTOS_2.txt\n"
            "caf\xc3\xa9.txt        -> PHOTOS_3.txt\n"
            "tab\\x09here.txt -> PHOTOS_4.txt\n"
            "\xe5\x86\x99\xe7\x9c\x9f.jpg        -> PHOTOS_5.jpg\n"
            "\xe9t\xe9.txt         -> PHOTOS_6.txt\n"
            "\xf0\x9f\x93\xb7.png          -> PHOTOS_7.png\n"
            "Files to rename: 7, read-only files to release: 0.\n")
      << Printable(result.Output);
}

// Where the preview once said otherwise than the run: work files of a
// stopped run in drive C:'s own directory (the run knows them as its own),
// a missing drive C: or a planted work file (the run stops), entries the
// enumeration never delivers left in the staging directory (they keep it).
TEST_F(EndToEnd, ThePreviewStopsAndLeavesWhereTheRunDoes) {
  // Where drive C: is: a directory of its own beside the run's, a path that is never created, or
  // the run's directory itself.
  enum class Drive { kOwn, kMissing, kIsTheDirectory };
  struct Case {
    const char* name;
    Drive drive;
    // With kMissing the second path does not exist, so nothing can be planted there; with
    // kIsTheDirectory both paths are the same.
    std::function<void(const std::string& dir, const std::string& c)> make;
    const char* stop;  // the stop both must show, or nullptr
  };
  const auto files = [](const std::string& dir, int count) {
    for (int i = 0; i < count; ++i) {
      WriteFile(dir + "/file" + std::to_string(i) + ".txt",
                "content " + std::to_string(i));
    }
  };
  // Makes the directory on each call, so a case that plants a second file spells out the path
  // instead of calling this again.
  const auto staging = [](const std::string& dir) {
    MakeDir(dir + "/" + kStaging);
    return dir + "/" + kStaging;
  };
  const Case cases[] = {
      {"work files of a stopped run in drive C:", Drive::kIsTheDirectory,
       [&](const std::string& d, const std::string&) {
         files(d, 3);
         WriteFile(d + "/" + kListName, "file0.txt\r\nfile1.txt\r\n");
         WriteFile(d + "/" + kReadOnlyListName, "file1.txt\r\n");
       },
       nullptr},
      {"leftovers named as the work files, in drive C:", Drive::kIsTheDirectory,
       [&](const std::string& d, const std::string&) {
         files(d, 2);
         WriteFile(staging(d) + "/" + kListName, "a user's file");
         WriteFile(d + "/" + kStaging + "/" + kReadOnlyListName, "another");
       },
       nullptr},
      {"a second name of a user's file as the list, in drive C:",
       Drive::kIsTheDirectory,
       [&](const std::string& d, const std::string&) {
         files(d, 2);
         // A hard link: both names share one file, so writing to the list in place would overwrite
         // the content of file0.txt. A failed ASSERT leaves only this lambda, not the test.
         ASSERT_EQ(
             link((d + "/file0.txt").c_str(), (d + "/" + kListName).c_str()),
             0);
       },
       nullptr},
      {"drive C: missing", Drive::kMissing,
       [&](const std::string& d, const std::string&) { files(d, 2); },
       kNotCreatedLine},
      {"a fifo as the list", Drive::kOwn,
       [&](const std::string& d, const std::string& c) {
         files(d, 2);
         MakeFifo(c + "/" + kListName);
       },
       kNotCreatedLine},
      {"a directory as the read-only list, and a file as the staging "
       "directory",
       Drive::kOwn,
       [&](const std::string& d, const std::string& c) {
         files(d, 2);
         // Two obstacles at once, which settles which one is reported: the line about the work
         // files, not the one about the staging directory.
         MakeDir(c + "/" + kReadOnlyListName);
         WriteFile(d + "/" + kStaging, "in the way");
       },
       kNotCreatedLine},
      {"a link to a directory as the staging directory", Drive::kOwn,
       [&](const std::string& d, const std::string&) {
         files(d, 2);
         // The link leads back to the directory itself, so files staged through it would land
         // among those being renamed.
         MakeSymlink(".", d + "/" + kStaging);
       },
       kStagingUnusableLine},
      {"a link left in the staging directory", Drive::kOwn,
       [&](const std::string& d, const std::string&) {
         files(d, 2);
         MakeSymlink("nowhere", staging(d) + "/link");
       },
       nullptr},
      {"a fifo left in the staging directory", Drive::kOwn,
       [&](const std::string& d, const std::string&) {
         files(d, 2);
         MakeFifo(staging(d) + "/fifo");
       },
       nullptr},
      {"an empty staging directory", Drive::kOwn,
       [&](const std::string& d, const std::string&) {
         files(d, 2);
         staging(d);
       },
       nullptr},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const std::string root = root_ / "case";
    // Drive C: lies under this root too, so work files planted for one case cannot reach the next.
    std::filesystem::remove_all(root);
    MakeDir(root);
    std::string dir = root + "/CASE";
    std::string drive_c = root + "/C";
    // Must come before the directory is made, so that one directory serves as both.
    if (test.drive == Drive::kIsTheDirectory) dir = drive_c;
    MakeDir(dir);
    if (test.drive == Drive::kOwn) MakeDir(drive_c);
    if (test.drive == Drive::kMissing) drive_c = root + "/no-drive";
    test.make(dir, drive_c);
    const RunResult run = ExpectPreviewHolds(dir, drive_c, root);
    // A stop is checked to the letter, with nothing else on the screen; the other cases rest on
    // ExpectPreviewHolds alone.
    if (test.stop != nullptr) {
      EXPECT_EQ(run.Output, Screen({kQuietLine, test.stop}));
    }
  }
}

// A leftover of an earlier run sorted first takes one of pass 2's moves:
// the last file of this run stays, and the count is said in words that
// fit it.
TEST_F(EndToEnd, ThePreviewCountsTheMovesBackOfAStop) {
  struct Case {
    int files;
    const char* stays;
  };
  // With two files, the staged order is AAA.dat, ONE_1.txt, ONE_2.txt. Two moves back bring the
  // first two home and leave ONE_2.txt; with one file, AAA.dat uses the only move. The two entries
  // also cover "move" and "moves".
  for (const Case c :
       {Case{1,
             "a1.txt stays in $&$QX$&$ as ONE_1.txt: the run stops "
             "after 1 move back."},
        Case{2,
             "a2.txt stays in $&$QX$&$ as ONE_2.txt: the run stops "
             "after 2 moves back."}}) {
    SCOPED_TRACE(c.files);
    // The number goes into the parent, so the rounds stay apart while the last part remains ONE,
    // which the new names are built from.
    const std::string dir = root_ / ("case" + std::to_string(c.files) + "/ONE");
    std::filesystem::create_directories(dir + "/" + kStaging);
    WriteFile(dir + "/" + kStaging + "/AAA.dat", "left over");
    std::vector<std::string> lines;
    for (int i = 1; i <= c.files; ++i) {
      const std::string name = "a" + std::to_string(i) + ".txt";
      WriteFile(dir + "/" + name, name);
      // No padding is needed, as a1.txt and a2.txt are equally long.
      lines.push_back(name + " -> ONE_" + std::to_string(i) + ".txt");
    }
    lines.push_back("Files to rename: " + std::to_string(c.files) +
                    ", read-only files to release: 0.");
    lines.push_back(c.stays);
    lines.push_back("AAA.dat, left in $&$QX$&$ by an earlier run, comes back.");
    lines.push_back("Files would remain in $&$QX$&$.");
    // The literal text is compared first; the check that follows then starts from the same
    // directory, provided the preview has changed nothing.
    EXPECT_EQ(Velmor(dir, {"--dry-run"}).Output, PlainText(lines));
    ExpectPreviewHolds(dir, DriveC(), root_.path());
  }
}
