// velmor's entry: the failure frame, then help, an option or the run.
#include <cstdint>
#include <new>
#include <string_view>
#include <vector>

#include "engine/preview.h"
#include "engine/rename_all.h"
#include "engine/run_state.h"
#include "engine/undo.h"
#include "platform/command_line.h"
#include "platform/console.h"
#include "platform/exceptions.h"
#include "platform/terminal.h"
#include "screens/failure_report.h"
#include "screens/screens.h"
#include "shell/arguments.h"

namespace {

// The run ends with 0 whether it renamed or stopped, as on OS/2.
constexpr std::uint32_t kExitDone = 0;
constexpr std::uint32_t kExitUnknownOption = 2;

// --undo shows its passes on a terminal and writes plain lines anywhere
// else; its status says whether every file is back.
std::uint32_t Undo(UndoMode mode) {
  if (mode == UndoMode::kPreview || !DosQueryOutputIsTerminal()) {
    ConsoleUseUnixLines(ConsoleStream::kStandardOutput);
  }
  UndoRename(mode);
  return Run.ExitCode;
}

// The Unix options write plain lines for Unix tools; the run and the help
// screen keep the console's screen.
std::uint32_t Dispatch() {
  std::vector<std::string_view> arguments;
  for (int i = 1; i <= DosQueryArgumentCount(); ++i) {
    arguments.push_back(DosQueryArgument(i));
  }
  Choice choice = ChooseCommand(arguments);
  // No modifier is carried out yet: each is refused as unknown.
  if (choice.FirstModifier > 0)
    choice = {Command::kUnknownOption, choice.FirstModifier};
  switch (choice.Chosen) {
    case Command::kRun:
      RenameAll(false);
      break;
    case Command::kQuietRun:
      RenameAll(true);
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
      PreviewRename();
      break;
    case Command::kUndo:
      return Undo(UndoMode::kRestore);
    case Command::kUndoDryRun:
      return Undo(UndoMode::kPreview);
    case Command::kUnknownOption:
      ConsoleUseUnixLines(ConsoleStream::kStandardError);
      ShowUnknownOption(DosQueryArgument(choice.Refused));
      return kExitUnknownOption;
  }
  return kExitDone;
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
  }
  (void)DosUnsetExceptionHandler();  // the run is over either way
  ConsoleFlush();
  DosExit(status);
}
