// The undo's table of cases, and the check of one.
#include "tests/support/undo_cases.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>

#include "tests/support/files.h"
#include "tests/support/journal.h"
#include "tests/support/launch.h"
#include "tests/support/texts.h"

namespace {

// Entries no run renames, in every case's directory; forged entries name
// them.
constexpr char kSub[] = "sub";
constexpr char kLink[] = "link";
constexpr char kEmpty[] = "empty";
constexpr char kHidden[] = ".hidden";

struct FileSeen {
  std::string Content;
  mode_t Mode = 0;
  bool operator==(const FileSeen&) const = default;
};

// Every regular file of dir by name: content, and mode where the file
// system keeps modes.
std::map<std::string, FileSeen> FilesIn(const std::string& dir,
                                        const UndoGround& ground) {
  std::map<std::string, FileSeen> files;
  for (const auto& [name, content] : RegularFiles(dir)) {
    files[name] = {content, ground.KeepsModes ? ModeOf(dir + "/" + name) : 0};
  }
  return files;
}

// The kinds of the entries no run renames, by name.
std::map<std::string, mode_t> Unrenamed(const std::string& dir) {
  std::map<std::string, mode_t> kinds;
  for (const char* name : {kSub, kLink, kEmpty, kHidden}) {
    struct stat info;
    // lstat shows the link itself, not the directory it names. A missing entry gets no kind, so
    // one that was never made compares equal before and after, and one that vanished does not.
    if (lstat((dir + "/" + name).c_str(), &info) == 0) {
      kinds[name] = info.st_mode & S_IFMT;
    }
  }
  return kinds;
}

// The numbers an undo or its preview reports. -1 stays when no summary line was found; no case
// expects -1 files left, so a missing summary cannot pass for a count of 0.
struct Counts {
  int Restored = -1;
  int Left = -1;
  bool operator==(const Counts&) const = default;
};

// The summary of an undo or its preview.
Counts CountsOf(const std::string& output) {
  Counts counts;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (std::sscanf(line.c_str(), "Files restored: %d, files left: %d.",
                    &counts.Restored, &counts.Left) == 2 ||
        std::sscanf(line.c_str(), "Files to restore: %d, files to leave: %d.",
                    &counts.Restored, &counts.Left) == 2) {
      return counts;
    }
  }
  return counts;
}

RunResult Run(const std::string& dir, const UndoGround& ground,
              std::vector<std::string> arguments) {
  RunOptions options;
  options.Cwd = dir;
  options.DriveC = ground.DriveC;
  options.Arguments = std::move(arguments);
  return RunVelmor(options);
}

void Move(const std::string& from, const std::string& to) {
  std::filesystem::rename(from, to);
}

// The files a run kills in pass 1 or 2 leaves: the new names moved into the
// staging directory (the journal names them all).
void Stage(const std::string& dir, std::initializer_list<const char*> names) {
  if (!Exists(dir + "/" + kStaging)) MakeDir(dir + "/" + kStaging);
  for (const char* name : names) {
    Move(dir + "/" + name, dir + "/" + kStaging + "/" + name);
  }
}

// The fields of the file line of old_name in the newest journal of dir.
std::vector<std::string> EntryFields(const std::string& drive_c,
                                     const std::string& dir,
                                     const std::string& old_name) {
  std::istringstream in(JournalText(drive_c, dir));
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> fields;
    std::istringstream words(line);
    for (std::string word; std::getline(words, word, ' ');) {
      fields.push_back(word);
    }
    if (fields.size() == 7 && fields[0] == old_name) return fields;
  }
  return {};
}

// A journal entry of the file old_name made to name the entry name of dir
// instead of the file the run renamed, with its identity as velmor reads
// it: a build that reads no birth writes 0.
void Forge(const std::string& dir, const std::string& drive_c,
           const std::string& old_name, const std::string& name) {
  struct statx info;
  ASSERT_EQ(statx(AT_FDCWD, (dir + "/" + name).c_str(), AT_SYMLINK_NOFOLLOW,
                  STATX_BASIC_STATS | STATX_BTIME, &info),
            0)
      << name;
  // Read before the edit of field 4 below overwrites it: the entry as the run wrote it shows
  // whether this build records births.
  const bool births = EntryFields(drive_c, dir, old_name).at(4) != "0";
  // Nanoseconds since the epoch: 2 s and 5 ns give 2000000005. 0 stands for no birth, because the
  // journal holds none or the file system reports none.
  const unsigned long long birth =
      !births || (info.stx_mask & STATX_BTIME) == 0
          ? 0
          : static_cast<unsigned long long>(info.stx_btime.tv_sec) *
                    1000000000 +
                info.stx_btime.tv_nsec;
  // Field 0 keeps the old name, by which the following edits find the same line again. Fields 1 to
  // 5 become the entry's name, device, inode, birth and size; the size is written in decimal, the
  // three numbers before it in hexadecimal.
  EditJournalEntry(drive_c, dir, old_name, 1, name);
  EditJournalEntry(drive_c, dir, old_name, 2,
                   JournalHex(makedev(info.stx_dev_major, info.stx_dev_minor)));
  EditJournalEntry(drive_c, dir, old_name, 3, JournalHex(info.stx_ino));
  EditJournalEntry(drive_c, dir, old_name, 4, JournalHex(birth));
  EditJournalEntry(drive_c, dir, old_name, 5, std::to_string(info.stx_size));
}

// The newest journal of dir with its directory line ending in a hidden
// directory's name, which the directory's own name is not.
void HideDirectoryLine(const std::string& dir, const std::string& drive_c) {
  std::istringstream in(JournalText(drive_c, dir));
  std::string text;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("directory ")) line += "\\.x";
    text += line + "\n";
  }
  ReplaceJournal(drive_c, dir, text);
}

// DOCS_2.txt's new name is DOCS_1.txt, a.txt's DOCS_2.txt.
std::vector<std::pair<std::string, mode_t>> Usual() {
  return {{"DOCS_2.txt", 0644}, {"a.txt", 0644}, {"b.txt", 0444}};
}

// Unlike the usual files, none here has an old name that is another's new name, so an entry that
// must be left behind does not stand in the way of b.txt.
std::vector<std::pair<std::string, mode_t>> Apart() {
  return {{"a.txt", 0644}, {"b.txt", 0444}};
}

}  // namespace

std::string JournalHex(unsigned long long number) {
  char digits[32];
  std::snprintf(digits, sizeof digits, "%llX", number);
  return digits;
}

// Rewrites the whole journal text with one field, 0 to 6, of the first matching file line
// replaced. Changing field 0 changes the name that later edits must ask for. If no line matches,
// the assertion returns before the journal is replaced, so it stays as it was.
void EditJournalEntry(const std::string& drive_c, const std::string& dir,
                      const std::string& old_name, int field,
                      const std::string& value) {
  std::istringstream in(JournalText(drive_c, dir));
  std::string text;
  bool edited = false;
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> fields;
    std::istringstream words(line);
    for (std::string word; std::getline(words, word, ' ');) {
      fields.push_back(word);
    }
    if (fields.size() == 7 && fields[0] == old_name && !edited) {
      fields[static_cast<std::size_t>(field)] = value;
      edited = true;
      line.clear();
      for (std::size_t i = 0; i < fields.size(); ++i) {
        line += (i > 0 ? " " : "") + fields[i];
      }
    }
    text += line + "\n";
  }
  ASSERT_TRUE(edited) << "no entry of " << old_name;
  ReplaceJournal(drive_c, dir, text);
}

std::vector<UndoCase> UndoCases() {
  const auto none = [](const std::string&, const std::string&) {};
  const auto forged = [](const std::string& name) {
    return [name](const std::string& dir, const std::string& drive_c) {
      Forge(dir, drive_c, "a.txt", name);
    };
  };
  return {
      {"a finished run", Usual(), {}, none, 0, {}},
      {"a swap: each file under the other's old name",
       {{"a.txt", 0644}, {"b.txt", 0400}},
       {},
       [](const std::string& dir, const std::string& drive_c) {
         Move(dir + "/DOCS_1.txt", dir + "/b.txt");
         Move(dir + "/DOCS_2.txt", dir + "/a.txt");
         EditJournalEntry(drive_c, dir, "a.txt", 1, "b.txt");
         EditJournalEntry(drive_c, dir, "b.txt", 1, "a.txt");
       },
       0,
       {}},
      {"a chain: each new name the next file's old name",
       {{"DOCS_2.txt", 0644}, {"DOCS_3.txt", 0444}, {"a.txt", 0600}},
       {},
       none,
       0,
       {}},
      {"a change of letter case alone",
       {{"docs_1.txt", 0444}, {"zz.txt", 0644}},
       {},
       none,
       0,
       {}},
      {"an old name that is another file's new name up to case",
       {{"a.txt", 0644}, {"docs_1.txt", 0400}},
       {},
       none,
       0,
       {}},
      {"two names of one file, one's old name the other's new name",
       {{"DOCS_2.txt", 0640}, {"b.txt", 0644}},
       {{"a.txt", "DOCS_2.txt"}},
       none,
       0,
       {}},
      {"the same, the run killed after pass 1",
       {{"DOCS_2.txt", 0640}, {"b.txt", 0644}},
       {{"a.txt", "DOCS_2.txt"}},
       [](const std::string& dir, const std::string&) {
         Stage(dir, {"DOCS_1.txt", "DOCS_2.txt", "DOCS_3.txt"});
       },
       0,
       {}},
      {"a run killed in pass 1, its staged names old names of others",
       Usual(),
       {},
       [](const std::string& dir, const std::string&) {
         Stage(dir, {"DOCS_1.txt", "DOCS_2.txt"});
         Move(dir + "/DOCS_3.txt", dir + "/b.txt");
       },
       0,
       {}},
      {"a run killed in pass 2",
       Usual(),
       {},
       [](const std::string& dir, const std::string&) {
         Stage(dir, {"DOCS_3.txt"});
       },
       0,
       {}},
      {"an entry forged for a directory",
       Apart(),
       {},
       forged(kSub),
       1,
       {"a.txt"}},
      {"an entry forged for a link", Apart(), {}, forged(kLink), 1, {"a.txt"}},
      {"an entry forged for an empty file",
       Apart(),
       {},
       forged(kEmpty),
       1,
       {"a.txt"}},
      {"an entry forged for a hidden file",
       Apart(),
       {},
       forged(kHidden),
       1,
       {"a.txt"}},
      {"an entry forged for a hidden file, the directory line made hidden",
       Apart(),
       {},
       [](const std::string& dir, const std::string& drive_c) {
         Forge(dir, drive_c, "a.txt", kHidden);
         HideDirectoryLine(dir, drive_c);
       },
       1,
       {"a.txt"}},
      {"an entry forged to give a file a hidden name",
       Apart(),
       {},
       [](const std::string& dir, const std::string& drive_c) {
         EditJournalEntry(drive_c, dir, "a.txt", 0, ".a.txt");
       },
       1,
       {"a.txt"}},
  };
}

// The phrase is matched in the case's name, here and in the check below: a renamed case must keep
// it, or its need for symbolic links goes unnoticed.
bool NeedsLinks(const UndoCase& undo_case) {
  return !undo_case.Links.empty() ||
         undo_case.What.find("forged for a link") != std::string::npos;
}

bool ExpectUndoCase(const UndoCase& undo_case, const std::string& dir,
                    const UndoGround& ground, std::string& why) {
  MakeDir(dir);
  for (const auto& [name, mode] : undo_case.Files) {
    WriteFile(dir + "/" + name, "content of " + name);
  }
  for (const auto& [name, to] : undo_case.Links) {
    if (link((dir + "/" + to).c_str(), (dir + "/" + name).c_str()) != 0) {
      why = "the file system makes no hard links";
      return false;
    }
  }
  for (const auto& [name, mode] : undo_case.Files) {
    chmod((dir + "/" + name).c_str(), mode);
  }
  MakeDir(dir + "/" + kSub);
  WriteFile(dir + "/" + kSub + "/inner.txt", "inner");
  WriteFile(dir + "/" + kEmpty, "");
  WriteFile(dir + "/" + kHidden, "hidden");
  if (symlink(kSub, (dir + "/" + kLink).c_str()) != 0 &&
      undo_case.What.find("forged for a link") != std::string::npos) {
    why = "the file system makes no symbolic links";
    return false;
  }
  const auto original = FilesIn(dir, ground);
  const auto unrenamed = Unrenamed(dir);
  const RunResult run = Run(dir, ground, {"/q"});
  EXPECT_EQ(run.ExitCode, 0) << run.Output;
  EXPECT_TRUE(JournalKept(ground.DriveC, dir));
  undo_case.After(dir, ground.DriveC);

  const auto before = FilesIn(dir, ground);
  const RunResult preview = Run(dir, ground, {"--undo", "--dry-run"});
  EXPECT_EQ(FilesIn(dir, ground), before) << "the preview changed nothing";
  const RunResult undo = Run(dir, ground, {"--undo"});
  const Counts foreseen = CountsOf(preview.Output);
  const Counts done = CountsOf(undo.Output);
  EXPECT_EQ(foreseen.Restored, done.Restored)
      << Printable(preview.Output) << "\n"
      << Printable(undo.Output);
  EXPECT_EQ(foreseen.Left, done.Left);
  EXPECT_EQ(done.Left, undo_case.Left) << Printable(undo.Output);
  EXPECT_EQ(undo.ExitCode, undo_case.Left == 0 ? 0 : 1);
  // Every file a case leaves is gone from the run's names, never to come
  // back.
  EXPECT_FALSE(JournalKept(ground.DriveC, dir))
      << "the journal goes when every file is back or can never come back";
  EXPECT_EQ(Unrenamed(dir), unrenamed) << "an entry no run renames moved";

  const auto now = FilesIn(dir, ground);
  for (const auto& [name, seen] : original) {
    const bool back = now.count(name) > 0 && now.at(name) == seen;
    const bool left =
        std::find(undo_case.NotBack.begin(), undo_case.NotBack.end(), name) !=
        undo_case.NotBack.end();
    EXPECT_EQ(back, !left) << Printable(name)
                           << (left ? " came back"
                                    : " is not back with its content and mode");
  }
  if (undo_case.Left == 0) {
    EXPECT_EQ(now, original) << "no other file";
    EXPECT_FALSE(Exists(dir + "/" + kStaging));
  }
  return true;
}
