// The 99999-file limit, with real directories of that size.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/e2e/e2e.h"

namespace {

// count files named f000001.dat ..., each holding its own index.
void MakeFiles(const std::string& dir, int count) {
  for (int i = 1; i <= count; ++i) {
    char name[32];
    // Zero padding to six digits keeps byte order and numeric order the same up to 100000, so file
    // i sorts as the i-th and gets the new number i.
    snprintf(name, sizeof name, "f%06d.dat", i);
    const int fd = open((dir + "/" + name).c_str(), O_CREAT | O_WRONLY, 0644);
    // A failed ASSERT returns from MakeFiles alone: the test is marked as failed, but its body
    // goes on with fewer files.
    ASSERT_GE(fd, 0);
    // name + 1 skips the "f", so file 42 holds the six bytes "000042". The content still tells
    // which file it was after a rename.
    ASSERT_EQ(write(fd, name + 1, 6), 6);
    close(fd);
  }
}

}  // namespace

TEST_F(EndToEnd, Exactly99999FilesAreRenamed) {
  const std::string dir = WorkDir("LIMIT");
  MakeFiles(dir, 99999);
  EXPECT_EQ(Velmor(dir, {"/q"}).Output, Screen({kQuietLine, kDoneLine}));
  const std::vector<std::string> names = ListNames(dir);
  // The size has to hold before names[41] is read; the index counts from zero, so 41 is the 42nd
  // name.
  ASSERT_EQ(names.size(), 99999u);
  EXPECT_EQ(names.front(), "LI_00001.dat");
  EXPECT_EQ(names[41], "LI_00042.dat");
  EXPECT_EQ(names.back(), "LI_99999.dat");
  for (const int index : {1, 42, 10000, 99999}) {
    char name[32], content[8];
    snprintf(name, sizeof name, "LI_%05d.dat", index);
    snprintf(content, sizeof content, "%06d", index);
    EXPECT_EQ(ReadFile(dir + "/" + name), content) << name;
  }
  EXPECT_TRUE(WorkFilesOn(DriveC()).empty());
}

TEST_F(EndToEnd, OneFileMoreStopsBeforeAnythingMoves) {
  const std::string dir = WorkDir("LIMIT");
  MakeFiles(dir, 100000);
  // One read-only file gives the second list an entry, and its mode shows later whether the
  // stopped runs released it.
  chmod((dir + "/f000007.dat").c_str(), 0444);
  EXPECT_EQ(Velmor(dir, {"/q"}).Output,
            Screen({kQuietLine, "", kLimitStopLine}));
  std::vector<std::string> lines = BannerLines();
  lines.push_back("");
  lines.push_back(UpTo(kFoundLabel, 40) + "100000");
  lines.push_back("");
  lines.push_back(kLimitStopLine);
  EXPECT_EQ(Velmor(dir).Output, Screen(lines));
  EXPECT_EQ(Velmor(dir, {"--dry-run"}).Output, PlainText({"", kLimitStopLine}))
      << "the preview stops as a run would";

  const std::vector<std::string> names = ListNames(dir);
  ASSERT_EQ(names.size(), 100000u) << "no staging directory left";
  EXPECT_EQ(names.front(), "f000001.dat");
  EXPECT_EQ(names.back(), "f100000.dat");
  EXPECT_EQ(ModeOf(dir + "/f000007.dat"), 0444u) << "no attribute changed";
  // The work files stay, as the scan wrote them.
  EXPECT_EQ(ListNames(DriveC()),
            (std::vector<std::string>{"$$prot$$.txt", "$$read$$.txt"}));
  // The read-only list holds the one file set to 0444, its line ended by CR LF.
  EXPECT_EQ(ReadFile(DriveC() + "/$$read$$.txt"), "f000007.dat\r\n");
  const std::string list = ReadFile(DriveC() + "/$$prot$$.txt");
  // Each line is 11 characters of name and CR LF, 13 bytes; 100000 files give 1300000 bytes.
  EXPECT_EQ(list.size(), 100000u * 13);
  EXPECT_EQ(list.substr(0, 13), "f000001.dat\r\n");
}

TEST_F(EndToEnd, An99999FileRunIsUndoneAndAStopAboveKeepsItsJournal) {
  const std::string dir = WorkDir("LIMIT");
  MakeFiles(dir, 99999);
  chmod((dir + "/f000007.dat").c_str(), 0444);
  EXPECT_EQ(Velmor(dir, {"/q"}).Output,
            Screen({kQuietLine, QuietReadOnlyLine(1), kDoneLine}));
  const std::string written = JournalText(DriveC(), dir);

  // One file more: the run stops before anything changes, the journal of
  // the run before stays as it was.
  WriteFile(dir + "/f100000.dat", "100000");
  // The directory now holds 99999 renamed files and the added one, 100000 in all, which is one
  // above the limit.
  EXPECT_EQ(Velmor(dir, {"/q"}).Output,
            Screen({kQuietLine, "", kLimitStopLine}));
  EXPECT_EQ(JournalText(DriveC(), dir), written);

  const RunResult undo = Velmor(dir, {"--undo"});
  EXPECT_EQ(undo.ExitCode, 0);
  EXPECT_NE(undo.Output.find("Files restored: 99999, files left: 0.\n"),
            std::string::npos);
  const std::vector<std::string> names = ListNames(dir);
  // The undo gives 99999 files their old names back; f100000.dat is in no journal and stays, so
  // 100000 names are listed.
  ASSERT_EQ(names.size(), 100000u);
  EXPECT_EQ(names.front(), "f000001.dat");
  EXPECT_EQ(names.back(), "f100000.dat");
  // Index 7 is the file that was read-only: its content is checked here, its mode below.
  for (const int index : {1, 7, 42, 10000, 99999}) {
    char name[32], content[8];
    snprintf(name, sizeof name, "f%06d.dat", index);
    snprintf(content, sizeof content, "%06d", index);
    EXPECT_EQ(ReadFile(dir + "/" + name), content) << name;
  }
  EXPECT_EQ(ModeOf(dir + "/f000007.dat"), 0444u);
  EXPECT_FALSE(JournalKept(DriveC(), dir));
  // A run stopped by the limit leaves its two lists in drive C:, as the test above shows; after
  // the undo none may be left.
  EXPECT_TRUE(WorkFilesOn(DriveC()).empty());
}
