// velmor's entry: the failure frame, then help, an option or the run.
#include <cstddef>
#include <cstdint>
#include <new>
#include <string_view>
#include <vector>

#include "engine/naming_options.h"
#include "engine/preview.h"
#include "engine/rename_all.h"
#include "engine/report.h"
#include "engine/run_state.h"
#include "engine/tree_run.h"
#include "engine/tree_walk.h"
#include "engine/undo.h"
#include "platform/command_line.h"
#include "platform/console.h"
#include "platform/exceptions.h"
#include "platform/terminal.h"
#include "screens/failure_report.h"
#include "screens/records.h"
#include "screens/screens.h"
#include "shell/arguments.h"

namespace {

// The run ends with 0 whether it renamed or stopped, as on OS/2.
constexpr std::uint32_t kExitDone = 0;
constexpr std::uint32_t kExitUnknownOption = 2;

// A directory --undo --recursive skips may hold a run it did not take back.
constexpr std::uint32_t kExitFilesLeft = 1;

NamingOptions OptionsOf(const Modifiers& with) {
  NamingOptions options;
  options.NumberOrder = with.NumberOrder;
  options.Group = with.Group;
  options.Append = with.Append;
  options.Widen = with.Widen;
  return options;
}

// The commands --json writes records for.
bool TakesRecords(Command command) {
  return command == Command::kRun || command == Command::kQuietRun ||
         command == Command::kDryRun || command == Command::kUndo ||
         command == Command::kUndoDryRun;
}

RecordsOf RecordsOfCommand(Command command) {
  switch (command) {
    case Command::kDryRun:
      return RecordsOf::kDryRun;
    case Command::kUndo:
      return RecordsOf::kUndo;
    case Command::kUndoDryRun:
      return RecordsOf::kUndoDryRun;
    default:
      return RecordsOf::kRun;
  }
}

// --undo shows its passes on a terminal and writes plain lines anywhere
// else; its status says whether every file is back (in every directory of
// the tree, with --recursive).
std::uint32_t Undo(UndoMode mode, bool recursive) {
  if (mode == UndoMode::kPreview || !DosQueryOutputIsTerminal()) {
    ConsoleUseUnixLines(ConsoleStream::kStandardOutput);
  }
  if (!recursive) {
    UndoRename(mode);
  } else {
    WalkTree({[mode] { UndoRename(mode); }, StagingPaths::kNotBuilt,
              kExitFilesLeft});
  }
  return Run.ExitCode;
}

// --recursive: the command in every directory of the tree. The commands
// that take no modifier never come here.
std::uint32_t Recursive(Command command, const NamingOptions& options) {
  switch (command) {
    case Command::kRun:
    case Command::kQuietRun: {
      WalkTree(TreeRunCommand(command == Command::kQuietRun, options));
      break;
    }
    case Command::kDryRun:
      ConsoleUseUnixLines(ConsoleStream::kStandardOutput);
      WalkTree({[options] { PreviewRename(options); }, StagingPaths::kBuilt,
                kExitDone});
      break;
    case Command::kUndo:
      return Undo(UndoMode::kRestore, true);
    case Command::kUndoDryRun:
      return Undo(UndoMode::kPreview, true);
    default:
      break;
  }
  return Run.ExitCode;
}

std::uint32_t RunCommand(const Choice& choice) {
  const NamingOptions options = OptionsOf(choice.With);
  if (choice.With.Recursive) return Recursive(choice.Chosen, options);
  switch (choice.Chosen) {
    case Command::kRun:
      RenameAll(false, options);
      break;
    case Command::kQuietRun:
      RenameAll(true, options);
      break;
    case Command::kHelpScreen:
      ShowHelp();
      break;
    case Command::kUsage:
      ConsoleUseUnixLines(ConsoleStream::kStandardOutput);
      ShowUsage();
      break;
    case Command::kVersion:
      ConsoleUseUnixLines(ConsoleStream::kStandardOutput);
      ShowVersion();
      break;
    case Command::kDryRun:
      ConsoleUseUnixLines(ConsoleStream::kStandardOutput);
      PreviewRename(options);
      break;
    case Command::kUndo:
      return Undo(UndoMode::kRestore, false);
    case Command::kUndoDryRun:
      return Undo(UndoMode::kPreview, false);
    case Command::kUnknownOption:
      ConsoleUseUnixLines(ConsoleStream::kStandardError);
      ShowUnknownOption(DosQueryArgument(choice.Refused));
      return kExitUnknownOption;
  }
  return kExitDone;
}

// The Unix options write plain lines for Unix tools; the run and the help
// screen keep the console's screen; --json writes records, and its status
// says whether every file ended where the command takes it.
std::uint32_t Dispatch() {
  std::vector<std::string_view> arguments;
  for (int i = 1; i <= DosQueryArgumentCount(); ++i) {
    arguments.push_back(DosQueryArgument(i));
  }
  const Choice choice = ChooseCommand(arguments);
  if (!choice.With.Json || !TakesRecords(choice.Chosen)) {
    return RunCommand(choice);
  }
  ReportInRecords(RecordsOfCommand(choice.Chosen));
  RunCommand(choice);
  return EndReport();
}

}  // namespace

int main(int argc, char** argv) {
  DosSetCommandLine(argc, argv);
  // Without the handler a fault ends the run unreported; the run itself is
  // the same.
  (void)DosSetExceptionHandler(ReportException);
  std::uint32_t status = kExitDone;
  try {
    status = Dispatch();
  } catch (const std::bad_alloc&) {
    ReportHeapFailure();
    // Records cut short, and so no summary: not every file is done.
    if (RecordsUsed()) status = 1;
  }
  (void)DosUnsetExceptionHandler();  // the run is over either way
  ConsoleFlush();
  DosExit(status);
}
