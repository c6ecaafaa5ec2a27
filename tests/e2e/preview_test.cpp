// --dry-run: the preview must say exactly what a run then does, and change
// nothing itself.
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <string>

#include "tests/e2e/e2e.h"

namespace {

using Files = std::map<std::string, std::string>;

// What a preview says will become of each file: where its content ends up.
struct Claims {
  Files in_dir;      // final name in the directory -> content
  Files in_staging;  // final name in the staging directory -> content
  bool remain = false;
};

Claims ReadClaims(const std::vector<std::string>& lines, const Files& dir_files,
                  const Files& staged_files) {
  Claims claims;
  std::map<std::string, std::string> new_name_of;
  const std::regex move("(.*?) +-> (.*)"), keeps("(.*) keeps its name: .*"),
      stays("(.*) stays in \\$&\\$QX\\$&\\$ as ([^:]*): .*"),
      back("(.*), left in \\$&\\$QX\\$&\\$ by an earlier run, comes back\\."),
      left("(.*), left in \\$&\\$QX\\$&\\$ by an earlier run, stays: .*");
  std::smatch m;
  for (const std::string& line : lines) {
    if (std::regex_match(line, m, keeps)) {
      claims.in_dir[m[1]] = dir_files.at(m[1]);
      new_name_of.erase(m[1]);
    } else if (std::regex_match(line, m, stays)) {
      claims.in_staging[m[2]] = dir_files.at(m[1]);
      new_name_of.erase(m[1]);
    } else if (std::regex_match(line, m, back)) {
      claims.in_dir[m[1]] = staged_files.at(m[1]);
    } else if (std::regex_match(line, m, left)) {
      claims.in_staging[m[1]] =
          staged_files.count(m[1]) ? staged_files.at(m[1]) : "";
    } else if (line == "Files would remain in $&$QX$&$.") {
      claims.remain = true;
    } else if (std::regex_match(line, m, move)) {
      new_name_of[m[1]] = m[2];
    }
  }
  for (const auto& [old_name, new_name] : new_name_of) {
    claims.in_dir[new_name] = dir_files.at(old_name);
  }
  return claims;
}

struct Scenario {
  const char* name;
  std::function<void(const std::string& dir)> make;
};

}  // namespace

TEST_F(EndToEnd, ThePreviewSaysWhatTheRunDoes) {
  const auto files = [](const std::string& dir, int count) {
    for (int i = 0; i < count; ++i) {
      WriteFile(dir + "/file" + std::to_string(i) + ".txt",
                "content " + std::to_string(i));
    }
  };
  const auto staged = [](const std::string& dir, const std::string& name,
                         const std::string& content) {
    if (!Exists(dir + "/" + kStaging)) MakeDir(dir + "/" + kStaging);
    WriteFile(dir + "/" + kStaging + "/" + name, content);
  };
  const Scenario scenarios[] = {
      {"plain", [&](const std::string& d) { files(d, 12); }},
      {"taken here",
       [&](const std::string& d) {
         files(d, 5);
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
         staged(d, "CASE_2.txt", "old staged two");
         staged(d, "AAA.dat", "leftover a");
         staged(d, "zzz.dat", "leftover z");
         staged(d, "empty.dat", "");
       }},
      {"leftovers alone",
       [&](const std::string& d) {
         staged(d, "one.dat", "1");
         staged(d, "two.dat", "2");
         WriteFile(d + "/two.dat", "in the way");
       }},
      {"a name that keeps its name stands in the way",
       [&](const std::string& d) {
         files(d, 3);
         WriteFile(d + "/CASE_1.txt",
                   "first");  // sorted first: becomes CASE_1 itself
         staged(d, "CASE_2.txt", "staged");
       }},
  };
  for (const Scenario& scenario : scenarios) {
    SCOPED_TRACE(scenario.name);
    const std::string dir = root_ / "CASE";
    std::filesystem::remove_all(dir);
    MakeDir(dir);
    scenario.make(dir);
    const Files dir_before = RegularFiles(dir);
    const Files staged_before = RegularFiles(dir + "/" + kStaging);
    const Snapshot untouched = Snap();

    const RunResult preview = Velmor(dir, {"--dry-run"});
    EXPECT_EQ(preview.ExitCode, 0);
    EXPECT_EQ(Snap(), untouched) << "the preview changes nothing";
    const Claims claims =
        ReadClaims(TranscriptLines(preview.Output), dir_before, staged_before);

    const RunResult run = Velmor(dir, {"/q"});
    EXPECT_EQ(run.Output.find("Files remain") != std::string::npos,
              claims.remain)
        << preview.Output << run.Output;
    const Files dir_after = RegularFiles(dir);
    for (const auto& [name, content] : claims.in_dir) {
      EXPECT_EQ(dir_after.count(name) ? dir_after.at(name) : "<missing>",
                content)
          << name << "\n"
          << preview.Output;
    }
    const Files staged_after = RegularFiles(dir + "/" + kStaging);
    for (const auto& [name, content] : claims.in_staging) {
      EXPECT_EQ(staged_after.count(name) ? staged_after.at(name) : "<missing>",
                content)
          << name << "\n"
          << preview.Output;
    }
    EXPECT_EQ(staged_after.size(), claims.in_staging.size()) << preview.Output;
  }
}

TEST_F(EndToEnd, ThePreviewOfAMixedDirectory) {
  const std::string dir = WorkDir("MIXED");
  WriteFile(dir + "/a.JPG", "alpha");
  WriteFile(dir + "/b.txt", "bravo");
  chmod((dir + "/b.txt").c_str(), 0444);
  WriteFile(dir + "/a long name with spaces.tar.gz", "charlie");
  WriteFile(dir + "/esc\x1b[2Jape.txt", "delta");
  WriteFile(dir + "/.hidden", "h");
  WriteFile(dir + "/empty", "");
  MakeDir(dir + "/MIXED_3.txt");
  MakeSymlink("a.JPG", dir + "/link");
  const std::string escaped = "esc\\x1B[2Jape.txt";
  const int width =
      static_cast<int>(std::string("a long name with spaces.tar.gz").size());
  const auto pad = [&](const std::string& name) {
    return name +
           std::string(static_cast<std::size_t>(width) - name.size(), ' ');
  };
  EXPECT_EQ(Velmor(dir, {"--dry-run"}).Output,
            Screen({pad("a long name with spaces.tar.gz") + " -> MIXED_1.gz",
                    pad("a.JPG") + " -> MIXED_2.JPG",
                    pad("b.txt") + " -> MIXED_3.txt",
                    pad(escaped) + " -> MIXED_4.txt",
                    "Files to rename: 4, read-only files to release: 1.",
                    "b.txt stays in $&$QX$&$ as MIXED_3.txt: a directory has "
                    "that name here.",
                    "Files would remain in $&$QX$&$."}));
  EXPECT_EQ(ModeOf(dir + "/b.txt"), 0444u);
  EXPECT_EQ(ListNames(dir).size(), 8u) << "no staging directory made";
}

TEST_F(EndToEnd, ThePreviewTakesNoLockAndNoDriveC) {
  const std::string dir = WorkDir("DOCS");
  WriteFile(dir + "/a.txt", "a");
  const std::string home = root_ / "home";
  MakeDir(home);
  const RunResult result =
      RunShell(dir,
               "unset VELMOR_DRIVE_C XDG_STATE_HOME; HOME='" + home +
                   "' \"$VELMOR\" --dry-run",
               "");
  EXPECT_EQ(result.Output,
            Screen({"a.txt -> DOCS_1.txt",
                    "Files to rename: 1, read-only files to release: 0."}));
  EXPECT_TRUE(ListNames(home).empty())
      << "the default drive C: is not even made";
  const RunResult stopped = Velmor(WorkDir("EMPTY"), {"--dry-run"});
  EXPECT_EQ(stopped.Output,
            Screen({"Files to rename: 0, read-only files to release: 0."}));
}
