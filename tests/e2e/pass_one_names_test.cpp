// Pass 1's names as the journal, the preview and the run give them: the
// journal holds exactly the files the run moves, under the names the
// preview promised, also where a path reaches the 255-character limit.
#include <map>
#include <sstream>
#include <string>

#include "tests/e2e/e2e.h"
#include "tests/support/journal.h"
#include "tests/support/preview_check.h"

namespace {

// Old name -> new name of every file line of a journal.
std::map<std::string, std::string> JournalNames(const std::string& journal) {
  std::map<std::string, std::string> names;
  std::istringstream lines(journal);
  std::string line;
  for (int header = 0; header < 3 && std::getline(lines, line); ++header) {
  }
  while (std::getline(lines, line) && !line.starts_with("end ")) {
    std::istringstream fields(line);
    std::string old_name, new_name;
    fields >> old_name >> new_name;
    names[PercentDecoded(old_name)] = PercentDecoded(new_name);
  }
  return names;
}

}  // namespace

TEST_F(EndToEnd, TheJournalHoldsWhatTheRunMovesUnderThePreviewsNames) {
  const std::string dir = WorkDir("D");
  // CurDir + "\" + old name, and the staging path + "\" + new name, where
  // a new name is "D_<i>." and the extension.
  const int cur_dir = static_cast<int>(ZPath(dir).size());
  const int staging = cur_dir + 9;
  const auto with_extension = [](char stem, int length) {
    return std::string(1, stem) + "." +
           std::string(static_cast<std::size_t>(length - 2), 'e');
  };
  const std::map<std::string, bool> moved = {
      // The source path 255 characters, the target path longer.
      {with_extension('a', 255 - cur_dir - 1), false},
      // The target path 255 characters, and one longer.
      {with_extension('b', 255 - staging - 1 - 2), true},
      {with_extension('c', 255 - staging - 1 - 1), false},
      // The source path longer than 255 characters.
      {std::string(static_cast<std::size_t>(255 - cur_dir), 'd'), false},
      {"x.txt", true},
  };
  for (const auto& [name, _] : moved) WriteFile(dir + "/" + name, name);

  ExpectPreviewHolds(dir, DriveC(), root_.path());

  const std::map<std::string, std::string> journal =
      JournalNames(JournalText(DriveC(), dir));
  const std::map<std::string, std::string> now = RegularFiles(dir);
  for (const auto& [name, was_moved] : moved) {
    SCOPED_TRACE(name.substr(0, 3) + "... (" + std::to_string(name.size()) +
                 " characters)");
    const auto entry = journal.find(name);
    EXPECT_EQ(entry != journal.end(), was_moved);
    EXPECT_EQ(now.contains(name), !was_moved);
    if (entry != journal.end()) {
      ASSERT_TRUE(now.contains(entry->second)) << entry->second;
      EXPECT_EQ(now.at(entry->second), name);
    }
  }
  EXPECT_EQ(journal.size(), 2u);
}
