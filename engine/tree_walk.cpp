// The walk through a tree of directories, one ordinary command in each.
#include "engine/tree_walk.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/report.h"
#include "engine/run_state.h"
#include "platform/tree.h"
#include "screens/screens.h"

namespace {

struct Walk {
  DirCommand Command = {};
  FileId Start;
  bool DriveCKnown = false;
  FileId DriveC;
  std::set<std::pair<std::uint64_t, std::uint64_t>> Entered;
  bool First = true;
  std::uint32_t Status = 0;
};

std::pair<std::uint64_t, std::uint64_t> Key(const FileId& id) {
  return {id.Device, id.Inode};
}

// Whether the walk goes into dir. A staging directory holds a run's files
// under their new names; drive C: its work files and journals; a hidden
// directory is the user's own business; another file system (a mount, the
// drive of a USB stick) was not asked for; a directory entered before is a
// loop or a second mount of one.
bool Enters(const Walk& walk, const SubDir& dir) {
  return !dir.Hidden && dir.Name != kStagingName &&
         dir.Id.Device == walk.Start.Device &&
         !(walk.DriveCKnown && dir.Id == walk.DriveC) &&
         !walk.Entered.contains(Key(dir.Id));
}

Skip SkipFor(APIRET rc) {
  switch (rc) {
    case ERROR_FILENAME_EXCED_RANGE:
      return Skip::kPathTooLong;
    case ERROR_INVALID_NAME:
      return Skip::kNameNotCarried;
    default:
      return Skip::kCannotBeRead;
  }
}

// dir: the report's name of the directory the skipped one is in.
void Skipped(Walk& walk, const std::optional<std::string>& dir,
             const SubDir& skipped, APIRET rc) {
  ShowDirSkipped(SkipFor(rc));
  ReportDirSkipped(dir, skipped.Name, SkipFor(rc));
  walk.Status = std::max(walk.Status, walk.Command.SkippedStatus);
}

// The command here, in the directory named; its name in the report.
std::optional<std::string> DoHere(Walk& walk, const std::string& path) {
  if (walk.Command.Before) walk.Command.Before();
  ShowWalkDir(path, walk.First);
  walk.First = false;
  std::optional<std::string> dir = ReportDirStart();
  // Named just now: the command takes the directory's names as they are.
  const ShortText cur_dir = Run.CurDir;
  const ShortText staging_path = Run.StagingPath;
  ResetRun();
  Run.CurDir = cur_dir;
  Run.StagingPath = staging_path;
  Run.Named = true;
  if (walk.Command.Plan) {
    if (!walk.Command.Plan(dir)) return dir;
  } else {
    walk.Command.Here();
  }
  ReportDirEnd();
  walk.Status = std::max(walk.Status, Run.ExitCode);
  return dir;
}

// The directories not yet over carried out, their status the walk's.
void Flush(Walk& walk) {
  if (walk.Command.Flush) walk.Command.Flush();
  walk.Status = std::max(walk.Status, Run.Batch.Status);
}

// The command here, then in each directory below. False when the walk
// cannot go back to where it came from and must end.
bool WalkFrom(Walk& walk, const std::string& path) {
  const std::optional<std::string> here = DoHere(walk, path);
  // The default drive C: is made by the first run that needs it.
  if (!walk.DriveCKnown) walk.DriveCKnown = DosQueryDriveCId(walk.DriveC);
  std::vector<SubDir> dirs;
  if (DosListSubDirs(dirs) != NO_ERROR) return true;
  for (const SubDir& dir : dirs) {
    if (!Enters(walk, dir)) continue;
    walk.Entered.insert(Key(dir.Id));
    const std::string below = path + "\\" + dir.Name;
    if (const APIRET rc = DosEnterDir(dir); rc != NO_ERROR) {
      ShowWalkDir(below, false);
      Skipped(walk, here, dir, rc);
      continue;
    }
    const APIRET named = NameCurrentDir(walk.Command.Paths);
    if (named != NO_ERROR) {
      ShowWalkDir(below, false);
      Skipped(walk, here, dir, named);
    } else if (!WalkFrom(walk, below)) {
      return false;
    }
    if (DosLeaveDir() != NO_ERROR) return false;
  }
  return true;
}

}  // namespace

void WalkTree(const DirCommand& command) {
  Walk walk;
  walk.Command = command;
  // The start is the current directory as a plain command has it: where it
  // cannot be named, the command says so itself, and nothing below is
  // walked; nor below a start that is a staging directory or drive C:,
  // which the walk would never enter.
  ResetRun();
  if (DosStartWalk(walk.Start) != NO_ERROR ||
      NameCurrentDir(command.Paths) != NO_ERROR ||
      LastComponent(Run.CurDir) == kStagingName ||
      (DosQueryDriveCId(walk.DriveC) && walk.DriveC == walk.Start)) {
    command.Here();
    return;
  }
  walk.Entered.insert(Key(walk.Start));
  WalkFrom(walk, std::string(View(Run.CurDir)));
  Flush(walk);
  Run.ExitCode = walk.Status;
}
