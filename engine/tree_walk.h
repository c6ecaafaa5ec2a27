// WalkTree: a command done in the current directory and in every directory
// below it, each after its own name (--recursive).
#ifndef VELMOR_ENGINE_TREE_WALK_H_
#define VELMOR_ENGINE_TREE_WALK_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "engine/set_up.h"

// What the walk does in each directory: the command (a run, a preview, an
// undo), how it names its directory (an undo builds no staging paths), and
// the status a directory skipped gives (an undo's: it may hold a run not
// taken back).
//
// A command may instead plan each directory and carry it out later
// (engine/tree_run.h): Plan does the command's first part in the current
// directory, given its name in the report, and tells whether the command
// there is over; Before comes before the walk shows the next directory, and
// Flush carries out every directory not yet over, once the walk is done.
// The directories carried out that way end themselves (ReportDirEnd), with
// their highest status in Run.Batch.Status.
struct DirCommand {
  std::function<void()> Here;
  StagingPaths Paths;
  std::uint32_t SkippedStatus;
  std::function<bool(const std::optional<std::string>& dir)> Plan = {};
  std::function<void()> Before = {};
  std::function<void()> Flush = {};
};

// Does command in the current directory, then in each directory below it,
// parents before their children, children in byte order, each listed
// afresh after its parent's command. Each starts from a fresh RunState,
// headed by its path. Never entered: a staging directory, drive C:, a
// hidden directory, a link, another file system than the start's, a
// directory entered before. A directory that cannot be named (unreadable,
// path too long, a name the program cannot carry) is skipped with its line,
// and so is what lies below it. Run.ExitCode is the highest status of all.
void WalkTree(const DirCommand& command);

#endif  // VELMOR_ENGINE_TREE_WALK_H_
