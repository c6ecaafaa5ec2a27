// --order=natural, --order=mtime and --group through the built binary: each
// case previewed, run, journaled in number order and taken back by one
// --undo to the exact tree.
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/e2e.h"
#include "tests/support/journal.h"

namespace {

constexpr std::int64_t kUnset = INT64_MIN;

struct OptionFile {
  std::string Name;
  // Seconds and nanoseconds since the epoch, kUnset to leave it as made.
  std::int64_t Seconds = kUnset;
  long Nanoseconds = 0;
};

struct OptionCase {
  std::vector<OptionFile> Files;
  // Old name -> new name, in number order.
  std::vector<std::pair<std::string, std::string>> Numbered;
};

using Moves = std::vector<std::pair<std::string, std::string>>;

// The preview's move lines, "old -> new", in the order shown.
Moves PreviewMoves(const std::string& output) {
  Moves moves;
  for (const std::string& line : PlainLines(output)) {
    const std::size_t arrow = line.find(" -> ");
    if (arrow == std::string::npos) continue;
    std::string old_name = line.substr(0, arrow);
    while (!old_name.empty() && old_name.back() == ' ') old_name.pop_back();
    moves.emplace_back(old_name, line.substr(arrow + 4));
  }
  return moves;
}

// The journal's entries, old and new name, in the order written.
Moves JournalMoves(const std::string& text) {
  Moves moves;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos;
       start = end + 1) {
    const std::vector<std::string> fields =
        Fields(text.substr(start, end - start));
    if (fields.size() < 6) continue;  // the header and end lines
    moves.emplace_back(PercentDecoded(fields[0]), PercentDecoded(fields[1]));
  }
  return moves;
}

class Options : public EndToEnd {
 protected:
  // Makes the files of c in a fresh directory HOLIDAY, each holding its own
  // name (some read-only, some with other modes), then: the preview of
  // options, the run, the journal, and --undo back to the exact tree.
  void Check(const OptionCase& c, const std::vector<std::string>& options,
             const std::string& shown) {
    const std::string base = root_ / ("case" + std::to_string(++made_));
    MakeDir(base);
    const std::string dir = base + "/HOLIDAY";
    MakeDir(dir);
    const mode_t modes[] = {0644, 0600, 0444, 0755};
    for (std::size_t i = 0; i < c.Files.size(); ++i) {
      const OptionFile& file = c.Files[i];
      const std::string path = dir + "/" + file.Name;
      WriteFile(path, file.Name);
      ASSERT_EQ(chmod(path.c_str(), modes[i % 4]), 0);
      if (file.Seconds != kUnset) {
        const timespec times[2] = {{file.Seconds, file.Nanoseconds},
                                   {file.Seconds, file.Nanoseconds}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
      }
    }
    const Snapshot before = TreeBelow(dir);
    std::map<std::string, std::string> renamed;
    for (const auto& [old_name, new_name] : c.Numbered) {
      renamed[new_name] = old_name;
    }

    std::vector<std::string> arguments = options;
    arguments.push_back("--dry-run");
    const RunResult preview = Velmor(dir, arguments);
    EXPECT_EQ(preview.ExitCode, 0) << shown;
    EXPECT_EQ(PreviewMoves(preview.Output), c.Numbered) << shown;
    EXPECT_EQ(TreeBelow(dir), before) << shown << ": the preview moves nothing";

    arguments.back() = "--quiet";
    const RunResult run = Velmor(dir, arguments);
    EXPECT_EQ(run.ExitCode, 0) << shown;
    EXPECT_TRUE(run.Output.ends_with(Screen({kDoneLine}))) << shown;
    EXPECT_EQ(RegularFiles(dir), renamed) << shown;
    EXPECT_EQ(JournalMoves(JournalText(DriveC(), dir)), c.Numbered) << shown;

    EXPECT_EQ(Velmor(dir, {"--undo"}).ExitCode, 0) << shown;
    EXPECT_EQ(TreeBelow(dir), before)
        << shown << ": names, inodes, contents and modes back";
  }

  void CheckAll(const std::vector<OptionCase>& cases,
                const std::vector<std::string>& options) {
    for (std::size_t i = 0; i < cases.size(); ++i) {
      Check(cases[i], options, "case " + std::to_string(i));
    }
  }

  int made_ = 0;
};

std::vector<OptionFile> Named(const std::vector<std::string>& names) {
  std::vector<OptionFile> files;
  for (const std::string& name : names) files.push_back({name});
  return files;
}

}  // namespace

// Numbers by their value, the end of a name and the dot before every other
// byte, a tie of leading zeros in byte order; no locale, no case folding.
TEST_F(Options, NaturalOrder) {
  std::vector<OptionCase> cases = {
      {Named({"IMG_10.jpg", "IMG_2.jpg", "IMG_1.jpg"}),
       {{"IMG_1.jpg", "HOLIDA_1.jpg"},
        {"IMG_2.jpg", "HOLIDA_2.jpg"},
        {"IMG_10.jpg", "HOLIDA_3.jpg"}}},
      {Named({"IMG_1.jpg", "IMG_01.jpg", "IMG_001.jpg"}),
       {{"IMG_001.jpg", "HOLIDA_1.jpg"},
        {"IMG_01.jpg", "HOLIDA_2.jpg"},
        {"IMG_1.jpg", "HOLIDA_3.jpg"}}},
      {Named({"file (1).pdf", "file.pdf", "file (10).pdf", "file (2).pdf"}),
       {{"file.pdf", "HOLIDA_1.pdf"},
        {"file (1).pdf", "HOLIDA_2.pdf"},
        {"file (2).pdf", "HOLIDA_3.pdf"},
        {"file (10).pdf", "HOLIDA_4.pdf"}}},
      {Named({"2024-1-10.jpg", "2024-01-10.jpg", "2024-1-5.jpg",
              "2024-10-1.jpg"}),
       {{"2024-1-5.jpg", "HOLIDA_1.jpg"},
        {"2024-01-10.jpg", "HOLIDA_2.jpg"},
        {"2024-1-10.jpg", "HOLIDA_3.jpg"},
        {"2024-10-1.jpg", "HOLIDA_4.jpg"}}},
      {Named({"v1.10.tar", "v1.9.tar", "v1.9.1.tar"}),
       {{"v1.9.1.tar", "HOLIDA_1.tar"},
        {"v1.9.tar", "HOLIDA_2.tar"},
        {"v1.10.tar", "HOLIDA_3.tar"}}},
      {Named({"f99999999999999999999.txt", "f100000000000000000000.txt"}),
       {{"f99999999999999999999.txt", "HOLIDA_1.txt"},
        {"f100000000000000000000.txt", "HOLIDA_2.txt"}}},
      {Named({"b1.txt", "B2.txt", "a10.txt"}),
       {{"B2.txt", "HOLIDA_1.txt"},
        {"a10.txt", "HOLIDA_2.txt"},
        {"b1.txt", "HOLIDA_3.txt"}}},
      {Named({"IMG_1.JPG.xmp", "IMG_1.JPG", "IMG_1.CR2", "IMG_1.xmp",
              "IMG_1-edit.jpg", "IMG_10.CR2"}),
       {{"IMG_1.CR2", "HOLIDA_1.CR2"},
        {"IMG_1.JPG", "HOLIDA_2.JPG"},
        {"IMG_1.JPG.xmp", "HOLIDA_3.xmp"},
        {"IMG_1.xmp", "HOLIDA_4.xmp"},
        {"IMG_1-edit.jpg", "HOLIDA_5.jpg"},
        {"IMG_10.CR2", "HOLIDA_6.CR2"}}},
  };
  // Ten files: two digits, in the order of their values.
  OptionCase ten;
  for (const int n : {1, 10, 2, 3, 4, 5, 6, 7, 8, 9}) {
    ten.Files.push_back({"p" + std::to_string(n) + ".jpg"});
  }
  for (int n = 1; n <= 10; ++n) {
    ten.Numbered.emplace_back(
        "p" + std::to_string(n) + ".jpg",
        (n < 10 ? "HOLID_0" : "HOLID_") + std::to_string(n) + ".jpg");
  }
  cases.push_back(ten);
  CheckAll(cases, {"--order=natural"});
}

// Oldest first, to the nanosecond the file system keeps, before the epoch
// too; equal times in byte order of the names.
TEST_F(Options, MtimeOrder) {
  const std::vector<OptionCase> cases = {
      {{{"c.jpg", 100}, {"a.jpg", 300}, {"b.jpg", 200}},
       {{"c.jpg", "HOLIDA_1.jpg"},
        {"b.jpg", "HOLIDA_2.jpg"},
        {"a.jpg", "HOLIDA_3.jpg"}}},
      {{{"b.jpg", 1700000000},
        {"B.jpg", 1700000000},
        {"a.jpg", 1700000000},
        {"z.jpg", 1600000000}},
       {{"z.jpg", "HOLIDA_1.jpg"},
        {"B.jpg", "HOLIDA_2.jpg"},
        {"a.jpg", "HOLIDA_3.jpg"},
        {"b.jpg", "HOLIDA_4.jpg"}}},
      {{{"x.jpg", 1700000000, 2}, {"y.jpg", 1700000000, 1}},
       {{"y.jpg", "HOLIDA_1.jpg"}, {"x.jpg", "HOLIDA_2.jpg"}}},
      {{{"new.jpg", 1700000000}, {"old.jpg", -100}},
       {{"old.jpg", "HOLIDA_1.jpg"}, {"new.jpg", "HOLIDA_2.jpg"}}},
  };
  CheckAll(cases, {"--order=mtime"});
}

// One number per group, each member keeping its own extension (an attached
// file its compound one), the width from the number of groups.
TEST_F(Options, Group) {
  std::vector<OptionCase> cases = {
      {Named({"IMG_1.CR2", "IMG_1.JPG", "IMG_2.CR2", "IMG_2.JPG"}),
       {{"IMG_1.CR2", "HOLIDA_1.CR2"},
        {"IMG_1.JPG", "HOLIDA_1.JPG"},
        {"IMG_2.CR2", "HOLIDA_2.CR2"},
        {"IMG_2.JPG", "HOLIDA_2.JPG"}}},
      {Named({"IMG_1.CR2", "IMG_1.CR2.xmp", "IMG_1.JPG", "IMG_1.JPG.xmp"}),
       {{"IMG_1.CR2", "HOLIDA_1.CR2"},
        {"IMG_1.CR2.xmp", "HOLIDA_1.CR2.xmp"},
        {"IMG_1.JPG", "HOLIDA_1.JPG"},
        {"IMG_1.JPG.xmp", "HOLIDA_1.JPG.xmp"}}},
      {Named({"IMG_1.CR2", "IMG_1.xmp", "IMG_1.JPG"}),
       {{"IMG_1.CR2", "HOLIDA_1.CR2"},
        {"IMG_1.JPG", "HOLIDA_1.JPG"},
        {"IMG_1.xmp", "HOLIDA_1.xmp"}}},
      // The JPEG deleted: its sidecar has no image to follow.
      {Named({"IMG_5.CR2", "IMG_5.JPG.xmp"}),
       {{"IMG_5.CR2", "HOLIDA_1.CR2"}, {"IMG_5.JPG.xmp", "HOLIDA_2.xmp"}}},
      {Named({"GX010001.MP4", "GX010001.THM", "GX010001.LRV"}),
       {{"GX010001.LRV", "HOLIDA_1.LRV"},
        {"GX010001.MP4", "HOLIDA_1.MP4"},
        {"GX010001.THM", "HOLIDA_1.THM"}}},
      {Named({"C0001.MP4", "C0001M01.XML"}),
       {{"C0001.MP4", "HOLIDA_1.MP4"}, {"C0001M01.XML", "HOLIDA_2.XML"}}},
      // Keys that differ in case are two groups.
      {Named({"IMG_1.CR2", "img_1.jpg"}),
       {{"IMG_1.CR2", "HOLIDA_1.CR2"}, {"img_1.jpg", "HOLIDA_2.jpg"}}},
      // Without shared keys, a plain run's names.
      {Named({"b.txt", "a-b.txt", "a.txt"}),
       {{"a-b.txt", "HOLIDA_1.txt"},
        {"a.txt", "HOLIDA_2.txt"},
        {"b.txt", "HOLIDA_3.txt"}}},
  };
  // Ten files in five groups: width 1; twenty in ten: width 2.
  for (const int groups : {5, 10}) {
    OptionCase pairs;
    for (int n = 0; n < groups; ++n) {
      for (const char* extension : {".CR2", ".JPG"}) {
        const std::string name = "P" + std::to_string(n) + extension;
        const std::string number =
            groups < 10 ? std::to_string(n + 1)
                        : (n + 1 < 10 ? "0" : "") + std::to_string(n + 1);
        pairs.Files.push_back({name});
        pairs.Numbered.emplace_back(
            name, (groups < 10 ? "HOLIDA_" : "HOLID_") + number + extension);
      }
    }
    cases.push_back(pairs);
  }
  CheckAll(cases, {"--group"});
}

// The order first, then the groups, each numbered at its first file: under
// --order=mtime a group so takes its oldest member's time.
TEST_F(Options, GroupInOrder) {
  CheckAll({{Named({"IMG_10.CR2", "IMG_10.JPG", "IMG_2.CR2", "IMG_2.JPG"}),
             {{"IMG_2.CR2", "HOLIDA_1.CR2"},
              {"IMG_2.JPG", "HOLIDA_1.JPG"},
              {"IMG_10.CR2", "HOLIDA_2.CR2"},
              {"IMG_10.JPG", "HOLIDA_2.JPG"}}}},
           {"--order=natural", "--group"});
  CheckAll({{{{"IMG_1.CR2", 300},
              {"IMG_1.JPG", 100},
              {"IMG_2.CR2", 200},
              {"IMG_2.JPG", 200, 1},
              {"IMG_1.CR2.xmp", 400}},
             {{"IMG_1.JPG", "HOLIDA_1.JPG"},
              {"IMG_2.CR2", "HOLIDA_2.CR2"},
              {"IMG_2.JPG", "HOLIDA_2.JPG"},
              {"IMG_1.CR2", "HOLIDA_1.CR2"},
              {"IMG_1.CR2.xmp", "HOLIDA_1.CR2.xmp"}}}},
           {"--group", "--order=mtime"});
}
