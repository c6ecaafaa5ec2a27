// The preview plays both passes on names alone, by the rules the passes
// follow: a move never replaces what has the target's name, pass 1 uses up
// an index even when its move fails, and pass 2 takes the staging directory
// in byte order and stops after as many moves as files were found.
#include "engine/preview.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "engine/new_name.h"
#include "engine/rename_all.h"
#include "engine/run_state.h"
#include "engine/scan.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/find.h"
#include "screens/screens.h"

namespace {

struct Listed {
  std::string OldName;
  std::string NewName;
  Fate Result = Fate::kRenamed;
  Holder TakenBy = Holder::kNone;
};

// An entry by name as the enumeration sees it. Own is the 1-based index of
// this run's file that a pass put there, 0 for what was there before.
struct Present {
  std::uint32_t Attributes = 0;
  std::int32_t Size = 0;
  int Own = 0;
  bool Gone = false;
};

using Entries = std::map<std::string, Present>;

struct Leftover {
  std::string Name;
  Fate Result;
  Holder TakenBy;
};

std::vector<Listed> listed;
std::vector<Leftover> leftovers;

void Collect(const ShortText& name, bool /*read_only*/) {
  listed.push_back(
      {std::string(View(name)), "", Fate::kRenamed, Holder::kNone});
}

Entries Inventory(const ShortText& dir) {
  Entries entries;
  ShortText pattern = dir;
  Append(pattern, "\\*.*");
  FoundEntry entry;
  for (APIRET rc = DosFindFirst(pattern, FILE_DIRECTORY | FILE_HIDDEN, entry);
       rc == NO_ERROR; rc = DosFindNext(entry)) {
    const std::string name(View(entry.Name));
    if (name != "." && name != "..")
      entries[name] = {entry.Attributes, entry.Size, 0, false};
  }
  return entries;
}

bool FitsAsPath(const ShortText& dir, const std::string& name) {
  ShortText path;
  JoinPath(path, dir, MakeText(name));
  return !path.Cut;
}

// What carries name in dir: an entry of the inventory, or one that the
// enumeration never delivers (a link, a fifo), found by asking for it.
Holder HolderOf(const Entries& entries, const ShortText& dir,
                const std::string& name) {
  const auto it = entries.find(name);
  if (it != entries.end()) {
    if (it->second.Gone) return Holder::kNone;
    if ((it->second.Attributes & FILE_DIRECTORY) != 0)
      return Holder::kDirectory;
    return it->second.Size == 0 ? Holder::kEmptyFile : Holder::kFile;
  }
  ShortText path;
  JoinPath(path, dir, MakeText(name));
  std::uint32_t attributes = 0;
  return DosQueryPathInfo(path, attributes) == NO_ERROR ? Holder::kSpecial
                                                        : Holder::kNone;
}

void PlayPassOne(Entries& here, Entries& staged) {
  for (std::size_t i = 0; i < listed.size(); ++i) {
    Listed& file = listed[i];
    Assign(Run.FileName, file.OldName);
    Run.FileCount = static_cast<std::int32_t>(i + 1);
    BuildNewName();
    file.NewName = View(Run.FileName);
    if (Run.FileName.Cut || !FitsAsPath(Run.CurDir, file.OldName) ||
        !FitsAsPath(Run.StagingPath, file.NewName)) {
      file.Result = Fate::kKeepsNameTooLong;
    } else if (HolderOf(staged, Run.StagingPath, file.NewName) !=
               Holder::kNone) {
      file.Result = Fate::kKeepsNameTaken;
    } else {
      staged[file.NewName] = {FILE_ARCHIVED, 1, static_cast<int>(i + 1), false};
      here[file.OldName].Gone = true;
    }
  }
}

// Only non-empty files are listed again, and the moves back end after
// TotalCount of them.
void PlayPassTwo(Entries& here, const Entries& staged) {
  std::int32_t moves = 0;
  for (const auto& [name, entry] : staged) {
    Fate fate = Fate::kRenamed;
    Holder holder = Holder::kNone;
    if ((entry.Attributes & FILE_DIRECTORY) != 0 || entry.Size == 0) {
      fate = Fate::kStaysNotAFile;
    } else if (moves > 0 && moves == Run.TotalCount) {
      fate = Fate::kStaysAfterStop;
    } else {
      ++moves;
      holder = HolderOf(here, Run.CurDir, name);
      if (!FitsAsPath(Run.CurDir, name) || !FitsAsPath(Run.StagingPath, name)) {
        fate = Fate::kStaysTooLong;
      } else if (holder != Holder::kNone) {
        fate = Fate::kStaysTaken;
      } else {
        here[name] = {FILE_ARCHIVED, 1, entry.Own, false};
      }
    }
    if (entry.Own > 0) {
      listed[entry.Own - 1].Result = fate;
      listed[entry.Own - 1].TakenBy = holder;
    } else {
      leftovers.push_back({name, fate, holder});
    }
  }
}

void ShowPreview() {
  std::size_t width = 0;
  for (const Listed& file : listed)
    width = std::max(width, EscapedLength(file.OldName));
  width = std::min<std::size_t>(width, 40);
  for (const Listed& file : listed)
    ShowPreviewMove(file.OldName, file.NewName, width);
  ShowPreviewSummary(Run.TotalCount, Run.ReadOnlyCount);
  bool remain = false;
  for (const Listed& file : listed) {
    if (file.Result == Fate::kRenamed) continue;
    ShowPreviewFate(file.OldName, file.NewName, file.Result, file.TakenBy,
                    Run.TotalCount);
    remain = remain || (file.Result != Fate::kKeepsNameTaken &&
                        file.Result != Fate::kKeepsNameTooLong);
  }
  for (const Leftover& leftover : leftovers) {
    ShowPreviewLeftover(leftover.Name, leftover.Result, leftover.TakenBy,
                        Run.TotalCount);
    remain = remain || leftover.Result != Fate::kRenamed;
  }
  if (remain) ShowPreviewRemain();
}

}  // namespace

void PreviewRename() {
  SetUpNames();
  if (Run.Stopped) return;
  DosQueryProgramId(Run.ProgramId);
  std::uint32_t attributes = 0;
  const bool staging_exists =
      DosQueryPathInfo(MakeText(kStagingName), attributes) == NO_ERROR;
  if (staging_exists && (attributes & FILE_DIRECTORY) == 0) {
    ShowStop(Stop::kStagingUnusable);
    return;
  }
  ScanEntries(Collect);
  if (Run.TotalCount > kMaxFiles) {
    ShowTooManyFiles();
    return;
  }
  Entries here = Inventory(Run.CurDir);
  Entries staged = staging_exists ? Inventory(Run.StagingPath) : Entries();
  PlayPassOne(here, staged);
  PlayPassTwo(here, staged);
  ShowPreview();
}
