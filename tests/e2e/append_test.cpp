// --append and --widen run by the built binary: which files keep their
// names, the numbers the others get, the stops before anything changes,
// what the preview says, and the one --undo that takes a run back.
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "tests/e2e/e2e.h"

namespace {

// An entry of a case's directory: a file with content (its name as
// content), an empty file, or a directory.
enum class Kind { kFile, kEmpty, kDir };
struct Entry {
  std::string Name;
  Kind What = Kind::kFile;
};

void Make(const std::string& dir, const std::vector<Entry>& entries) {
  for (const Entry& entry : entries) {
    const std::string path = dir + "/" + entry.Name;
    if (entry.What == Kind::kDir) {
      MakeDir(path);
    } else {
      WriteFile(path, entry.What == Kind::kFile ? entry.Name : "");
    }
  }
}

std::vector<Entry> Files(const std::vector<std::string>& names) {
  std::vector<Entry> entries;
  for (const std::string& name : names) entries.push_back({name});
  return entries;
}

// The numbered names prefix_1 .. prefix_last (zero-padded to width), .jpg.
std::vector<std::string> Numbered(const std::string& prefix, int width,
                                  int first, int last) {
  std::vector<std::string> names;
  for (int n = first; n <= last; ++n) {
    std::string digits = std::to_string(n);
    digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
    names.push_back(prefix + "_" + digits + ".jpg");
  }
  return names;
}

// The preview's lines, the blanks that align its arrows left out.
std::vector<std::string> Unaligned(const std::string& output) {
  std::vector<std::string> lines = PlainLines(output);
  for (std::string& line : lines) {
    const std::size_t arrow = line.find(" -> ");
    if (arrow == std::string::npos) continue;
    const std::size_t end = line.find_last_not_of(' ', arrow);
    line.erase(end + 1, arrow - end - 1);
  }
  return lines;
}

}  // namespace

class Append : public EndToEnd {
 protected:
  struct Case {
    std::string Label;
    std::vector<Entry> Entries;
    bool Widen = false;
    // Old name -> new name of every file that moves (contents follow their
    // names); empty with a stop.
    std::map<std::string, std::string> Moves;
    std::string StopLine;  // the run's stop, if it stops
    bool Group = false;    // with --group
  };
  static Case Moving(std::string label, std::vector<Entry> entries, bool widen,
                     std::map<std::string, std::string> moves) {
    return {std::move(label), std::move(entries), widen, std::move(moves), ""};
  }
  static Case Grouped(Case c) {
    c.Group = true;
    return c;
  }
  static Case Stopping(std::string label, std::vector<Entry> entries,
                       bool widen, std::string line) {
    return {std::move(label), std::move(entries), widen, {}, std::move(line)};
  }

  // Runs c in a directory HOLIDAY: the names it leaves, the stop before
  // anything changes, the preview that foresees both, and --undo back to
  // the exact tree (or nothing to undo where nothing moved).
  void Check(const Case& c) {
    SCOPED_TRACE(c.Label);
    const std::string dir = WorkDir(c.Label) + "/HOLIDAY";
    MakeDir(dir);
    Make(dir, c.Entries);
    const Snapshot before = TreeBelow(dir);
    std::vector<std::string> arguments = {"--append"};
    if (c.Widen) arguments.push_back("--widen");
    if (c.Group) arguments.push_back("--group");

    std::vector<std::string> dry_run = arguments;
    dry_run.push_back("--dry-run");
    const RunResult preview = Velmor(dir, dry_run);
    EXPECT_EQ(preview.ExitCode, 0);
    std::vector<std::string> run = arguments;
    run.push_back("--quiet");
    const RunResult result = Velmor(dir, run);
    EXPECT_EQ(result.ExitCode, 0);
    EXPECT_FALSE(Exists(Staging(dir)));
    EXPECT_TRUE(WorkFilesOn(DriveC()).empty());

    if (!c.StopLine.empty()) {
      EXPECT_EQ(PlainLines(preview.Output),
                (std::vector<std::string>{c.StopLine}));
      EXPECT_EQ(result.Output, Screen({kQuietLine, c.StopLine}));
      EXPECT_EQ(TreeBelow(dir), before) << "nothing changes";
      EXPECT_EQ(Velmor(dir, {"--undo", "--dry-run"}).Output,
                PlainText({kNothingToUndoLine}));
      return;
    }
    EXPECT_EQ(result.Output, Screen({kQuietLine, kDoneLine}));
    std::map<std::string, std::string> expected;
    std::int32_t kept = 0;
    for (const Entry& entry : c.Entries) {
      const auto move = c.Moves.find(entry.Name);
      const std::string now = move == c.Moves.end() ? entry.Name : move->second;
      if (entry.What == Kind::kEmpty) expected[now] = "";
      if (entry.What == Kind::kFile) {
        expected[now] = entry.Name;
        if (move == c.Moves.end()) ++kept;
      }
    }
    EXPECT_EQ(RegularFiles(dir), expected);
    const std::vector<std::string> lines = Unaligned(preview.Output);
    EXPECT_EQ(lines.size(), c.Moves.size() + 2) << preview.Output;
    for (const auto& [old_name, new_name] : c.Moves) {
      EXPECT_NE(
          std::find(lines.begin(), lines.end(), old_name + " -> " + new_name),
          lines.end())
          << old_name << "\n"
          << preview.Output;
    }
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "Files to rename: " + std::to_string(c.Moves.size()) +
                            ", read-only files to release: 0."),
              lines.end())
        << preview.Output;
    EXPECT_EQ(lines.back(),
              "Files that keep their numbers: " + std::to_string(kept) + ".");

    const RunResult undo = Velmor(dir, {"--undo"});
    if (c.Moves.empty()) {
      EXPECT_EQ(undo.Output, PlainText({kNothingToUndoLine}))
          << "nothing moved, nothing journaled";
    } else {
      EXPECT_EQ(undo.ExitCode, 0) << undo.Output;
    }
    EXPECT_EQ(TreeBelow(dir), before) << "one --undo takes it all back";
  }
};

// The design's table, for a directory HOLIDAY.
TEST_F(Append, TheDesignsTable) {
  std::vector<Entry> nine = Files(Numbered("HOLIDA", 1, 1, 9));
  nine.push_back({"x.jpg"});
  std::map<std::string, std::string> widened = {{"x.jpg", "HOLID_10.jpg"}};
  for (int n = 1; n <= 9; ++n) {
    widened["HOLIDA_" + std::to_string(n) + ".jpg"] =
        "HOLID_0" + std::to_string(n) + ".jpg";
  }
  std::vector<Entry> five = Files(Numbered("HOLI", 3, 1, 5));
  five.push_back({"y.jpg"});
  std::vector<Entry> blocked = nine;
  blocked.push_back({"HOLID_05.jpg", Kind::kDir});
  const std::vector<Case> cases = {
      Moving(
          "plain", Files({"IMG_2041.jpg", "IMG_2042.jpg"}), false,
          {{"IMG_2041.jpg", "HOLIDA_1.jpg"}, {"IMG_2042.jpg", "HOLIDA_2.jpg"}}),
      Moving("one new", Files({"HOLIDA_1.jpg", "HOLIDA_2.jpg", "DSC_0001.jpg"}),
             false, {{"DSC_0001.jpg", "HOLIDA_3.jpg"}}),
      Moving("holes",
             Files({"HOLID_01.jpg", "HOLID_02.jpg", "HOLID_04.jpg",
                    "HOLID_07.jpg", "HOLID_10.jpg", "a.jpg", "b.jpg"}),
             false, {{"a.jpg", "HOLID_11.jpg"}, {"b.jpg", "HOLID_12.jpg"}}),
      Stopping("width grows", nine, false, kWidthStopLine),
      Moving("widen", nine, true, widened),
      Moving("width 3", five, false, {{"y.jpg", "HOLI_006.jpg"}}),
      Moving("one at 50", Files({"HOLID_50.jpg", "z.jpg"}), false,
             {{"z.jpg", "HOLID_51.jpg"}}),
      Moving("an empty file counts",
             {{"HOLID_01.jpg"},
              {"HOLID_02.jpg"},
              {"n.jpg"},
              {"HOLID_03.jpg", Kind::kEmpty}},
             false, {{"n.jpg", "HOLID_04.jpg"}}),
      Moving("a directory counts",
             {{"HOLID_01.jpg"}, {"m.jpg"}, {"HOLID_02.jpg", Kind::kDir}}, false,
             {{"m.jpg", "HOLID_03.jpg"}}),
      Stopping("past 99999", Files({"HO_99998.jpg", "HO_99999.jpg", "new.jpg"}),
               false, kNumberStopLine),
      Stopping("past 99999 widened",
               Files({"HO_99998.jpg", "HO_99999.jpg", "new.jpg"}), true,
               kNumberStopLine),
      Moving("nothing moves", Files({"HOLIDA_1.jpg", "HOLIDA_2.jpg"}), false,
             {}),
      // Decided: a widen that would write a name an entry it does not
      // rename may hold stops, as the other stops, before anything changes.
      Stopping("widen meets a directory", blocked, true, kNewWidthStopLine),
      // A listed file numbered at the new width moves like any new one.
      Moving("widen moves a file of the new width",
             Files({"HOLIDA_8.jpg", "HOLIDA_9.jpg", "HOLIDA_7.jpg",
                    "HOLID_01.jpg"}),
             true,
             {{"HOLIDA_7.jpg", "HOLID_07.jpg"},
              {"HOLIDA_8.jpg", "HOLID_08.jpg"},
              {"HOLIDA_9.jpg", "HOLID_09.jpg"},
              {"HOLID_01.jpg", "HOLID_10.jpg"}}),
      // The dotless form a FAT driver stores, and names that carry no
      // number: another extension's dot, a zero, letter case.
      Moving("recognition",
             Files({"HOLIDA_1", "HOLIDA_2.tar.gz", "HOLIDA_0.jpg",
                    "holida_3.jpg"}),
             false,
             {{"HOLIDA_0.jpg", "HOLIDA_2.jpg"},
              {"HOLIDA_2.tar.gz", "HOLIDA_3.gz"},
              {"holida_3.jpg", "HOLIDA_4.jpg"}}),
  };
  for (const Case& c : cases) Check(c);
}

// With --group the new files form groups among themselves, one number each
// after the highest; the kept files keep their names (or, widened, their
// numbers).
TEST_F(Append, WithGroups) {
  std::vector<Entry> eight = Files(Numbered("HOLIDA", 1, 1, 8));
  eight.push_back({"a.CR2"});
  eight.push_back({"a.JPG"});
  std::vector<Entry> nine = Files(Numbered("HOLIDA", 1, 1, 9));
  nine.push_back({"a.CR2"});
  nine.push_back({"a.JPG"});
  std::map<std::string, std::string> widened = {{"a.CR2", "HOLID_10.CR2"},
                                                {"a.JPG", "HOLID_10.JPG"}};
  for (int n = 1; n <= 9; ++n) {
    widened["HOLIDA_" + std::to_string(n) + ".jpg"] =
        "HOLID_0" + std::to_string(n) + ".jpg";
  }
  const std::vector<Case> cases = {
      Grouped(Moving(
          "new pairs and a sidecar",
          Files({"HOLIDA_1.CR2", "HOLIDA_1.JPG", "IMG_5.CR2", "IMG_5.JPG",
                 "IMG_5.CR2.xmp", "IMG_6.CR2", "IMG_6.JPG"}),
          false,
          {{"IMG_5.CR2", "HOLIDA_2.CR2"},
           {"IMG_5.CR2.xmp", "HOLIDA_2.CR2.xmp"},
           {"IMG_5.JPG", "HOLIDA_2.JPG"},
           {"IMG_6.CR2", "HOLIDA_3.CR2"},
           {"IMG_6.JPG", "HOLIDA_3.JPG"}})),
      // A kept file is known by its number alone: its new companion is
      // not told by its name and forms a group of its own.
      Grouped(Moving("a companion of a kept file",
                     Files({"HOLIDA_1.CR2", "HOLIDA_1.CR2.xmp", "IMG_7.JPG"}),
                     false,
                     {{"HOLIDA_1.CR2.xmp", "HOLIDA_2.xmp"},
                      {"IMG_7.JPG", "HOLIDA_3.JPG"}})),
      // The groups, not the files, count against the width.
      Grouped(Moving("one group fits the width", eight, false,
                     {{"a.CR2", "HOLIDA_9.CR2"}, {"a.JPG", "HOLIDA_9.JPG"}})),
      Grouped(Stopping("width grows", nine, false, kWidthStopLine)),
      Grouped(Moving("widen", nine, true, widened)),
      Grouped(Moving("no number in use: a grouped run",
                     Files({"IMG_1.CR2", "IMG_1.JPG", "IMG_2.CR2"}), false,
                     {{"IMG_1.CR2", "HOLIDA_1.CR2"},
                      {"IMG_1.JPG", "HOLIDA_1.JPG"},
                      {"IMG_2.CR2", "HOLIDA_2.CR2"}})),
  };
  for (const Case& c : cases) Check(c);
}

// At each width's last number: one short fits, at it the run stops, and
// --widen writes every number wider; 99999 stops with --widen too.
TEST_F(Append, TheWidthBoundaries) {
  const std::vector<std::string> prefixes = {"",     "HOLIDA", "HOLID",
                                             "HOLI", "HOL",    "HO"};
  std::vector<Case> cases;
  int last = 9;
  for (int width = 1; width <= 5; ++width, last = last * 10 + 9) {
    const std::string prefix = prefixes[static_cast<std::size_t>(width)];
    const std::string at = Numbered(prefix, width, last, last)[0];
    const std::string before = Numbered(prefix, width, last - 1, last - 1)[0];
    cases.push_back(Moving("short of " + at, Files({before, "new.jpg"}), false,
                           {{"new.jpg", at}}));
    if (width == 5) {
      cases.push_back(
          Stopping("at " + at, Files({at, "new.jpg"}), true, kNumberStopLine));
      continue;
    }
    cases.push_back(
        Stopping("at " + at, Files({at, "new.jpg"}), false, kWidthStopLine));
    const std::string wider_prefix =
        prefixes[static_cast<std::size_t>(width) + 1];
    cases.push_back(
        Moving("widened " + at, Files({at, "new.jpg"}), true,
               {{at, Numbered(wider_prefix, width + 1, last, last)[0]},
                {"new.jpg",
                 Numbered(wider_prefix, width + 1, last + 1, last + 1)[0]}}));
  }
  for (const Case& c : cases) Check(c);
}

// A kept file is not touched at all: a read-only one keeps its mode, while
// a new read-only file is released to move.
TEST_F(Append, AKeptFileIsNotReleased) {
  const std::string dir = WorkDir("r") + "/HOLIDAY";
  MakeDir(dir);
  WriteFile(dir + "/HOLIDA_1.jpg", "1");
  WriteFile(dir + "/new.jpg", "n");
  chmod((dir + "/HOLIDA_1.jpg").c_str(), 0444);
  chmod((dir + "/new.jpg").c_str(), 0444);
  const RunResult preview = Velmor(dir, {"--append", "--dry-run"});
  EXPECT_EQ(PlainLines(preview.Output),
            (std::vector<std::string>{
                "new.jpg -> HOLIDA_2.jpg",
                "Files to rename: 1, read-only files to release: 1.",
                "Files that keep their numbers: 1.",
                "new.jpg is read-only: the run makes it writable, and it "
                "stays so."}));
  Velmor(dir, {"--append", "--quiet"});
  EXPECT_EQ(RegularFiles(dir),
            (std::map<std::string, std::string>{{"HOLIDA_1.jpg", "1"},
                                                {"HOLIDA_2.jpg", "n"}}));
  EXPECT_EQ(ModeOf(dir + "/HOLIDA_1.jpg"), 0444u);
  EXPECT_NE(ModeOf(dir + "/HOLIDA_2.jpg") & 0200u, 0u);
}

// The screen of a run counts the files that move, as the preview does:
// found, released, and in each loop; the kept ones, a read-only one among
// them, are not counted.
TEST_F(Append, TheScreenCountsTheFilesThatMove) {
  const std::string dir = WorkDir("screen") + "/HOLIDAY";
  MakeDir(dir);
  for (const char* name :
       {"HOLIDA_1.jpg", "HOLIDA_2.jpg", "HOLIDA_4.jpg", "a.jpg", "b.jpg"}) {
    WriteFile(dir + "/" + name, name);
  }
  chmod((dir + "/HOLIDA_2.jpg").c_str(), 0444);
  chmod((dir + "/b.jpg").c_str(), 0444);
  const RunResult result = Velmor(dir, {"--append"});
  EXPECT_EQ(result.Output, Screen(RunLines(2, 1)));
  EXPECT_EQ(RegularFiles(dir), (std::map<std::string, std::string>{
                                   {"HOLIDA_1.jpg", "HOLIDA_1.jpg"},
                                   {"HOLIDA_2.jpg", "HOLIDA_2.jpg"},
                                   {"HOLIDA_4.jpg", "HOLIDA_4.jpg"},
                                   {"HOLIDA_5.jpg", "a.jpg"},
                                   {"HOLIDA_6.jpg", "b.jpg"}}));
  EXPECT_FALSE(Exists(Staging(dir)));

  WriteFile(dir + "/c.jpg", "c");
  EXPECT_EQ(Velmor(dir, {"--append", "--group"}).Output,
            Screen(RunLines(1, 0)));
  EXPECT_EQ(Velmor(dir, {"--append"}).Output, Screen(RunLines(0, 0)))
      << "every file kept";
}

// A second --append after new files come: the numbers given stay, and each
// --undo takes back its own run; an append that moves nothing in between
// adds no journal and takes none back.
TEST_F(Append, NumbersOnceGivenStay) {
  const std::string dir = WorkDir("twice") + "/HOLIDAY";
  MakeDir(dir);
  WriteFile(dir + "/b.jpg", "b");
  WriteFile(dir + "/a.jpg", "a");
  Velmor(dir, {"--append", "--quiet"});
  EXPECT_EQ(Velmor(dir, {"--append", "--quiet"}).Output,
            Screen({kQuietLine, kDoneLine}));
  WriteFile(dir + "/0.jpg", "0");
  const Snapshot second_before = TreeBelow(dir);
  Velmor(dir, {"--append", "--quiet"});
  EXPECT_EQ(RegularFiles(dir),
            (std::map<std::string, std::string>{{"HOLIDA_1.jpg", "a"},
                                                {"HOLIDA_2.jpg", "b"},
                                                {"HOLIDA_3.jpg", "0"}}));
  EXPECT_EQ(Velmor(dir, {"--undo"}).ExitCode, 0);
  EXPECT_EQ(TreeBelow(dir), second_before);
  EXPECT_EQ(Velmor(dir, {"--undo"}).ExitCode, 0);
  EXPECT_EQ(RegularFiles(dir),
            (std::map<std::string, std::string>{
                {"0.jpg", "0"}, {"a.jpg", "a"}, {"b.jpg", "b"}}));
  EXPECT_EQ(Velmor(dir, {"--undo"}).Output, PlainText({kNothingToUndoLine}));
}

// Pass 2 stops after as many moves as pass 1 made, not as many as files
// were listed: the kept files never went to the staging directory, so a
// leftover found there after the moved files stays, as after a plain run.
TEST_F(Append, PassTwoStopsAfterTheFilesPassOneMoved) {
  const std::string dir = WorkDir("leftover") + "/HOLIDAY";
  MakeDir(dir);
  for (const char* name : {"HOLIDA_1.jpg", "HOLIDA_2.jpg", "new.jpg"}) {
    WriteFile(dir + "/" + name, name);
  }
  MakeDir(Staging(dir));
  WriteFile(Staging(dir) + "/zzz.txt", "left");
  const std::vector<std::string> preview =
      PlainLines(Velmor(dir, {"--append", "--dry-run"}).Output);
  EXPECT_NE(std::find(preview.begin(), preview.end(),
                      "Files would remain in $&$QX$&$."),
            preview.end());
  const RunResult run = Velmor(dir, {"--append", "--quiet"});
  EXPECT_NE(run.Output.find(kFilesRemainLine), std::string::npos);
  EXPECT_EQ(RegularFiles(dir), (std::map<std::string, std::string>{
                                   {"HOLIDA_1.jpg", "HOLIDA_1.jpg"},
                                   {"HOLIDA_2.jpg", "HOLIDA_2.jpg"},
                                   {"HOLIDA_3.jpg", "new.jpg"}}));
  EXPECT_EQ(RegularFiles(Staging(dir)),
            (std::map<std::string, std::string>{{"zzz.txt", "left"}}));
}
