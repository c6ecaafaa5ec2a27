// The preview held to what the run that follows does.
#include "tests/support/preview_check.h"

#include <gtest/gtest.h>

#include <regex>

#include "tests/support/files.h"
#include "tests/support/snapshot.h"
#include "tests/support/texts.h"

namespace {

RunResult RunIn(const std::string& dir, const std::string& drive_c,
                const std::string& argument) {
  RunOptions options;
  options.Cwd = dir;
  options.DriveC = drive_c;
  options.Arguments = {argument};
  return RunVelmor(options);
}

std::string ContentOr(const Files& files, const std::string& name) {
  const auto it = files.find(name);
  return it == files.end() ? "<missing>" : it->second;
}

}  // namespace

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

RunResult ExpectPreviewHolds(const std::string& dir, const std::string& drive_c,
                             const std::string& watched) {
  const std::string staging = dir + "/" + kStaging;
  const Files dir_before = RegularFiles(dir);
  const Files staged_before = RegularFiles(staging);
  const Snapshot untouched = TakeSnapshot(watched);

  const RunResult preview = RunIn(dir, drive_c, "--dry-run");
  EXPECT_EQ(preview.ExitCode, 0);
  EXPECT_EQ(TakeSnapshot(watched), untouched) << "the preview changes nothing";
  const Claims claims =
      ReadClaims(TranscriptLines(preview.Output), dir_before, staged_before);

  const RunResult run = RunIn(dir, drive_c, "/q");
  EXPECT_EQ(run.Output.find("Files remain") != std::string::npos, claims.remain)
      << preview.Output << run.Output;
  const Files dir_after = RegularFiles(dir);
  for (const auto& [name, content] : claims.in_dir) {
    EXPECT_EQ(ContentOr(dir_after, name), content) << name << "\n"
                                                   << preview.Output;
  }
  const Files staged_after = RegularFiles(staging);
  for (const auto& [name, content] : claims.in_staging) {
    EXPECT_EQ(ContentOr(staged_after, name), content) << name << "\n"
                                                      << preview.Output;
  }
  EXPECT_EQ(staged_after.size(), claims.in_staging.size()) << preview.Output;
  return run;
}
